#include "qor/strategy/QORIgnoredSupplier.h"

namespace qor {

platform::JsonValue QORIgnoredSupplier::toJson() const {
    platform::JsonObject object;
    object.set("supplier", supplier.toJson());
    object.set("reason", reason);
    return object;
}

std::expected<QORIgnoredSupplier, JsonDecodingError> QORIgnoredSupplier::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    auto supplier = jsonDecodeMember<QORStrategySupplier>(*object, "supplier");
    if (!supplier) return std::unexpected(supplier.error());
    auto reason = jsonDecodeMember<std::string>(*object, "reason");
    if (!reason) return std::unexpected(reason.error());
    return QORIgnoredSupplier{std::move(*supplier), std::move(*reason)};
}

}  // namespace qor
