/*
 * Looks up the Chinese description in the status's table row.
 */
#include "qor/compat/SupplierStatus.h"

namespace qor {

std::string_view description(SupplierStatus status) { return enumRow(status).description; }

}  // namespace qor
