/*
 * Tests how an ad answer is checked and decoded, from the header and body helpers up to whole
 * calls of handle(). The helper tests pin which headers mean gzip, which bytes pass for JSON and
 * how a body is printed for the log. The later tests build a request and a response in memory and
 * read the resulting error's code, operation and debug text, which shows which check stopped the
 * answer. No network is involved.
 */
#include "qor/response/AdResponseHandling.h"

#include <gtest/gtest.h>

#include "qor/network/GzipCodec.h"

namespace qor {
namespace {

using platform::toBytes;

struct EncodingCase {
    platform::HttpHeaders headers;
    bool gzip;
};

class GzipContentEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(GzipContentEncodingTest, MatchesTheGzipTokenOnly) {
    EXPECT_EQ(AdResponseHandling::isGzipContentEncoding(GetParam().headers), GetParam().gzip);
}

// The header's value is split at commas, trimmed of blanks, tabs and line ends, and compared
// without regard to case. A token must match as a whole, so "x-gzip" and "gzipped" do not count.
INSTANTIATE_TEST_SUITE_P(
    Headers, GzipContentEncodingTest,
    ::testing::Values(
        EncodingCase{{{"Content-Encoding", "gzip"}}, true}, EncodingCase{{{"content-encoding", "GZIP, br"}}, true},
        EncodingCase{{{"CONTENT-ENCODING", " br ,\tgzip\n"}}, true},
        EncodingCase{{{"Content-Encoding", "x-gzip"}}, false}, EncodingCase{{{"Content-Encoding", "gzipped"}}, false},
        EncodingCase{{{"Content-Encoding", ",,"}}, false}, EncodingCase{{{"Content-Type", "gzip"}}, false},
        EncodingCase{{}, false}, EncodingCase{{{"Content-Encoding", "br"}, {"content-encoding", "gzip"}}, true},
        // The later of two spellings of the name is the answer's field.
        EncodingCase{{{"Content-Encoding", "gzip"}, {"content-encoding", "br"}}, false},
        EncodingCase{{{"Content-Encoding", ""}}, false}));

TEST(AdResponseHandlingTest, PayloadLooksLikeJSONNeedsABracketAndAWholeParse) {
    EXPECT_TRUE(AdResponseHandling::payloadLooksLikeJSON(toBytes("  \n{\"a\":1}")));
    EXPECT_TRUE(AdResponseHandling::payloadLooksLikeJSON(toBytes("\t[1,2]\r\n")));
    EXPECT_FALSE(AdResponseHandling::payloadLooksLikeJSON(toBytes("   ")));
    // A quoted text is valid JSON, but it does not start with an object or array bracket and is
    // therefore turned down.
    EXPECT_FALSE(AdResponseHandling::payloadLooksLikeJSON(toBytes("\"text\"")));
    EXPECT_FALSE(AdResponseHandling::payloadLooksLikeJSON(toBytes("{\"a\":")));
    // Compressed bytes begin with the gzip signature rather than a bracket, even though they hold
    // "{}".
    EXPECT_FALSE(AdResponseHandling::payloadLooksLikeJSON(*GzipCodec::compress(toBytes("{}"))));
}

TEST(AdResponseHandlingTest, JsonStringForLogPrintsOneLine) {
    // The expected text is the indented form with its line breaks taken out. The indentation
    // stays, which is why two spaces precede "a" and four precede the 1, and the slash is written
    // escaped.
    EXPECT_EQ(AdResponseHandling::jsonStringForLog(toBytes(R"({"a":"x/y","b":[1]})")),
              R"({  "a" : "x\/y",  "b" : [    1  ]})");
    // Text that is not a JSON object or array comes back unchanged, so its own line break
    // survives.
    EXPECT_EQ(AdResponseHandling::jsonStringForLog(toBytes("plain\ntext")), "plain\ntext");
    EXPECT_EQ(AdResponseHandling::jsonStringForLog(toBytes("42")), "42");
    // These two bytes are not valid UTF-8, so there is no text to log.
    EXPECT_EQ(AdResponseHandling::jsonStringForLog(platform::Bytes{0xff, 0xfe}), std::nullopt);
}

AdLoadRequest styledRequest(QORSDKDisplayStyle style) {
    AdLoadRequest request("m1", 1, "imp", "", 0, 0, 0, std::nullopt, 0, "", QORAdRenderMode::sdkTemplate);
    request.displayStyle = style;
    return request;
}

// Without headers the body is not taken for gzip, so handle() reads these bytes directly.
HTTPResponse ok(const std::string& body) {
    return HTTPResponse{.statusCode = 200, .data = toBytes(body), .duration = 0.01, .headers = {}};
}

TEST(AdResponseHandlingTest, ChecksRunInOrderAndTheStyleTravelsWithTheResult) {
    const AdLoadRequest doubleImage = styledRequest(QORSDKDisplayStyle::doubleImage);
    AdResponseHandling::Input input;
    // The input holds a plain pointer, so the request must outlive the calls made with it.
    input.request = &doubleImage;

    // A bid that cannot fill the style fails even when the answer says no fill.
    const auto refused = AdResponseHandling::handle(
        ok(R"({"nbr":2,"seatbid":[{"bid":[{"images":["https://a.example/1.jpg"]}]}]})"), input);
    ASSERT_FALSE(refused.has_value());
    const auto& error = std::get<QORError>(refused.error());
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    // This operation name sets a style failure apart from the other invalidResponseFormat errors,
    // which carry the load operation.
    EXPECT_EQ(error.context.operation, "displayStyleMaterial");
    EXPECT_EQ(error.debugDescription, "Display style requires distinct static images in one ad");

    // The same answer under the default style is a no-fill result carrying that style.
    const AdLoadRequest plain = styledRequest(QORSDKDisplayStyle::defaultStyle);
    input.request = &plain;
    const auto noFill = AdResponseHandling::handle(
        ok(R"({"nbr":2,"seatbid":[{"bid":[{"images":["https://a.example/1.jpg"]}]}]})"), input);
    ASSERT_TRUE(noFill.has_value());
    EXPECT_TRUE(noFill->isNoFill());
    EXPECT_EQ(noFill->resolvedDisplayStyle, QORSDKDisplayStyle::defaultStyle);

    // The nearest codes on either side of the accepted range 200 to 299.
    for (int code : {199, 300}) {
        const auto outside = AdResponseHandling::handle(
            HTTPResponse{.statusCode = code, .data = toBytes("{}"), .duration = 0, .headers = {}}, input);
        ASSERT_FALSE(outside.has_value()) << code;
        EXPECT_EQ(std::get<QORError>(outside.error()).code, QORErrorCode::invalidHTTPStatus) << code;
    }

    // A non-2xx answer with an empty body is a status error, not an empty-body error.
    const auto status =
        AdResponseHandling::handle(HTTPResponse{.statusCode = 404, .data = {}, .duration = 0, .headers = {}}, input);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(std::get<QORError>(status.error()).code, QORErrorCode::invalidHTTPStatus);
    EXPECT_EQ(std::get<QORError>(status.error()).context.statusCode, 404);
    // An empty body gives an empty excerpt, with no placeholder text.
    EXPECT_EQ(std::get<QORError>(status.error()).debugDescription, "");
}

TEST(AdResponseHandlingTest, TheVerboseBodySuffixIsCutAt800Characters) {
    const AdLoadRequest plain = styledRequest(QORSDKDisplayStyle::defaultStyle);
    AdResponseHandling::Input input;
    input.request = &plain;
    input.verbose = true;
    // Far longer than the cut, so the rendered body is sure to reach it. Being plain ASCII, 800
    // characters are also 800 bytes, which lets the size be compared below.
    const std::string longId(2000, 'x');
    const auto failed = AdResponseHandling::handle(ok(R"({"id":")" + longId + R"("})"), input);
    ASSERT_FALSE(failed.has_value());
    const std::string debug = std::get<QORError>(failed.error()).debugDescription;
    ASSERT_EQ(debug.rfind("seatbid is nil body=", 0), 0u) << debug;
    EXPECT_EQ(debug.size(), std::string("seatbid is nil body=").size() + 800);

    // The body is quoted only for verbose input, so the same kind of failure now carries the bare
    // reason.
    input.verbose = false;
    const auto quiet = AdResponseHandling::handle(ok(R"({"id":"x"})"), input);
    EXPECT_EQ(std::get<QORError>(quiet.error()).debugDescription, "seatbid is nil");
}

}  // namespace
}  // namespace qor
