// Internal: how the Android-style report types trim identifiers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/text/Text.h"

// How the Android-style report types take identifiers: trimmed of white space and line breaks at both ends.
namespace qor::report_text {

// The trimmed text; empty when absent.
inline std::string trimmed(std::optional<std::string_view> text) {
    return text ? platform::text::trimmed(*text) : std::string();
}

using platform::text::trimmedNonEmpty;

}  // namespace qor::report_text
