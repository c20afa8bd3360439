/*
 * Reads a format's service code and Android-style name from its table row.
 */
#include "qor/base/QORAdType.h"

namespace qor {

std::int64_t apiAdType(QORAdType type) { return enumRow(type).apiAdType; }

std::string_view androidName(QORAdType type) { return enumRow(type).androidName; }

}  // namespace qor
