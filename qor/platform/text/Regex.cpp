/*
 * Runs ICU regular expressions over UTF-8 text and reports matches as byte offsets. compile builds
 * a pattern once and stores it in an Impl that is constant from then on, so copies and threads can
 * share it. Each search converts its text to UTF-16 and makes a matcher of its own. Calls that
 * return positions or replace text keep a Utf16Text, which maps ICU's offsets back to bytes, while
 * yes-or-no calls need just the converted string.
 */
#include "qor/platform/text/Regex.h"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/utypes.h>

#include "qor/platform/text/Utf16Text.h"

namespace qor::platform {

struct Regex::Impl {
    std::string source;
    std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

// ICU patterns are shareable, matchers are not: every call makes its own matcher over its own input.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the input without copying it, so callers declare the input first and
    // keep it alive as long as the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    return matcher;
}

// Reads the matcher's present state, so it must follow a successful find and come before the next
// one.
RegexMatch currentMatch(const icu::RegexMatcher& matcher, const detail::Utf16Text& input) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch match;
    match.begin = input.toByte(matcher.start(status));
    match.end = input.toByte(matcher.end(status));
    const std::int32_t groups = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(groups));
    for (std::int32_t g = 1; g <= groups; ++g) {
        const std::int32_t s = matcher.start(g, status);
        const std::int32_t e = matcher.end(g, status);
        // ICU gives -1 for a group that took no part: "(a)|(b)" on "b" yields an empty first group
        // and (0, 1) for the second. The status is reset because ICU calls do nothing once it
        // holds a failure.
        if (U_FAILURE(status) || s < 0 || e < 0) {
            match.groups.emplace_back(std::nullopt);
            status = U_ZERO_ERROR;
        } else {
            match.groups.emplace_back(std::make_pair(input.toByte(s), input.toByte(e)));
        }
    }
    return match;
}

}  // namespace

std::optional<std::string_view> RegexMatch::groupIn(std::string_view text, std::size_t n) const {
    // Group 0 is the whole match and has no entry in groups, hence the n - 1 below. The text must
    // be the one that was searched, since only offsets are stored.
    if (n == 0) return wholeIn(text);
    if (n > groups.size() || !groups[n - 1]) return std::nullopt;
    const auto [b, e] = *groups[n - 1];
    return text.substr(b, e - b);
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, RegexOptions options) {
    std::uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotAll) flags |= UREGEX_DOTALL;
    if (options.multiline) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(detail::fromUtf8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        std::string message = u_errorName(status);
        if (parseError.offset >= 0) message += " at offset " + std::to_string(parseError.offset);
        return std::unexpected(std::move(message));
    }
    auto impl = std::make_shared<Impl>();
    impl->source = std::string(pattern);
    impl->compiled = std::move(compiled);
    // From here on the Impl is held as const, which is what lets threads use it without a lock.
    return Regex(std::move(impl));
}

bool Regex::matchesWhole(std::string_view text) const {
    const icu::UnicodeString input = detail::fromUtf8(text);
    auto matcher = makeMatcher(*impl_->compiled, input);
    UErrorCode status = U_ZERO_ERROR;
    // Any ICU failure counts as no match. Unlike search, the pattern must cover the whole text:
    // "b" is found in "abc" but does not match it.
    return matcher && matcher->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view text) const {
    const icu::UnicodeString input = detail::fromUtf8(text);
    auto matcher = makeMatcher(*impl_->compiled, input);
    UErrorCode status = U_ZERO_ERROR;
    return matcher && matcher->find(0, status) && U_SUCCESS(status);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    const detail::Utf16Text input(text);
    auto matcher = makeMatcher(*impl_->compiled, input.text);
    if (!matcher || !matcher->find()) return std::nullopt;
    return currentMatch(*matcher, input);
}

// Matches come from left to right without overlap. ICU moves on by itself after an empty match, so
// the loop ends: "x*" on "ab" gives empty matches at 0, 1 and 2.
std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
    const detail::Utf16Text input(text);
    std::vector<RegexMatch> matches;
    auto matcher = makeMatcher(*impl_->compiled, input.text);
    if (!matcher) return matches;
    while (matcher->find()) matches.push_back(currentMatch(*matcher, input));
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view icuTemplate) const {
    const detail::Utf16Text input(text);
    const icu::UnicodeString replacement = detail::fromUtf8(icuTemplate);
    auto matcher = makeMatcher(*impl_->compiled, input.text);
    if (!matcher) return std::string(text);
    std::string out;
    std::size_t copiedUpTo = 0;       // byte offset in `text`
    std::int32_t appendedUpTo16 = 0;  // where ICU's own append position stands
    while (matcher->find()) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t start16 = matcher->start(status);
        const std::int32_t end16 = matcher->end(status);
        // ICU appends the unmatched stretch before the expansion; we copy that stretch from the original bytes
        // ourselves, so only the expansion is taken from ICU's output.
        icu::UnicodeString piece;
        matcher->appendReplacement(piece, replacement, status);
        // Gives back the whole original text, dropping whatever was already built, so a failure
        // leaves no half-replaced result.
        if (U_FAILURE(status)) return std::string(text);
        const std::size_t begin = input.toByte(start16);
        out.append(text.substr(copiedUpTo, begin - copiedUpTo));
        // Cuts off the stretch ICU put in front. For digits in "a1b2" with "<$0>", the second
        // match starts at 3 and the last append ended at 2, so one unit is dropped from "b<2>" and
        // "<2>" remains.
        out += detail::toUtf8(piece.tempSubString(start16 - appendedUpTo16));
        // Both positions mark the end of this match, one in bytes and one in UTF-16 units; they
        // drift apart after non-ASCII text and must move together.
        copiedUpTo = input.toByte(end16);
        appendedUpTo16 = end16;
    }
    out.append(text.substr(copiedUpTo));
    return out;
}

// All matches are collected before the first call to the replacer, so its output is not searched
// again. It is inserted as it stands, and a "$1" in it stays literal.
std::string Regex::replaceAll(
    std::string_view text, const std::function<std::string(const RegexMatch&, std::string_view text)>& replacer) const {
    std::string out;
    std::size_t copiedUpTo = 0;
    for (const RegexMatch& match : findAll(text)) {
        out.append(text.substr(copiedUpTo, match.begin - copiedUpTo));
        out += replacer(match, text);
        copiedUpTo = match.end;
    }
    out.append(text.substr(copiedUpTo));
    return out;
}

std::size_t Regex::groupCount() const {
    const icu::UnicodeString empty;
    // The count is a property of the pattern, so an empty input will do and no search is run.
    auto matcher = makeMatcher(*impl_->compiled, empty);
    return matcher ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

// The reference stays valid while this object or a copy sharing its Impl exists.
const std::string& Regex::pattern() const { return impl_->source; }

std::string Regex::escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    // Going byte by byte is fine for UTF-8, because bytes of multi-byte characters are 0x80 or
    // above and match no case here.
    for (char c : literal) {
        switch (c) {
            case '\\':
            case '^':
            case '$':
            case '.':
            case '|':
            case '?':
            case '*':
            case '+':
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case '-':
            case '#':
            case '&':
            // All the cases above fall through to this one backslash; the character itself follows
            // after the switch, so "a.b" becomes "a\.b".
            case '~': out.push_back('\\'); break;
            default: break;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace qor::platform
