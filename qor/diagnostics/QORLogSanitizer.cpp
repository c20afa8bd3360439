#include "qor/diagnostics/QORLogSanitizer.h"

#include <optional>
#include <vector>

#include "qor/platform/text/Regex.h"

namespace qor {

namespace {

using platform::Regex;

// A cheap test that a rule cannot match, so the regular expression is not run at all. Each one asks only for
// ASCII punctuation the pattern matches literally; no case folding can stand in for those characters.
using Prefilter = bool (*)(std::string_view);

bool hasAny(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

bool hasSeparator(std::string_view text) { return hasAny(text, ":="); }
bool hasJsonPair(std::string_view text) { return hasAny(text, "\"") && hasAny(text, ":"); }
bool hasJsonObjectPair(std::string_view text) { return hasJsonPair(text) && hasAny(text, "{"); }
bool hasQueryPair(std::string_view text) { return hasAny(text, "?&") && hasAny(text, "="); }
bool hasUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }
bool hasEscapedUrl(std::string_view text) { return text.find(":\\/\\/") != std::string_view::npos; }

struct Rule {
    std::optional<Regex> regex;  // absent when the pattern does not compile: the rule is skipped
    std::string replacement;     // ICU template: $1 is the first group
    Prefilter mayMatch;
};

template <class Keys>
void appendAlternatives(std::string& out, const Keys& keys, bool& first) {
    for (std::string_view key : keys) {
        if (!first) out += '|';
        out += Regex::escape(key);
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
    std::string out;
    bool first = true;
    appendAlternatives(out, QORLogSanitizer::sensitiveIdentifierKeys, first);
    appendAlternatives(out, QORLogSanitizer::credentialKeys, first);
    appendAlternatives(out, QORLogSanitizer::sensitivePayloadKeys, first);
    appendAlternatives(out, QORLogSanitizer::userAndLocationKeys, first);
    return out;
}

Rule makeRule(const std::string& pattern, std::string replacement, Prefilter mayMatch) {
    auto compiled = Regex::compile(pattern);
    Rule rule{std::nullopt, std::move(replacement), mayMatch};
    if (compiled) rule.regex = std::move(*compiled);
    return rule;
}

std::vector<Rule> buildRules() {
    const std::string k = identifierAndCredentialAlternatives();
    std::vector<Rule> rules;
    rules.reserve(9);
    // Authorization headers. Besides Bearer, the other standard schemes are skipped too, so that the
    // credential after "Basic" and its like is what gets redacted rather than the scheme's name.
    rules.push_back(makeRule(R"((?i)(authorization|proxy-authorization)\s*[:=]\s*(?:(?:bearer|basic|digest|negotiate|ntlm)\s+)?([^,\s]+))",
                             "$1=***", hasSeparator));
    rules.push_back(makeRule(R"((?i)()" + k + R"(|user\.id)\s*[:=]\s*([^,\s&]+))", "$1=***", hasSeparator));
    rules.push_back(makeRule(R"((?i)(lat|latitude|lon|longitude)\s*[:=]\s*([-+]?\d+(?:\.\d+)?))", "$1=***",
                             hasSeparator));
    rules.push_back(makeRule(R"((?i)(\"(?:)" + k + R"()\"\s*:\s*)\"[^\"]*\")", R"($1"***")", hasJsonPair));
    rules.push_back(makeRule(R"((?i)(\"(?:lat|latitude|lon|longitude)\"\s*:\s*)(?:\"[^\"]*\"|[-+]?\d+(?:\.\d+)?))",
                             R"($1"***")", hasJsonPair));
    rules.push_back(makeRule(R"((?i)(\"user\"\s*:\s*\{[^{}]{0,512}?\"id\"\s*:\s*)\"[^\"]*\")", R"($1"***")",
                             hasJsonObjectPair));
    // Query parameters: one expression over all 54 keys. At one position at most one key can match (each must
    // be followed by "=" and no two keys are equal), and a value swallows any parameter that starts inside it
    // whichever runs first, so one pass gives what one pass per key, in list order, would give.
    rules.push_back(makeRule(R"((?i)([?&](?:)" + queryKeyAlternatives() + R"()=)([^&#\s"\\]+))", "$1***",
                             hasQueryPair));
    rules.push_back(makeRule(R"((?i)https?://[^?\s\"'<>]+)", "<redacted-url>", hasUrl));
    rules.push_back(makeRule(R"((?i)https?:\\/\\/[^?\s\"'<>]+)", "<redacted-url>", hasEscapedUrl));
    return rules;
}

const std::vector<Rule>& rules() {
    static const std::vector<Rule> compiled = buildRules();
    return compiled;
}

}  // namespace

std::string QORLogSanitizer::sanitize(std::string_view text) {
    std::string result(text);
    if (result.empty()) return result;
    for (const Rule& rule : rules()) {
        if (!rule.regex || !rule.mayMatch(result)) continue;
        result = rule.regex->replaceAll(result, rule.replacement);
    }
    return result;
}

}  // namespace qor
