/*
 * Checks the log redaction in two ways: against a table of fixed inputs and outputs, and against a
 * slow reference that applies one regular expression after another. The reference builds its rules
 * from the sanitizer's own key lists, so a key added there reaches both sides, while the expected
 * counts of 27, 54 and 62 must be changed by hand. Random texts glued from keys, separators and
 * unusual Unicode then have to come out the same from both. A change to a rule therefore has to be
 * made in the sanitizer and in the reference together.
 */
#include "qor/diagnostics/QORLogSanitizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qor/platform/text/Regex.h"

namespace qor {
namespace {

// The name becomes the suffix of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct SanitizeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it instead of
// dumping raw bytes.
void PrintTo(const SanitizeCase& c, std::ostream* out) { *out << c.name << ": " << c.input; }

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

class SanitizeTable : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTable, RedactsAsExpected) {
    const SanitizeCase& c = GetParam();
    EXPECT_EQ(QORLogSanitizer::sanitize(c.input), c.expected);
}

// The two length cases sit on either side of the limit: the five characters that open "p", 505
// letters and the closing quote with its comma make 512, which is redacted, and 506 letters make
// 513, which is not.
INSTANTIATE_TEST_SUITE_P(
    QORLogSanitizer, SanitizeTable,
    ::testing::Values(
        SanitizeCase{"Empty", "", ""}, SanitizeCase{"PlainMessage", "loadAd start", "loadAd start"},
        SanitizeCase{"QueryPairsKeepAmpersand", "token=abc123&idfa=6D92078A-8246-4BA4-AE5B-76104861E7DC",
                     "token=***&idfa=***"},
        SanitizeCase{"BearerHeaderKeepsRest", "Authorization: Bearer eyJhbGciOi.abc.def, retry=1",
                     "Authorization=***, retry=1"},
        SanitizeCase{"BasicHeaderCredentialRedacted", "Proxy-Authorization: Basic dXNlcjpwYXNz",
                     "Proxy-Authorization=***"},
        SanitizeCase{"UserIdWithColon", "user.id: 1234567", "user.id=***"},
        SanitizeCase{"SignedCoordinatePairs", "lat=-31.2304 lon=+121.4737 ok", "lat=*** lon=*** ok"},
        SanitizeCase{"JsonCoordinatesNumberAndString", R"({"lat":31.2304,"lon": "121.4737"})",
                     R"({"lat":"***","lon": "***"})"},
        SanitizeCase{"JsonIdentifierString", R"({"idfa":"6D92078A-8246"})", R"({"idfa":"***"})"},
        SanitizeCase{"JsonIdentifierNumberStays", R"({"idfa":12345})", R"({"idfa":12345})"},
        SanitizeCase{"JsonCredentialsStringsOnly", R"({"token":"abc","signature":"s1","count":3})",
                     R"({"token":"***","signature":"***","count":3})"},
        SanitizeCase{"JsonUserObjectId", R"({"user":{"name":"x","id":"u-42"}})", R"({"user":{"name":"x","id":"***"}})"},
        // 512 characters between the brace and "id" is the farthest the rule looks.
        SanitizeCase{"JsonUserObjectIdAtLimit", R"({"user":{"p":")" + repeat('a', 505) + R"(","id":"u-42"}})",
                     R"({"user":{"p":")" + repeat('a', 505) + R"(","id":"***"}})"},
        SanitizeCase{"JsonUserObjectIdBeyondLimit", R"({"user":{"p":")" + repeat('a', 506) + R"(","id":"u-42"}})",
                     R"({"user":{"p":")" + repeat('a', 506) + R"(","id":"u-42"}})"},
        SanitizeCase{"JsonUserObjectNestedBraceStays", R"({"user":{"m":{"a":1},"id":"u-42"}})",
                     R"({"user":{"m":{"a":1},"id":"u-42"}})"},
        SanitizeCase{"UrlWithPriceQuery", "ad url=https://ads.example.com/v1/ad?price=12.50&slot=3 end",
                     "ad url=<redacted-url>?price=***&slot=3 end"},
        SanitizeCase{"UrlWithoutQuery", "GET http://cdn.example.com/a/b.png", "GET <redacted-url>"},
        SanitizeCase{"EscapedSlashUrlInJson", R"({"clickUrl":"https:\/\/c.example.com\/t\/1?price=9.9&x=1"})",
                     R"({"clickUrl":"<redacted-url>?price=***&x=1"})"},
        SanitizeCase{"UpperCaseKeyKeepsCase", "IDFA=ABC-DEF", "IDFA=***"},
        SanitizeCase{"AuthTokenKey", "authToken=abc", "authToken=***"},
        SanitizeCase{"KeyInsideWord", "myidfa=123", "myidfa=***"},
        SanitizeCase{"SpacesAroundSeparator", "secret = abc next", "secret=*** next"},
        SanitizeCase{"QueryValueStopsAtHash", "?clickId=abc#frag", "?clickId=***#frag"},
        SanitizeCase{"QueryValueStopsAtBlank", "&adLog=abc def", "&adLog=*** def"},
        SanitizeCase{"QueryKeyNeedsQuestionOrAmpersand", "clickId=abc", "clickId=abc"},
        SanitizeCase{"QueryAllLists", "?oaid=1&sdk_signature=2&payload=3&uid=4&aes=5&aesKey=6&other=7",
                     "?oaid=***&sdk_signature=***&payload=***&uid=***&aes=***&aesKey=***&other=7"},
        SanitizeCase{"Utf8AroundSecret", "广告 idfa=ABC 完成", "广告 idfa=*** 完成"},
        SanitizeCase{"UnicodeWhiteSpace", "token:\u3000abc", "token=***"},
        SanitizeCase{"UnicodeDigits", "lat=\u0661\u0662.\u0663", "lat=***"},
        // (?i) compares case-folded text: the Kelvin sign is a "k" and the long s an "s".
        SanitizeCase{"CaseFoldedKeys", "to\u212Aen=abc \u017Fecret=def", "to\u212Aen=*** \u017Fecret=***"},
        // Ill-formed bytes of a line that gets redacted come out as U+FFFD.
        SanitizeCase{"IllFormedUtf8", "\xff idfa=1", "\xEF\xBF\xBD idfa=***"},
        SanitizeCase{"IllFormedUtf8Untouched", "\xff plain", "\xff plain"},
        SanitizeCase{"LatitudePair", "latitude = 31.5,longitude:-121", "latitude=***,longitude=***"}),
    [](const ::testing::TestParamInfo<SanitizeCase>& info) { return std::string(info.param.name); });

TEST(QORLogSanitizer, LongMessageIsRedactedThroughout) {
    // One secret lies between two long runs and the other ends the text, so a rule that gave up
    // partway through a long input would leave at least one of them.
    std::string text = repeat('x', 20000) + " token=SECRET1 " + repeat('y', 20000) + " ?price=99.5";
    const std::string out = QORLogSanitizer::sanitize(text);
    EXPECT_EQ(out.find("SECRET1"), std::string::npos);
    EXPECT_EQ(out.find("99.5"), std::string::npos);
    // The exact comparison also shows that the 40000 filler characters survive unchanged.
    EXPECT_EQ(out, repeat('x', 20000) + " token=*** " + repeat('y', 20000) + " ?price=***");
}

// 20 identifier keys and 7 credential keys make 27; 19 payload keys and 8 user and location keys
// bring the total to 54.
TEST(QORLogSanitizer, KeyListsHoldTheDocumentedCounts) {
    EXPECT_EQ(QORLogSanitizer::sensitiveIdentifierKeys.size() + QORLogSanitizer::credentialKeys.size(), 27u);
    EXPECT_EQ(QORLogSanitizer::sensitiveIdentifierKeys.size() + QORLogSanitizer::credentialKeys.size() +
                  QORLogSanitizer::sensitivePayloadKeys.size() + QORLogSanitizer::userAndLocationKeys.size(),
              54u);
}

// The redaction written out as the plain sequence of expressions, one query expression per key, each run on
// every text. The sanitizer's shortcuts (one query expression, skipped rules) must give the same texts.
class ReferenceSanitizer {
public:
    // Rules run in the order they are added here, and later ones see the output of earlier ones.
    // Six general rules, 54 query rules and two address rules make the 62 that the test expects.
    ReferenceSanitizer() {
        std::string k;
        for (auto keys : {std::vector<std::string_view>(QORLogSanitizer::sensitiveIdentifierKeys.begin(),
                                                        QORLogSanitizer::sensitiveIdentifierKeys.end()),
                          std::vector<std::string_view>(QORLogSanitizer::credentialKeys.begin(),
                                                        QORLogSanitizer::credentialKeys.end())}) {
            for (auto key : keys) {
                if (!k.empty()) k += '|';
                // Escaping makes a key match as literal text, whatever characters a later key may
                // contain.
                k += platform::Regex::escape(key);
            }
        }
        // Must come before the general key rule, whose value ends at a blank. On "Authorization:
        // Bearer abc" that rule alone would redact only "Bearer" and leave "abc" readable. Here
        // the scheme is an optional prefix and the credential after it goes too.
        add(R"((?i)(authorization|proxy-authorization)\s*[:=]\s*(?:(?:bearer|basic|digest|negotiate|ntlm)\s+)?([^,\s]+))",
            "$1=***");
        // Whatever separator and blanks were written, the output has a bare "=", so "user.id:
        // 1234567" becomes "user.id=***". The value ends at a comma, blank or "&", which keeps the
        // next query pair apart.
        add(R"((?i)()" + k + R"(|user\.id)\s*[:=]\s*([^,\s&]+))", "$1=***");
        // Only a number counts as a value, with an optional sign and fraction, so "lat=unknown"
        // stays as it is.
        add(R"((?i)(lat|latitude|lon|longitude)\s*[:=]\s*([-+]?\d+(?:\.\d+)?))", "$1=***");
        // The plain rule can't match here, because a quote stands between the key and the colon.
        // Only string values are replaced; the first group keeps the key and its spacing as
        // written.
        add(R"((?i)(\"(?:)" + k + R"()\"\s*:\s*)\"[^\"]*\")", R"($1"***")");
        // A bare number becomes a quoted string, so {"lat":31.2304} turns into {"lat":"***"} and
        // remains valid JSON.
        add(R"((?i)(\"(?:lat|latitude|lon|longitude)\"\s*:\s*)(?:\"[^\"]*\"|[-+]?\d+(?:\.\d+)?))", R"($1"***")");
        // The lazy gap finds the nearest "id" after the opening brace. Since the gap may hold no
        // brace, an "id" that follows a nested object is not reached.
        add(R"((?i)(\"user\"\s*:\s*\{[^{}]{0,512}?\"id\"\s*:\s*)\"[^\"]*\")", R"($1"***")");
        // Generic because the key arrays differ in size and so in type. The value also ends at a
        // quote or backslash, which leaves the end of a surrounding JSON string intact.
        auto addKeys = [this](const auto& keys) {
            for (std::string_view key : keys) {
                add(R"((?i)([?&])" + platform::Regex::escape(key) + R"(=)([^&#\s"\\]+))", "$1***");
            }
        };
        addKeys(QORLogSanitizer::sensitiveIdentifierKeys);
        addKeys(QORLogSanitizer::credentialKeys);
        addKeys(QORLogSanitizer::sensitivePayloadKeys);
        addKeys(QORLogSanitizer::userAndLocationKeys);
        // The match stops before "?", so the query stays in the text with its sensitive values
        // already replaced.
        add(R"((?i)https?://[^?\s\"'<>]+)", "<redacted-url>");
        // JSON may write an address with escaped slashes, as in https:\/\/, which the rule above
        // does not match.
        add(R"((?i)https?:\\/\\/[^?\s\"'<>]+)", "<redacted-url>");
    }

    std::size_t ruleCount() const { return rules_.size(); }

    std::string sanitize(std::string text) const {
        if (text.empty()) return text;
        for (const auto& [regex, replacement] : rules_) text = regex.replaceAll(text, replacement);
        return text;
    }

private:
    // ASSERT_TRUE returns from the enclosing function, so it needs one that returns void and could
    // not stand in the constructor. A pattern that fails to compile adds no rule, and the rule
    // count check then stops the test.
    void add(const std::string& pattern, std::string replacement) {
        auto regex = platform::Regex::compile(pattern);
        ASSERT_TRUE(regex.has_value()) << pattern;
        rules_.emplace_back(std::move(*regex), std::move(replacement));
    }
    std::vector<std::pair<platform::Regex, std::string>> rules_;
};

TEST(QORLogSanitizer, AgreesWithOneExpressionPerRuleAndKey) {
    const ReferenceSanitizer reference;
    ASSERT_EQ(reference.ruleCount(), 62u);
    // Whole keys and lone separators are mixed so that random joins often form real matches, near
    // misses and overlapping rules.
    const std::vector<std::string> pieces{
        "?", "&", "=", ":", "#", " ", "\"", "\\", "/", "{", "}", ",", "idfa", "IDFA", "token", "authToken", "clickId",
        "price", "aes", "aesKey", "log", "adLog", "user", "\"user\"", "\"id\"", "lat", "\"lon\"", "-1.5", "42", "x",
        "https://h.example/p", "https:\\/\\/h.example\\/p", "Authorization", "Bearer ", "user.id", "\t", "\u00e9",
        "\u3000", "latitude", "longitude", "\"latitude\"", "?uid", "&ipv6", "http://", "HTTPS://",
        // Letters that case-fold to ASCII: Kelvin sign, long s, sharp s, and a ligature.
        "to\u212Aen", "\u017Fecret", "AE\u017F", "\u00df", "\ufb01", "\u0130dfa", "\u00a0",
        // Characters beyond the basic plane take two UTF-16 units.
        "\U0001F600", "\u5E7F\u544A"};
    // The fixed seed repeats the same texts on each run with the same standard library.
    std::mt19937 random(20240611u);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        // Stops at the first difference and prints the text that caused it.
        ASSERT_EQ(QORLogSanitizer::sanitize(text), reference.sanitize(text)) << "input: " << text;
    }
}

}  // namespace
}  // namespace qor
