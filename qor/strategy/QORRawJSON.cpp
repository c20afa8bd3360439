/*
 * Keeps a JSON object behind a shared pointer that the constructors here never leave null, so the
 * accessors can dereference it unchecked.
 */
#include "qor/strategy/QORRawJSON.h"

namespace qor {

namespace {
// One empty object, created on first use, serves every default or null construction.
const std::shared_ptr<const platform::JsonObject>& emptyObject() {
    static const auto empty = std::make_shared<const platform::JsonObject>();
    return empty;
}
}  // namespace

QORRawJSON::QORRawJSON() : object_(emptyObject()) {}

QORRawJSON::QORRawJSON(platform::JsonObject object)
    : object_(std::make_shared<const platform::JsonObject>(std::move(object))) {}

QORRawJSON::QORRawJSON(std::shared_ptr<const platform::JsonObject> shared)
    : object_(shared ? std::move(shared) : emptyObject()) {}

bool QORRawJSON::operator==(const QORRawJSON& other) const {
    // Copies share a pointer, so they compare equal without walking the members.
    return object_ == other.object_ || *object_ == *other.object_;
}

platform::JsonValue QORRawJSON::toJson() const { return *object_; }

std::expected<QORRawJSON, JsonDecodingError> QORRawJSON::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORRawJSON, JsonDecodingError> QORRawJSON::fromJson(const platform::JsonValue& json,
                                                                  const JsonDecodeContext& context) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    return capture(*object, context);
}

QORRawJSON QORRawJSON::capture(const platform::JsonObject& object, const JsonDecodeContext& context) {
    if (context.document == nullptr || !*context.document) return QORRawJSON(object);
    // This pointer shares ownership of the whole document but points at the inner object, so the
    // document lives as long as the record does.
    return QORRawJSON(std::shared_ptr<const platform::JsonObject>(*context.document, &object));
}

}  // namespace qor
