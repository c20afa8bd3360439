// Internal: fills the macro tokens of tracking URLs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// Fills the macro tokens of tracking URLs. Both macro tables of the SDK go through here, so they share one rule:
// the text is read once from left to right and, where several tokens start at one place, the longest wins
// ("__TS__" gets its own value, never "_" + the value of "_TS_" + "_"). Matching is literal and case-sensitive;
// an inserted value is never searched for tokens again, so an id or encrypted price that happens to contain a
// token reaches the URL unchanged. Nothing is percent-encoded. Pure; any thread.
namespace qor::URLMacroUtils {

struct Macro {
    std::string_view token;
    std::string_view value;
};

// Every occurrence of every token replaced by its value; empty tokens match nothing.
std::string replace(std::string_view text, std::span<const Macro> macros);
std::string replace(std::string_view text, const std::unordered_map<std::string, std::string>& macros);

}  // namespace qor::URLMacroUtils
