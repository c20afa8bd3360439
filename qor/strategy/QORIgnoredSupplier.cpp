/*
 * Writes and reads an ignored supplier as a two-key JSON object; both directions use the same
 * table, so renaming a key there changes the written and the accepted form together.
 */
#include "qor/strategy/QORIgnoredSupplier.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORIgnoredSupplier>& ignoredSupplierCoding() {
    static const JsonRecord<QORIgnoredSupplier> coding{
        {"supplier", &QORIgnoredSupplier::supplier},
        {"reason", &QORIgnoredSupplier::reason},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORIgnoredSupplier::toJson() const { return ignoredSupplierCoding().encode(*this); }

std::expected<QORIgnoredSupplier, JsonDecodingError> QORIgnoredSupplier::fromJson(const platform::JsonValue& json) {
    return ignoredSupplierCoding().decode(json);
}

}  // namespace qor
