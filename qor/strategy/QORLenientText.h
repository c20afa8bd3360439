#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The text conversions shared by the lenient readers and the lenient value accessors.
namespace qor::lenient_text {

// Trimmed of white space and line breaks, then wholly a finite floating-point literal.
std::optional<double> finiteDouble(std::string_view text);
// Trimmed, then an optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> integer(std::string_view text);
// Trimmed, case ignored: "1", "true", "yes", "y" give true; "0", "false", "no", "n" give false.
std::optional<bool> flag(std::string_view text);

}  // namespace qor::lenient_text
