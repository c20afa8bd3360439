/*
 * Builds a full HTML document from a creative, with the caller's block placed in its head, and
 * supplies the base URL for such documents. Once the creative passes the check, a small scanner
 * looks for the first head and html start tags. What it finds decides whether the block goes into
 * the existing head, a new head or a whole new page.
 */
#include "qor/display/QORCreativeDocument.h"

#include "qor/base/QORSettings.h"
#include "qor/display/QORCreativeSafety.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

namespace qor {

namespace {

constexpr std::string_view kBaseURLVariable = "QOR_CREATIVE_DOCUMENT_BASE_URL";
constexpr std::string_view kBuiltInBaseURL = "https://creative.qor-sdk.invalid/";

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `at` must not exceed the text's length, or the unsigned subtraction wraps; `prefix` must be
// lower case, since only the text is folded.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerASCII(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// Stops only at "<", so `needle` must begin with one.
std::size_t findIgnoringCase(std::string_view text, std::size_t from, std::string_view needle) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (startsWithIgnoringCase(text, at, needle)) return at;
    }
    return std::string_view::npos;
}

// "<name" at `at`, ended by white space, ">" or "/" (so "<header" is not "<head").
bool isStartTag(std::string_view text, std::size_t at, std::string_view name) {
    // The 2 covers the "<" and the character after the name, so "<head" at the very end is no tag
    // and `next` stays in range.
    if (text.size() - at < name.size() + 2 || text[at] != '<') return false;
    if (!startsWithIgnoringCase(text, at + 1, name)) return false;
    const char next = text[at + 1 + name.size()];
    return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f' || next == '>' || next == '/';
}

// The ">" that ends the tag opened at `at`, skipping quoted attribute values; npos when the tag never ends.
std::size_t tagEnd(std::string_view text, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

struct StartTags {
    // Where the first real <head> and <html> start tags end (the position of their ">").
    std::size_t headEnd = std::string_view::npos;
    std::size_t htmlEnd = std::string_view::npos;
};

// Walks the markup before <body>, stepping over comments and the raw text of scripts and styles.
StartTags findStartTags(std::string_view text) {
    // For "<!-- <head> --><html><head>" the walk resumes at index 15 after the comment, then sets
    // htmlEnd to 20 and headEnd to 26.
    StartTags found;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        if (startsWithIgnoringCase(text, at, "<!--")) {
            const std::size_t close = text.find("-->", at + 4);
            if (close == std::string_view::npos) break;
            at = text.find('<', close + 3);
            continue;
        }
        if (isStartTag(text, at, "body")) break;
        const bool script = isStartTag(text, at, "script");
        if (script || isStartTag(text, at, "style")) {
            const std::size_t end = tagEnd(text, at);
            if (end == std::string_view::npos) break;
            // A "<head>" inside a script string must not count. Without a closing tag this gives
            // npos, which ends the walk but keeps an html tag found earlier.
            at = findIgnoringCase(text, end + 1, script ? "</script" : "</style");
            continue;
        }
        if (isStartTag(text, at, "head")) {
            // A head start tag that never ends counts as none.
            found.headEnd = tagEnd(text, at);
            break;
        }
        if (found.htmlEnd == std::string_view::npos && isStartTag(text, at, "html")) {
            found.htmlEnd = tagEnd(text, at);
            if (found.htmlEnd == std::string_view::npos) break;
        }
        at = text.find('<', at + 1);
    }
    return found;
}

bool isCreativeBaseURL(const platform::URL& url) {
    const auto host = url.host();
    return platform::text::lowercased(url.scheme().value_or("")) == "https" && host &&
           platform::text::lowercased(*host).ends_with(".invalid") && url.absoluteString().ends_with("/") &&
           !url.query() && !url.fragment() && !url.user();
}

}  // namespace

std::optional<std::string> buildMraidCreativeDocument(std::string_view creative, std::string_view headBlock) {
    if (!isSafeCreativeHTML(creative)) return std::nullopt;
    const StartTags tags = findStartTags(creative);
    std::string document;
    // The longest wrapper, in the last branch, adds 54 characters, so 64 leaves room for any of
    // them without a second allocation.
    document.reserve(creative.size() + headBlock.size() + 64);
    // The block goes ahead of everything in the creative's own head, so scripts in the block come
    // before the scripts there.
    if (tags.headEnd != std::string_view::npos) {
        document.append(creative.substr(0, tags.headEnd + 1))
            .append(headBlock)
            .append(creative.substr(tags.headEnd + 1));
    } else if (tags.htmlEnd != std::string_view::npos) {
        document.append(creative.substr(0, tags.htmlEnd + 1))
            .append("<head>")
            .append(headBlock)
            .append("</head>")
            .append(creative.substr(tags.htmlEnd + 1));
    } else {
        // A bare fragment such as "<p>hi</p>" ends up here and becomes the body of a new page.
        document.append("<!doctype html><html><head>")
            .append(headBlock)
            .append("</head><body>")
            .append(creative)
            .append("</body></html>");
    }
    return document;
}

const platform::URL& creativeDocumentBaseURL() {
    // Set once on first use, so later changes to the variable have no effect; a value that fails
    // to parse or pass the check gives way to the built-in URL.
    static const platform::URL url = [] {
        const std::string configured = QORSettings::fromEnvironment(kBaseURLVariable, kBuiltInBaseURL);
        if (auto parsed = platform::URL::parse(configured); parsed && isCreativeBaseURL(*parsed)) return *parsed;
        return *platform::URL::parse(kBuiltInBaseURL);
    }();
    return url;
}

}  // namespace qor
