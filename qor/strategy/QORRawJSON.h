// Public: the raw JSON members a strategy record keeps.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORJSONValue.h"

namespace qor {

// The raw JSON members a strategy record keeps besides its modelled fields (its `raw` or `extra` map). The
// members never change once captured, so copies share them: a decision, a cache entry and every display model
// that carries a placement hold one tree, and the decoder can point into the document it read instead of
// copying each placement's object several times.
class QORRawJSON {
public:
    QORRawJSON();
    QORRawJSON(platform::JsonObject object);
    // Shares an immutable object; a null pointer counts as an empty object.
    explicit QORRawJSON(std::shared_ptr<const platform::JsonObject> shared);

    const platform::JsonObject& object() const { return *object_; }
    const QORJSONValue* find(std::string_view key) const { return object_->find(key); }
    bool contains(std::string_view key) const { return object_->contains(key); }
    std::size_t size() const { return object_->size(); }
    bool empty() const { return object_->empty(); }
    platform::JsonObject::const_iterator begin() const { return object_->begin(); }
    platform::JsonObject::const_iterator end() const { return object_->end(); }

    // Equal members, whatever their order (a number never equals a flag or a text).
    bool operator==(const QORRawJSON& other) const;

    platform::JsonValue toJson() const;
    // Any JSON object; anything else fails.
    static std::expected<QORRawJSON, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, pointing into the context's document when it has one.
    static std::expected<QORRawJSON, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                 const JsonDecodeContext& context);

    // Every member of `object`: shared with the context's document when it has one (the object must then lie
    // inside that document), else copied.
    static QORRawJSON capture(const platform::JsonObject& object, const JsonDecodeContext& context);

private:
    std::shared_ptr<const platform::JsonObject> object_;
};

}  // namespace qor
