/*
 * Runs a table of tokens through make and fromJson and expects the same verdict from both, then
 * checks the JSON round trip and the redacted description. The cases start from a valid fixture
 * token and alter one piece, claim or header field through the helpers, so that a refusal points
 * at one rule. Tests hold a manual clock while tokens are checked, because the time window is
 * judged on the installed clock.
 */
#include "qor/display/QORAdAttributionKitImpression.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/platform/text/Base64.h"
#include "testing/AttributionFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::ManualClockAt;

// The token is a function, so the string is built when its test runs and not when the suite is
// registered. The name also becomes part of the test's name.
struct TokenCase {
    const char* name;
    std::function<std::string()> token;
    bool passes;
};

// Makes GoogleTest print the case's name instead of the raw bytes of the struct. It is found by
// argument-dependent lookup, so it must stay in the namespace of TokenCase.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class CompactJWSTest : public ::testing::TestWithParam<TokenCase> {
protected:
    // A fixture member is constructed before the test body, so the clock is in place before the
    // token is built and checked.
    ManualClockAt clock_;
};

TEST_P(CompactJWSTest, ChecksTheShapeOfTheToken) {
    const TokenCase& c = GetParam();
    const std::string token = c.token();
    const auto made = QORAdAttributionKitImpression::make(token);
    EXPECT_EQ(made.has_value(), c.passes);
    if (!c.passes) {
        // Asked only for refused tokens, since error() may not be called on an expected that holds
        // a value.
        EXPECT_EQ(made.error(), QORPrivacyAttributionError::invalidSignedPayload);
    }
    EXPECT_EQ(QORAdAttributionKitImpression::fromJson(JsonObject{{"compactJWS", token}}).has_value(), c.passes);
}

// A null value means the claim is removed, which is how the "missing" cases are written; a claim
// that is present but null cannot be made with this helper. The type of the argument matters: "12"
// becomes text, 12.5 a fraction and true a boolean.
std::string withClaim(const char* key, JsonValue value) {
    JsonObject claims = testkit::validAppImpressionClaims();
    if (value.isNull()) {
        claims.erase(key);
    } else {
        claims.set(key, std::move(value));
    }
    return testkit::compactJWS(testkit::validAppImpressionHeader(), claims);
}

// Copies a text key id into the network claim, because the two must match. Without that, each case
// with a changed key id would fail on the mismatch and the rule it is meant for would go untested.
std::string withHeader(JsonObject header) {
    JsonObject claims = testkit::validAppImpressionClaims();
    if (const JsonValue* kid = header.find("kid"); kid && kid->isString()) claims.set("ad-network-identifier", *kid);
    return testkit::compactJWS(header, claims);
}

// Swaps one piece of a valid token and leaves the other two as they were. The index must be 0 for
// the header, 1 for the payload or 2 for the signature.
std::string replacePiece(std::size_t index, const std::string& piece) {
    std::string token = testkit::validCompactJWS();
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
        pieces.push_back(token.substr(start, dot - start));
    }
    // The loop stops when no dot is left, so the last piece is added here.
    pieces.push_back(token.substr(start));
    pieces[index] = piece;
    return pieces[0] + "." + pieces[1] + "." + pieces[2];
}

// The clock's starting instant, which lets the timestamp cases sit exactly on a limit: 86,400,000
// ms old passes, one millisecond more does not.
constexpr std::int64_t kNowMillis = ManualClockAt::kStartMillis;

// Several cases sit on either side of a limit. Padding of 13,000 characters grows past 17,000 in
// base64 and breaks the token limit of 16,384. Padding of 8,200 becomes about 11,000, which fits
// the token but breaks the 8,192 limit on a decoded part; 7,800 fits both. The "63Bytes" token is
// 20 + 1 + 21 + 1 + 20 characters, one below the minimum. GoogleTest needs the case names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Tokens, CompactJWSTest,
    ::testing::Values(
        TokenCase{"valid", [] { return testkit::validCompactJWS(); }, true},
        TokenCase{"fourPieces", [] { return testkit::validCompactJWS() + ".AAAA"; }, false},
        TokenCase{"emptyPiece", [] { return replacePiece(1, ""); }, false},
        TokenCase{"twoPieces",
                  [] {
                      const std::string token = testkit::validCompactJWS();
                      // Cuts at the last dot and so drops the signature, leaving two pieces; the
                      // split ends with a count of 2.
                      return token.substr(0, token.rfind('.'));
                  },
                  false},
        TokenCase{"padding", [] { return replacePiece(2, platform::base64Encode(std::string(64, 'Z'))); }, false},
        // 64 bytes, but written in the standard alphabet.
        TokenCase{"standardAlphabet", [] { return replacePiece(2, "+" + std::string(85, 'A')); }, false},
        TokenCase{"signature63",
                  [] {
                      // One byte short of the required 64; the next case is one byte over, so the
                      // size must match exactly.
                      return testkit::compactJWS(testkit::validAppImpressionHeader(),
                                                 testkit::validAppImpressionClaims(), 63);
                  },
                  false},
        TokenCase{"signature65",
                  [] {
                      return testkit::compactJWS(testkit::validAppImpressionHeader(),
                                                 testkit::validAppImpressionClaims(), 65);
                  },
                  false},
        TokenCase{"surroundingSpace", [] { return " " + testkit::validCompactJWS(); }, false},
        TokenCase{"63Bytes",
                  [] { return std::string(20, 'a') + "." + std::string(21, 'a') + "." + std::string(20, 'a'); }, false},
        TokenCase{"over16KiB", [] { return withClaim("padding", std::string(13'000, 'x')); }, false},
        TokenCase{"partOver8KiB", [] { return withClaim("padding", std::string(8'200, 'x')); }, false},
        TokenCase{"partJustUnder8KiB", [] { return withClaim("padding", std::string(7'800, 'x')); }, true},
        TokenCase{"headerNotAnObject", [] { return replacePiece(0, platform::base64UrlEncode(std::string("[1]"))); },
                  false},
        TokenCase{"algRS256",
                  [] {
                      // The key id stays valid, so the algorithm is the only reason for the
                      // refusal.
                      return withHeader(JsonObject{{"alg", "RS256"}, {"kid", testkit::kKeyId}});
                  },
                  false},
        TokenCase{"algMissing",
                  [] {
                      return withHeader(JsonObject{{"kid", testkit::kKeyId}});
                  },
                  false},
        TokenCase{"kidSkAdNetwork",
                  [] {
                      // The second accepted suffix; the network claim follows the key id, so the
                      // token passes.
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", "abc.skadnetwork"}});
                  },
                  true},
        TokenCase{"kidLettersOnly",
                  [] {
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", "abc.adattributionkit"}});
                  },
                  true},
        TokenCase{"kidUpperCase",
                  [] {
                      // The network claim gets the same capital letter, so the lowercase rule
                      // refuses this token and not the comparison of the two.
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", "Abc.adattributionkit"}});
                  },
                  false},
        TokenCase{"kidNoPrefix",
                  [] {
                      // The suffix matches, but nothing is left in front of it.
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", ".adattributionkit"}});
                  },
                  false},
        TokenCase{"kidUnderscore",
                  [] {
                      // An underscore belongs to the base64url alphabet but not to the characters
                      // of a key id.
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", "a_b.skadnetwork"}});
                  },
                  false},
        TokenCase{"kidOtherSuffix",
                  [] {
                      return withHeader(JsonObject{{"alg", "ES256"}, {"kid", "abc.example"}});
                  },
                  false},
        TokenCase{
            "kid129Bytes",
            [] {
                // 112 letters plus the 17 characters of the suffix make 129, one over the limit of
                // 128.
                return withHeader(JsonObject{{"alg", "ES256"}, {"kid", std::string(112, 'a') + ".adattributionkit"}});
            },
            false},
        TokenCase{"networkDiffersInCase",
                  [] { return withClaim("ad-network-identifier", "Network-1.adattributionkit"); }, false},
        TokenCase{"otherImpressionType", [] { return withClaim("impression-type", "web-impression"); }, false},
        TokenCase{"badImpressionId", [] { return withClaim("impression-identifier", "not-a-uuid"); }, false},
        TokenCase{"sourceAsText", [] { return withClaim("source-identifier", "12"); }, false},
        TokenCase{"sourceFraction", [] { return withClaim("source-identifier", 12.5); }, false},
        TokenCase{"sourceWholeFloat", [] { return withClaim("source-identifier", 12.0); }, true},
        TokenCase{"sourceBoolean", [] { return withClaim("source-identifier", true); }, false},
        TokenCase{"source10000", [] { return withClaim("source-identifier", 10000); }, false},
        TokenCase{"sourceMissing", [] { return withClaim("source-identifier", nullptr); }, false},
        TokenCase{"advertised0", [] { return withClaim("advertised-item-identifier", 0); }, false},
        TokenCase{"publisherNegative", [] { return withClaim("publisher-item-identifier", -1); }, false},
        TokenCase{"timestampADayOld", [] { return withClaim("timestamp", kNowMillis - 86'400'000); }, true},
        TokenCase{"timestampTooOld", [] { return withClaim("timestamp", kNowMillis - 86'400'001); }, false},
        TokenCase{"timestampTooNew", [] { return withClaim("timestamp", kNowMillis + 300'001); }, false},
        TokenCase{"reengagementFalse", [] { return withClaim("eligible-for-re-engagement", false); }, true},
        TokenCase{"reengagementText", [] { return withClaim("eligible-for-re-engagement", "true"); }, false},
        TokenCase{"reengagementMissing", [] { return withClaim("eligible-for-re-engagement", nullptr); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdAttributionKitRecordTest, RoundTripsAndNeverShowsTheToken) {
    // Must be alive before make and fromJson run, since both compare the token's timestamp with
    // it.
    ManualClockAt clock;
    const std::string token = testkit::validCompactJWS();
    const auto made = QORAdAttributionKitImpression::make(token);
    // An assertion rather than an expectation, because the lines below dereference the result.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->compactJWS(), token);
    EXPECT_EQ(made->toJson(), JsonValue(JsonObject{{"compactJWS", token}}));
    EXPECT_EQ(QORAdAttributionKitImpression::fromJson(made->toJson()).value(), *made);
    EXPECT_EQ(made->description(), "QORAdAttributionKitImpression(compactJWS: <redacted>)");
    EXPECT_EQ(made->debugDescription(), made->description());

    // A wrong key and, further down, a number in place of text both fail while the record is
    // decoded. The token check is never reached, so the error holds a JsonDecodingError.
    const auto missing = QORAdAttributionKitImpression::fromJson(JsonObject{{"jws", token}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<JsonDecodingError>(missing.error()));
    EXPECT_TRUE(std::holds_alternative<JsonDecodingError>(
        QORAdAttributionKitImpression::fromJson(JsonObject{{"compactJWS", 5}}).error()));
}

}  // namespace
}  // namespace qor
