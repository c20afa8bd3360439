/*
 * Collects inline script texts in a single forward scan of the HTML, without building a tree. The
 * main loop jumps from one "<" to the next and decides from the following characters whether to
 * skip a comment, a declaration, an end tag or plain text, or to read a start tag. For a script or
 * raw-text element it then looks for the matching end tag, so that the content is passed over
 * whole and is not read as markup. The position moves forward on every pass, which is what ends
 * the loop.
 */
#include "qor/platform/web/InlineScripts.h"

#include <algorithm>
#include <array>
#include <optional>

namespace qor::platform::web {

namespace {

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte characters pass through
// untouched.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), asciiLower);
    return out;
}

// `prefix` must already be in lower case, since only the text is folded. `at` must not exceed the
// text's size, or the subtraction would wrap; findEndTag keeps to this by passing the position
// just after a "</" it found.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// Where the end tag `</name` (followed by white space, "/" or ">", or the end) begins; npos when there is none.
std::size_t findEndTag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (!startsWithIgnoringCase(html, at + 2, name)) continue;
        const std::size_t after = at + 2 + name.size();
        // The character after the name must end it: when looking for `script`, "</scripts>" is
        // passed over because "s" follows, while "</script >" matches.
        if (after == html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>') return at;
    }
    return std::string_view::npos;
}

// Falls back to the end of the text when `c` does not occur, which makes the caller's loop stop.
std::size_t afterNext(std::string_view html, char c, std::size_t from) {
    const std::size_t at = html.find(c, from);
    return at == std::string_view::npos ? html.size() : at + 1;
}

struct StartTag {
    std::string name;
    std::optional<std::string> type;
    bool hasSrc = false;
    std::size_t end = 0;  // just past ">"
    bool closed = false;  // a tag the document ends inside is no tag
};

// `at` is the position of "<". Reads the name, then one attribute per pass until a ">" outside
// quotes; a text that runs out first leaves `closed` false.
StartTag readStartTag(std::string_view html, std::size_t at) {
    StartTag tag;
    std::size_t i = at + 1;
    const std::size_t nameStart = i;
    while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>') ++i;
    tag.name = lowered(html.substr(nameStart, i - nameStart));
    while (i < html.size()) {
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size()) break;
        if (html[i] == '>') {
            tag.end = i + 1;
            tag.closed = true;
            return tag;
        }
        const std::size_t attributeStart = i;
        ++i;  // an attribute name may begin with "="
        while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
        const std::string attribute = lowered(html.substr(attributeStart, i - attributeStart));
        while (i < html.size() && isSpace(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isSpace(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                // With no closing quote, find gives npos, and the clamp makes the value take the
                // rest of the text. Unclamped, `close + 1` would wrap to 0 and the scan would
                // start over from the beginning.
                const std::size_t close = std::min(html.find(quote, i), html.size());
                value = html.substr(i, close - i);
                i = close == html.size() ? close : close + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        // The first occurrence of an attribute counts.
        if (attribute == "src") tag.hasSrc = true;
        // A `type` without a value stores an empty string, which isJavaScriptType accepts just as
        // it accepts an absent type.
        if (attribute == "type" && !tag.type) tag.type = std::move(value);
    }
    tag.end = html.size();
    return tag;
}

// Compares only the part before ";", trimmed and in lower case: "Text/JavaScript; charset=utf-8"
// becomes "text/javascript" and is found, while "module" is not in the list.
bool isJavaScriptType(const std::optional<std::string>& type) {
    if (!type) return true;
    std::string_view essence = *type;
    essence = essence.substr(0, essence.find(';'));
    while (!essence.empty() && isSpace(essence.front())) essence.remove_prefix(1);
    while (!essence.empty() && isSpace(essence.back())) essence.remove_suffix(1);
    if (essence.empty()) return true;
    static constexpr std::array<std::string_view, 16> javaScriptTypes = {
        "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
        "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
        "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
        "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript",
    };
    return std::ranges::find(javaScriptTypes, lowered(essence)) != javaScriptTypes.end();
}

// Elements whose content is text up to their end tag, never markup.
bool isRawText(std::string_view name) {
    // Being listed here also keeps scripts inside `noscript` or `iframe` out of the result,
    // because their content is skipped whole.
    static constexpr std::array<std::string_view, 8> names = {"style",   "textarea", "title",    "xmp",
                                                              "iframe",  "noembed",  "noframes", "noscript"};
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::vector<std::string> inlineScripts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t lt = html.find('<', pos);
        // A "<" as the last character cannot open anything, and stopping here keeps the read of
        // `html[lt + 1]` in range.
        if (lt == std::string_view::npos || lt + 1 >= html.size()) break;
        // Must come before the "!" case below, which would end a comment at its first ">", so that
        // `<!-- <script>x</script> -->` would expose the script's remains as markup.
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", lt + 4);
            pos = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        const char next = html[lt + 1];
        if (next == '/' || next == '!' || next == '?') {
            pos = afterNext(html, '>', lt + 1);
            continue;
        }
        // Steps over just the "<", so "a < b" or "< script>" stays text and a real tag further on
        // is still found.
        if (!isAsciiAlpha(next)) {
            pos = lt + 1;
            continue;
        }
        StartTag tag = readStartTag(html, lt);
        // An unclosed tag has used up the whole text, and `plaintext` has no end tag, so in both
        // cases nothing after it can be markup.
        if (!tag.closed || tag.name == "plaintext") break;
        if (tag.name != "script" && !isRawText(tag.name)) {
            pos = tag.end;
            continue;
        }
        // Scripts that will not be collected take this path too; otherwise the markup inside a
        // template script, for example, would be scanned for tags.
        const std::size_t close = findEndTag(html, tag.end, tag.name);
        const std::size_t contentEnd = close == std::string_view::npos ? html.size() : close;
        if (tag.name == "script" && !tag.hasSrc && isJavaScriptType(tag.type)) {
            // Empty content is still added, so `<script></script>` gives one empty string.
            scripts.emplace_back(html.substr(tag.end, contentEnd - tag.end));
        }
        // Continues after the end tag's own ">", which may follow white space or other characters,
        // as in "</script >".
        pos = close == std::string_view::npos ? html.size() : afterNext(html, '>', close);
    }
    return scripts;
}

}  // namespace qor::platform::web
