// Public: a value or the QORError that prevented it.
#pragma once

#include <expected>

#include "qor/diagnostics/QORError.h"

namespace qor {

// A value, or the QORError that prevented it.
template <class T>
using Result = std::expected<T, QORError>;

}  // namespace qor
