#include "qor/strategy/QORAdSize.h"

#include "qor/util/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORAdSize>& coding() {
    static const JsonRecord<QORAdSize> coding{
        {"width", &QORAdSize::width},
        {"height", &QORAdSize::height},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORAdSize::toJson() const { return coding().encode(*this); }

std::expected<QORAdSize, JsonDecodingError> QORAdSize::fromJson(const platform::JsonValue& json) {
    return coding().decode(json);
}

}  // namespace qor
