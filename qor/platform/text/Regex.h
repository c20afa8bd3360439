// Internal: ICU regular expressions, compiled once.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::platform {

struct RegexOptions {
    bool caseInsensitive = false;
    bool dotAll = false;     // "." also matches line ends
    bool multiline = false;  // "^" and "$" match at every line
};

struct RegexMatch {
    std::size_t begin = 0, end = 0;  // UTF-8 byte offsets of the whole match
    // Capture groups 1..n (index 0 is group 1); a group that took no part in the match is empty.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

    std::string_view wholeIn(std::string_view text) const { return text.substr(begin, end - begin); }
    // Group n (1-based) of this match in `text`; nothing when the group did not take part or does not exist.
    std::optional<std::string_view> groupIn(std::string_view text, std::size_t n) const;

    bool operator==(const RegexMatch&) const = default;
};

// A regular expression in ICU syntax, compiled once. Immutable and safe to use from many threads at once;
// copies share the compiled pattern.
class Regex {
public:
    static std::expected<Regex, std::string> compile(std::string_view pattern, RegexOptions options = {});

    bool matchesWhole(std::string_view text) const;
    bool search(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> findAll(std::string_view text) const;
    // Replaces every match using an ICU template: "$n" and "${name}" insert groups, "\" escapes the next
    // character. A template that refers to a group the pattern lacks leaves the text unchanged.
    std::string replaceAll(std::string_view text, std::string_view icuTemplate) const;
    std::string replaceAll(std::string_view text,
                           const std::function<std::string(const RegexMatch&, std::string_view text)>& replacer) const;

    std::size_t groupCount() const;
    const std::string& pattern() const;

    // Quotes `literal` so that it matches itself.
    static std::string escape(std::string_view literal);

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace qor::platform
