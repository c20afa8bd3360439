/*
 * Tests link parsing by a table of whole results, then the debug text, then opening and reporting.
 * The handler tests use the real system opener over the shared `URLOpenService`, whose answers are
 * set per scheme, and a report service that records its calls. `handle` starts the task and runs
 * the main loop until it finishes, because the opener needs the main thread while the task is on a
 * worker. The URL service and the once-per-ad record are shared between tests, so the fixture
 * resets both before and after each one.
 */
#include "qor/display/QORTaobaoLinkParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/StatisticsHelper.h"
#include "testing/RecordingReportService.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::URLOpenService;
using Params = std::map<std::string, std::string>;

// Every byte but the unreserved ones escaped, as a page address is put into a link's query.
std::string encodedTimes(std::string text, int times) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Each pass also escapes the percent signs of the pass before: ":" becomes "%3A", then
    // "%253A", then "%25253A".
    for (int i = 0; i < times; ++i) {
        std::string out;
        // Unsigned because `isalnum` is undefined for negative values, and a negative byte shifted
        // right would index outside `kHex`.
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                // The high half of the byte comes first: ":" is 0x3A and gives "3", then "A".
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        text = std::move(out);
    }
    return text;
}

// Its `id` clashes with the link's own `id` in one row, while `from` is always new. Unescaped, its
// "&" would end the "h5Url" value and turn `from` into a parameter of the link.
const std::string kPage = "https://m.shop.example/item?id=7&from=ad";

// A link and every field of the result it must give. The rows fill the members by position, so
// their order matters.
struct TaobaoCase {
    const char* name;
    // No value stands for an absent link, which is a different case from a blank one.
    std::optional<std::string> input;
    bool success;
    std::optional<std::string> error;
    std::string original;
    std::optional<std::string> target;
    bool inApp;
    Params parameters;
};

// Makes a failing row show its name instead of its bytes.
void PrintTo(const TaobaoCase& c, std::ostream* os) { *os << c.name; }

class TaobaoParseTest : public ::testing::TestWithParam<TaobaoCase> {};

TEST_P(TaobaoParseTest, GivesTheResultOfTheTable) {
    const TaobaoCase& c = GetParam();
    // The view points into the test's parameter, which lives until the test is over.
    const auto input = c.input ? std::optional<std::string_view>(*c.input) : std::nullopt;
    const QORTaobaoLinkParseResult result = QORTaobaoLinkParser::parseLink(input);
    EXPECT_EQ(result.isSuccess, c.success);
    EXPECT_EQ(result.errorMessage, c.error);
    EXPECT_EQ(result.originalUrl, c.original);
    // Compared for failed rows as well, where the target must be absent and not merely empty.
    EXPECT_EQ(result.targetUrl, c.target);
    EXPECT_EQ(result.shouldOpenInApp, c.inApp);
    EXPECT_EQ(result.parameters, c.parameters);
}

// Four levels are the most that come out plain: one decoding by the URL components and three more
// by the parser. These strings use `kPage`, so they must stay below it, since such constants are
// initialised from top to bottom.
const std::string kFourTimes = "tbopen://m.tb.cn/h?h5Url=" + encodedTimes(kPage, 4);
const std::string kFiveTimes = "tbopen://m.tb.cn/h?h5Url=" + encodedTimes(kPage, 5);

// A blank link is given back untrimmed, while the other failures give the trimmed text. "flag" has
// no value and so yields no parameter. A repeated name keeps its last value on the link (a=1&a=2
// gives 2) but its first on the page (k=1&k=2 gives 1). In the last row "%25zz" becomes "%zz",
// which can't be decoded further; decoding stops there, and since the address is not a valid URL
// the link stays the target. A page with a capital "HTTPS" also stays in the app.
INSTANTIATE_TEST_SUITE_P(
    Links, TaobaoParseTest,
    ::testing::Values(
        TaobaoCase{"absent", std::nullopt, false, "URL为空", "", std::nullopt, true, {}},
        TaobaoCase{"blank", " \n ", false, "URL为空", " \n ", std::nullopt, true, {}},
        TaobaoCase{"webLink",
                   "https://shop.example/",
                   false,
                   "不是有效的淘宝唤醒链接",
                   "https://shop.example/",
                   std::nullopt,
                   true,
                   {}},
        TaobaoCase{"schemeWithoutSlashes",
                   "tbopen:m.tb.cn/x",
                   false,
                   "不是有效的淘宝唤醒链接",
                   "tbopen:m.tb.cn/x",
                   std::nullopt,
                   true,
                   {}},
        TaobaoCase{"unparsable",
                   " tbopen://m.tb.cn/a b ",
                   false,
                   "URI解析失败",
                   "tbopen://m.tb.cn/a b",
                   std::nullopt,
                   true,
                   {}},
        TaobaoCase{"capitalsAndSpaces", "  TBOPEN://m.tb.cn/x?id=1&flag\n", true, std::nullopt,
                   "TBOPEN://m.tb.cn/x?id=1&flag", "TBOPEN://m.tb.cn/x?id=1&flag", true, Params{{"id", "1"}}},
        TaobaoCase{"repeatedNameKeepsTheLast", "tbopen://x?a=1&a=2", true, std::nullopt, "tbopen://x?a=1&a=2",
                   "tbopen://x?a=1&a=2", true, Params{{"a", "2"}}},
        TaobaoCase{"webPageIsTheTarget", "tbopen://m.tb.cn/h?id=9&h5Url=" + encodedTimes(kPage, 1), true, std::nullopt,
                   "tbopen://m.tb.cn/h?id=9&h5Url=" + encodedTimes(kPage, 1), kPage, false,
                   // The link's own id wins over the page's; the page adds its new name.
                   Params{{"id", "9"}, {"from", "ad"}, {"h5Url", kPage}}},
        TaobaoCase{"fourEncodingsComeOutPlain", kFourTimes, true, std::nullopt, kFourTimes, kPage, false,
                   Params{{"id", "7"}, {"from", "ad"}, {"h5Url", kPage}}},
        TaobaoCase{"fiveEncodingsKeepOneLevel", kFiveTimes, true, std::nullopt, kFiveTimes, kFiveTimes, true,
                   Params{{"h5Url", encodedTimes(kPage, 1)}}},
        TaobaoCase{"pageFirstOccurrenceWins", "tbopen://x?h5Url=" + encodedTimes("https://p.example/?k=1&k=2", 1), true,
                   std::nullopt, "tbopen://x?h5Url=" + encodedTimes("https://p.example/?k=1&k=2", 1),
                   "https://p.example/?k=1&k=2", false, Params{{"k", "1"}, {"h5Url", "https://p.example/?k=1&k=2"}}},
        TaobaoCase{"capitalWebSchemeStaysInApp", "tbopen://x?h5Url=HTTPS%3A%2F%2Fp.example%2F", true, std::nullopt,
                   "tbopen://x?h5Url=HTTPS%3A%2F%2Fp.example%2F", "tbopen://x?h5Url=HTTPS%3A%2F%2Fp.example%2F", true,
                   Params{{"h5Url", "HTTPS://p.example/"}}},
        TaobaoCase{"appPageStaysInApp", "tbopen://x?h5Url=weixin%3A%2F%2Fdl", true, std::nullopt,
                   "tbopen://x?h5Url=weixin%3A%2F%2Fdl", "tbopen://x?h5Url=weixin%3A%2F%2Fdl", true,
                   Params{{"h5Url", "weixin://dl"}}},
        TaobaoCase{"brokenEscapeStopsDecoding", "tbopen://x?h5Url=https%3A%2F%2Fp.example%2F%25zz", true, std::nullopt,
                   "tbopen://x?h5Url=https%3A%2F%2Fp.example%2F%25zz",
                   "tbopen://x?h5Url=https%3A%2F%2Fp.example%2F%25zz", true,
                   Params{{"h5Url", "https://p.example/%zz"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaobaoLinkTest, RecognisesOnlyTheWakeUpScheme) {
    EXPECT_TRUE(QORTaobaoLinkParser::isTaobaoLink(" TbOpen://x"));
    // Nine characters, as long as the scheme prefix itself, so it is refused for its missing slash
    // and not for its length.
    EXPECT_FALSE(QORTaobaoLinkParser::isTaobaoLink("tbopen:/x"));
    EXPECT_FALSE(QORTaobaoLinkParser::isTaobaoLink("  "));
    EXPECT_FALSE(QORTaobaoLinkParser::isTaobaoLink(std::nullopt));
}

TEST(TaobaoLinkTest, DebugInfoListsParametersInOrder) {
    QORTaobaoLinkParseResult result;
    result.isSuccess = true;
    result.originalUrl = "tbopen://x?b=2&a=1";
    result.targetUrl = "tbopen://x?b=2&a=1";
    // Given as b then a, but the map sorts by name, so the text lists a first whatever the order
    // in the link.
    result.parameters = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(QORTaobaoLinkParser::getDebugInfo(result),
              "TaobaoLinkParser Debug Info:\nSuccess: true\nError: \nOriginal: tbopen://x?b=2&a=1\n"
              "Target: tbopen://x?b=2&a=1\nOpenInApp: true\nParameters (2):\n  a = 1\n  b = 2");
    // A failed parse prints its absent target as empty text and lists no parameters.
    EXPECT_EQ(QORTaobaoLinkParser::getDebugInfo(QORTaobaoLinkParser::parseLink(std::nullopt)),
              "TaobaoLinkParser Debug Info:\nSuccess: false\nError: URL为空\nOriginal: \nTarget: \nOpenInApp: true\n"
              "Parameters (0):");
    EXPECT_EQ(QORTaobaoLinkParser::getDebugInfo(std::nullopt), "ParseResult is null");
}

class TaobaoHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLOpenService::shared().reset();
        // Without this, an ad id already reported by another test would count as done and its
        // report would be missing.
        StatisticsHelper::resetReport();
    }
    void TearDown() override {
        // Runs what is still posted to the main loop before the resets, so that late work can't
        // leave traces in the next test.
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
        StatisticsHelper::resetReport();
    }

    // Runs the handler as a host would, keeping the main thread free for the system opener.
    bool handle(const std::optional<QORTaobaoLinkParseResult>& result, const std::optional<JsonObject>& data,
                bool withReportService = true) {
        auto task = QORTaobaoLinkParser::handleTaobaoLink(result, data, withReportService ? reports : nullptr,
                                                          context(), opener);
        // Just waiting for the task here would deadlock: the opener waits for the main thread to
        // answer `canOpen`, and this is the main thread.
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }));
        return task.value();
    }
    // The same values on every call, so a test can compare the context that reached the report
    // service.
    static QORTrackingContext context() { return QORTrackingContext{.requestId = "r1", .traceId = "t1"}; }
    std::vector<std::string> opened() const {
        std::vector<std::string> urls;
        for (const auto& request : URLOpenService::shared().requests()) {
            // The handler also asks whether a URL can be opened; only the requests to open it are
            // wanted here.
            if (request.kind == URLOpenService::RequestKind::open) urls.push_back(request.url);
        }
        return urls;
    }

    std::shared_ptr<testkit::RecordingReportService> reports = std::make_shared<testkit::RecordingReportService>();
    // The real opener, so the hop from the worker to the main thread is tested as well.
    std::shared_ptr<QORURLOpener> opener = std::make_shared<QORSystemURLOpener>();
};

TEST_F(TaobaoHandleTest, OpensTheTargetAndReportsSuccessOncePerAd) {
    URLOpenService::shared().setAnswerForScheme("tbopen", URLOpenService::Answer::opens());
    // The spaces around the address are deliberate: the report service must receive it trimmed.
    const JsonObject data{{"id", "ad-1"}, {"deeplinkSucc", JsonArray{" https://t.example/ok "}}};
    const auto parsed = QORTaobaoLinkParser::parseLink("tbopen://m.tb.cn/x");
    EXPECT_TRUE(handle(parsed, data));
    // The link is opened again although the ad's success is already reported; the once-per-ad rule
    // limits reports, not openings.
    EXPECT_TRUE(handle(parsed, data));
    EXPECT_EQ(opened(), (std::vector<std::string>{"tbopen://m.tb.cn/x", "tbopen://m.tb.cn/x"}));
    const auto calls = reports->calls();
    ASSERT_EQ(calls.size(), 1u) << "the second success of the same ad is not reported";
    EXPECT_EQ(calls[0].event, QORTrackingEvent::deepSuccess);
    EXPECT_EQ(calls[0].group.deepSuccessTrackingUrls, (std::vector<std::string>{"https://t.example/ok"}));
    EXPECT_EQ(calls[0].context, context());
}

TEST_F(TaobaoHandleTest, AFailureGoesOnlyToTheFailureURLs) {
    const JsonObject successOnly{{"id", "ad-2"}, {"deeplinkSucc", JsonArray{"https://t.example/ok"}}};
    // The parse fails on the scheme, and with no "deeplinkFail" address in the data there is
    // nowhere to report it.
    EXPECT_FALSE(handle(QORTaobaoLinkParser::parseLink("https://not.taobao/"), successOnly));
    EXPECT_TRUE(reports->calls().empty()) << "a failure must never count as a success to the advertiser";

    // A new ad id keeps this part independent of the ad above.
    const JsonObject withFailure{{"id", "ad-3"},
                                 {"deeplinkSucc", JsonArray{"https://t.example/ok"}},
                                 {"deeplinkFail", JsonArray{"https://t.example/fail"}}};
    EXPECT_FALSE(handle(QORTaobaoLinkParser::parseLink("https://not.taobao/"), withFailure));
    // Repeated to show that failures too are reported once per ad.
    EXPECT_FALSE(handle(QORTaobaoLinkParser::parseLink("https://not.taobao/"), withFailure));
    const auto calls = reports->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].event, QORTrackingEvent::deepFail);
    EXPECT_EQ(calls[0].group.deepFailTrackingUrls, (std::vector<std::string>{"https://t.example/fail"}));
    // A failed parse has no target, so the URL service was never asked to open anything.
    EXPECT_TRUE(opened().empty());
}

TEST_F(TaobaoHandleTest, OpensWithoutReportingAndAnswersTheSystemsOutcome) {
    // The service accepts the URL but the opening fails, so the request is recorded and the task
    // still answers false.
    URLOpenService::shared().setAnswerForScheme("tbopen", URLOpenService::Answer::failsToOpen());
    const JsonObject data{{"id", "ad-4"}, {"deeplinkFail", JsonArray{"https://t.example/fail"}}};
    EXPECT_FALSE(handle(QORTaobaoLinkParser::parseLink("tbopen://m.tb.cn/x"), data, false));
    EXPECT_TRUE(
        handle(QORTaobaoLinkParser::parseLink("tbopen://m.tb.cn/h?h5Url=" + encodedTimes(kPage, 1)), data, false));
    EXPECT_EQ(opened(), (std::vector<std::string>{"tbopen://m.tb.cn/x", kPage}));
    EXPECT_TRUE(reports->calls().empty());

    // The opener that cannot open a URL is not asked to open it; the failure is reported.
    URLOpenService::shared().setAnswerForScheme("tbopen", URLOpenService::Answer::refuses());
    // The same ad as in the calls above. Those ran without a report service and so did not use up
    // its single failure report.
    EXPECT_FALSE(handle(QORTaobaoLinkParser::parseLink("tbopen://m.tb.cn/y"), data));
    // Still the two openings from before: a refused URL adds none.
    EXPECT_EQ(opened().size(), 2u);
    ASSERT_EQ(reports->calls().size(), 1u);
    EXPECT_EQ(reports->last().event, QORTrackingEvent::deepFail);
}

}  // namespace
}  // namespace qor
