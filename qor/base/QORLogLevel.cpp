/*
 * Turns a level into its log text; warn shares warning's value, so both give "WARNING".
 */
#include "qor/base/QORLogLevel.h"

namespace qor {

std::string_view label(QORLogLevel level) { return toString(level); }

}  // namespace qor
