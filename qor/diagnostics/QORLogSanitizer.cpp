#include "qor/diagnostics/QORLogSanitizer.h"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "qor/platform/text/Regex.h"

namespace qor {

namespace {

// Scanning a whole line with each rule's expression costs microseconds per rule (an alternation of 28
// case-insensitive keys is tried at every position), and most lines hold nothing to redact. So each rule first
// finds, in a case-folded view of the text, the positions where a match of its expression can start: every match
// begins with a literal keyword (a key, a quoted key, "[?&]key=", "http://"). ICU then matches the expression
// anchored at those positions only, in order and without overlaps, which yields exactly the matches a scan over
// every position would find. A rule with no such position is skipped, and a line with none keeps its bytes.
// ICU is driven directly, with one UTF-16 copy of the line and one reusable matcher per rule and thread, because
// anchored matching and matcher reuse are what keep a typical line near a microsecond.

// ---- The key view ----
//
// One byte per UTF-16 unit of the text: ASCII lower-cased; the Kelvin sign and the long s, whose case folding is
// "k" and "s", as those letters; every other unit 0x80. Under ICU's case-insensitive comparison no other
// character can take part in a match of an ASCII keyword here: the characters that fold to several letters
// (sharp s to "ss", ligatures to "ff", "fi", "fl", "st", dotted capital I to "i" and a combining dot) fold to
// pairs that no keyword contains.
constexpr char kOther = static_cast<char>(0x80);

std::string keyView(const icu::UnicodeString& text) {
    std::string view(static_cast<std::size_t>(text.length()), kOther);
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.charAt(i);
        char& out = view[static_cast<std::size_t>(i)];
        if (unit < 0x80) {
            out = (unit >= 'A' && unit <= 'Z') ? static_cast<char>(unit + ('a' - 'A')) : static_cast<char>(unit);
        } else if (unit == 0x212A) {
            out = 'k';
        } else if (unit == 0x017F) {
            out = 's';
        }
    }
    return view;
}

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

// Units "\s" may match: ASCII white space and separators, and anything beyond ASCII.
bool mayBeSpace(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == ' ' || (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F);
}

using Positions = std::vector<std::int32_t>;

using KeySet = std::unordered_set<std::string_view>;

// Starts of the words of `words` that are followed by optional white space and ":" or "=". Walks back from each
// separator over the white space to the one place a word can end, and tries every word ending there.
void addPairKeys(Positions& out, std::string_view view, const std::vector<std::string>& words) {
    for (std::size_t sep = 0; sep < view.size(); ++sep) {
        if (view[sep] != ':' && view[sep] != '=') continue;
        std::size_t end = sep;
        while (end > 0 && mayBeSpace(view[end - 1])) --end;
        if (end == 0) continue;
        const char last = view[end - 1];
        for (const std::string& word : words) {
            if (word.back() == last && end >= word.size() && view.compare(end - word.size(), word.size(), word) == 0) {
                out.push_back(static_cast<std::int32_t>(end - word.size()));
            }
        }
    }
}

// Starts of the quoted words: a double quote, one of `words`, and the next double quote.
void addQuotedWords(Positions& out, std::string_view view, const KeySet& words) {
    for (std::size_t open = view.find('"'); open != std::string_view::npos;) {
        const std::size_t close = view.find('"', open + 1);
        if (close == std::string_view::npos) return;
        if (words.contains(view.substr(open + 1, close - open - 1))) out.push_back(static_cast<std::int32_t>(open));
        open = close;
    }
}

void addOccurrences(Positions& out, std::string_view view, std::string_view word) {
    for (std::size_t at = view.find(word); at != std::string_view::npos; at = view.find(word, at + 1)) {
        out.push_back(static_cast<std::int32_t>(at));
    }
}

// The keywords of the rules as they appear in the view.
struct Keywords {
    std::vector<std::string> authorization{"authorization", "proxy-authorization"};
    std::vector<std::string> pair;  // the identifier and credential keys (K), then "user.id"
    std::vector<std::string> coordinates{"lat", "latitude", "lon", "longitude"};
    std::deque<std::string> owned;  // backing store of the sets below; never moves its elements
    KeySet pairSet;                 // K
    KeySet querySet;                // all 54 keys
    KeySet coordinateSet;
    KeySet userSet;
};

const Keywords& keywords() {
    static const Keywords* all = [] {
        auto* out = new Keywords;
        auto add = [out](const auto& keys, bool pair) {
            for (std::string_view key : keys) {
                out->owned.push_back(lowerAscii(key));
                if (pair) out->pairSet.insert(out->owned.back());
                out->querySet.insert(out->owned.back());
            }
        };
        add(QORLogSanitizer::sensitiveIdentifierKeys, true);
        add(QORLogSanitizer::credentialKeys, true);
        add(QORLogSanitizer::sensitivePayloadKeys, false);
        add(QORLogSanitizer::userAndLocationKeys, false);
        out->pair.assign(out->pairSet.begin(), out->pairSet.end());
        out->pair.emplace_back("user.id");
        for (const std::string& word : out->coordinates) out->coordinateSet.insert(word);
        out->userSet.insert("user");
        return out;
    }();
    return *all;
}

void authorizationStarts(Positions& out, std::string_view view) { addPairKeys(out, view, keywords().authorization); }
void keyPairStarts(Positions& out, std::string_view view) { addPairKeys(out, view, keywords().pair); }
void coordinatePairStarts(Positions& out, std::string_view view) { addPairKeys(out, view, keywords().coordinates); }
void jsonKeyStringStarts(Positions& out, std::string_view view) { addQuotedWords(out, view, keywords().pairSet); }
void jsonCoordinateStarts(Positions& out, std::string_view view) {
    addQuotedWords(out, view, keywords().coordinateSet);
}
void jsonUserStarts(Positions& out, std::string_view view) { addQuotedWords(out, view, keywords().userSet); }

// "?" or "&", one of the 54 keys, then "=".
void queryKeyStarts(Positions& out, std::string_view view) {
    const KeySet& keys = keywords().querySet;
    for (std::size_t at = 0; at < view.size(); ++at) {
        if (view[at] != '?' && view[at] != '&') continue;
        const std::size_t equals = view.find('=', at + 1);
        if (equals == std::string_view::npos) return;
        if (keys.contains(view.substr(at + 1, equals - at - 1))) out.push_back(static_cast<std::int32_t>(at));
    }
}

void urlStarts(Positions& out, std::string_view view) {
    if (view.find("://") == std::string_view::npos) return;
    addOccurrences(out, view, "http://");
    addOccurrences(out, view, "https://");
}

void escapedUrlStarts(Positions& out, std::string_view view) {
    if (view.find(":\\/\\/") == std::string_view::npos) return;
    addOccurrences(out, view, "http:\\/\\/");
    addOccurrences(out, view, "https:\\/\\/");
}

// ---- The rules ----

using StartFinder = void (*)(Positions& out, std::string_view view);

struct Rule {
    std::unique_ptr<icu::RegexPattern> pattern;  // absent when the pattern does not compile: the rule is skipped
    bool keepsGroup1;                            // the template begins with $1
    icu::UnicodeString suffix;                   // the rest of the template
    StartFinder starts;
};

template <class Keys>
void appendAlternatives(std::string& out, const Keys& keys, bool& first) {
    for (std::string_view key : keys) {
        if (!first) out += '|';
        out += platform::Regex::escape(key);
        first = false;
    }
}

// The identifier keys followed by the credential keys, each quoted, joined with "|".
std::string identifierAndCredentialAlternatives() {
    std::string out;
    bool first = true;
    appendAlternatives(out, QORLogSanitizer::sensitiveIdentifierKeys, first);
    appendAlternatives(out, QORLogSanitizer::credentialKeys, first);
    return out;
}

std::string queryKeyAlternatives() {
    std::string out = identifierAndCredentialAlternatives();
    bool first = false;
    appendAlternatives(out, QORLogSanitizer::sensitivePayloadKeys, first);
    appendAlternatives(out, QORLogSanitizer::userAndLocationKeys, first);
    return out;
}

// `replacement` is the rule's template: "$1" followed by literal text, or literal text alone.
Rule makeRule(const std::string& pattern, std::string_view replacement, StartFinder starts) {
    Rule rule{.pattern = nullptr, .keepsGroup1 = replacement.starts_with("$1"), .suffix = {}, .starts = starts};
    if (rule.keepsGroup1) replacement.remove_prefix(2);
    rule.suffix = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacement.data(), static_cast<std::int32_t>(replacement.size())));
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_SUCCESS(status)) rule.pattern = std::move(compiled);
    return rule;
}

// Built once and never destroyed: matchers of threads still running while the process exits refer to them.
const std::vector<Rule>& rules() {
    static const std::vector<Rule>* compiled = [] {
        const std::string k = identifierAndCredentialAlternatives();
        auto* out = new std::vector<Rule>;
        // Authorization headers. Besides Bearer, the other standard schemes are skipped too, so that the
        // credential after "Basic" and its like is what gets redacted rather than the scheme's name.
        out->push_back(makeRule(
            R"((?i)(authorization|proxy-authorization)\s*[:=]\s*(?:(?:bearer|basic|digest|negotiate|ntlm)\s+)?([^,\s]+))",
            "$1=***", authorizationStarts));
        out->push_back(makeRule(R"((?i)()" + k + R"(|user\.id)\s*[:=]\s*([^,\s&]+))", "$1=***", keyPairStarts));
        out->push_back(makeRule(R"((?i)(lat|latitude|lon|longitude)\s*[:=]\s*([-+]?\d+(?:\.\d+)?))", "$1=***",
                                coordinatePairStarts));
        out->push_back(makeRule(R"((?i)(\"(?:)" + k + R"()\"\s*:\s*)\"[^\"]*\")", R"($1"***")", jsonKeyStringStarts));
        out->push_back(makeRule(R"((?i)(\"(?:lat|latitude|lon|longitude)\"\s*:\s*)(?:\"[^\"]*\"|[-+]?\d+(?:\.\d+)?))",
                                R"($1"***")", jsonCoordinateStarts));
        out->push_back(
            makeRule(R"((?i)(\"user\"\s*:\s*\{[^{}]{0,512}?\"id\"\s*:\s*)\"[^\"]*\")", R"($1"***")", jsonUserStarts));
        // Query parameters: one expression over all 54 keys. At one position at most one key can match (each
        // must be followed by "=" and no two keys are equal), and a value swallows any parameter that starts
        // inside it whichever runs first, so one pass gives what one pass per key, in list order, would give.
        out->push_back(
            makeRule(R"((?i)([?&](?:)" + queryKeyAlternatives() + R"()=)([^&#\s"\\]+))", "$1***", queryKeyStarts));
        out->push_back(makeRule(R"((?i)https?://[^?\s\"'<>]+)", "<redacted-url>", urlStarts));
        out->push_back(makeRule(R"((?i)https?:\\/\\/[^?\s\"'<>]+)", "<redacted-url>", escapedUrlStarts));
        return out;
    }();
    return *compiled;
}

// ICU matchers are not shareable; each thread keeps one per rule.
icu::RegexMatcher* matcherFor(std::size_t index) {
    thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    const std::vector<Rule>& all = rules();
    if (matchers.empty()) matchers.resize(all.size());
    if (!matchers[index] && all[index].pattern) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(all[index].pattern->matcher(status));
        if (U_SUCCESS(status)) matchers[index] = std::move(matcher);
    }
    return matchers[index].get();
}

// Replaces the matches of a rule that start at the given positions (ascending), left to right, without overlaps.
// Answers false and leaves `text` alone when nothing matched.
bool applyRule(const Rule& rule, icu::RegexMatcher& matcher, Positions& starts, icu::UnicodeString& text) {
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const std::int32_t length = text.length();
    icu::UnicodeString out;
    std::int32_t copied = 0;
    bool matched = false;
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(text);
    for (std::int32_t start : starts) {
        if (start < copied) continue;
        matcher.region(start, length, status);
        if (U_FAILURE(status) || !matcher.lookingAt(status) || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            continue;
        }
        const std::int32_t end = matcher.end(status);
        out.append(text, copied, start - copied);
        if (rule.keepsGroup1) {
            const std::int32_t groupStart = matcher.start(1, status);
            const std::int32_t groupEnd = matcher.end(1, status);
            if (U_SUCCESS(status) && groupStart >= 0) out.append(text, groupStart, groupEnd - groupStart);
        }
        out.append(rule.suffix);
        copied = end;
        matched = true;
    }
    static const icu::UnicodeString empty;
    matcher.reset(empty);
    if (!matched) return false;
    out.append(text, copied, length - copied);
    text = std::move(out);
    return true;
}

}  // namespace

std::string QORLogSanitizer::sanitize(std::string_view text) {
    if (text.empty()) return std::string(text);
    const std::vector<Rule>& all = rules();

    // Most lines are ASCII: their view needs no conversion, and a line without a possible match is done here.
    std::optional<icu::UnicodeString> unicode;
    std::string view;
    if (isAscii(text)) {
        view = lowerAscii(text);
    } else {
        unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        view = keyView(*unicode);
    }

    bool changed = false;
    Positions starts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Rule& rule = all[i];
        if (!rule.pattern) continue;
        starts.clear();
        rule.starts(starts, view);
        if (starts.empty()) continue;
        icu::RegexMatcher* matcher = matcherFor(i);
        if (!matcher) continue;
        if (!unicode) {
            unicode =
                icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        }
        if (applyRule(rule, *matcher, starts, *unicode)) {
            changed = true;
            view = keyView(*unicode);
        }
    }
    if (!changed) return std::string(text);
    std::string out;
    unicode->toUTF8String(out);
    return out;
}

}  // namespace qor
