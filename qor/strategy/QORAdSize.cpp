/*
 * Maps a size to and from JSON through one key table used in both directions, so a change to a key
 * affects reading and writing alike.
 */
#include "qor/strategy/QORAdSize.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORAdSize>& adSizeCoding() {
    static const JsonRecord<QORAdSize> coding{
        {"width", &QORAdSize::width},
        {"height", &QORAdSize::height},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORAdSize::toJson() const { return adSizeCoding().encode(*this); }

std::expected<QORAdSize, JsonDecodingError> QORAdSize::fromJson(const platform::JsonValue& json) {
    return adSizeCoding().decode(json);
}

}  // namespace qor
