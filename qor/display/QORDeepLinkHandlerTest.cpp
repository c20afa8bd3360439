/*
 * Drives the handler through the system opener against a shared URL service whose answers are set
 * per scheme, then compares three things: the result returned at once, the result the completion
 * hears and the URLs the service was asked to open. The main loop is drained before the later two
 * are read, because answers may still be queued there. A table covers the combinations of answers,
 * and single tests cover link rewriting, the landing rule, a missing completion, error details and
 * a worker thread. One last test swaps in an opener that reports nothing back.
 */
#include "qor/display/QORDeepLinkHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/util/LinkSafety.h"

namespace qor {
namespace {

using platform::URLOpenService;
using Answer = URLOpenService::Answer;
using R = QORActionResult;

// Its scheme matches the one the table test gives c.app to, while the landing page's https gets
// c.https, so each URL can be made to fail on its own.
const std::string kDeep = "app://item/1";
const std::string kLanding = "https://shop.example/item/1";

// Builds the expected failure with the handler's own error function. Empty text stands for an
// absent URL, so failedWith("", "") is also what a click gives when screening dropped its links.
// No request ids are set, in line with the std::nullopt context passed in the table test.
R failedWith(const std::string& deepLink, const std::string& fallback) {
    auto url = [](const std::string& text) { return text.empty() ? std::nullopt : platform::URL::parse(text); };
    return R::failed(QORDeepLinkHandler::makeOpenFailureError(url(deepLink), url(fallback), std::nullopt));
}

struct OpenCase {
    const char* name;
    std::string deepLink;
    std::string fallback;
    Answer app;    // the deep link's scheme
    Answer https;  // the landing page's
    // What open() returns, before any refusal by the system is known.
    R immediate;
    // What the completion hears; it differs from the immediate result when an open that was
    // announced then fails.
    R final;
    // In the order of the requests, so a retry shows up as a second entry.
    std::vector<std::string> opened;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class DeepLinkOpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
    // The service is one shared object, so answers and recorded requests would otherwise carry
    // over from an earlier test.
    void SetUp() override { URLOpenService::shared().reset(); }
    void TearDown() override {
        // Drains first, so that callbacks still queued run against this test's answers and not in
        // the next test, after the reset.
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }
};

std::vector<std::string> openedURLs() {
    std::vector<std::string> urls;
    for (const auto& request : URLOpenService::shared().requests()) {
        // Keeps the requests to open and skips those of another kind, so merely asking whether a
        // URL can be opened would not count as opening it.
        if (request.kind == URLOpenService::RequestKind::open) urls.push_back(request.url);
    }
    return urls;
}

// Follows one click from the call to its outcome. For deepLinkRefusedOnOpenFallsBack, open()
// returns deepLinkOpened; draining then delivers the refusal, the fallback is opened, and the
// completion hears deepLinkFailedFallbackOpened with both URLs recorded in turn.
TEST_P(DeepLinkOpenTest, AnswersAtOnceAndCompletesWithTheOutcome) {
    const OpenCase& c = GetParam();
    URLOpenService::shared().setAnswerForScheme("app", c.app);
    URLOpenService::shared().setAnswerForScheme("https", c.https);
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    // The lambda captures this vector by reference, so it must outlive the drain below, where the
    // completion may run.
    std::vector<R> heard;
    const R immediate = handler.open(c.deepLink, c.fallback, std::nullopt, [&](const R& r) { heard.push_back(r); });
    EXPECT_EQ(immediate, c.immediate) << immediate.description();
    platform::MainLoop::shared().drain();
    // The completion must come exactly once, also when a first refusal leads to a second open. The
    // ASSERT stops here on any other count, so heard[0] below is not read from an empty vector.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], c.final) << heard[0].description();
    EXPECT_EQ(openedURLs(), c.opened);
}

// The prefix adds eight characters to a run that already fills the limit, so the link is too long
// whatever kMaxDeepLinkLength is.
const std::string kLong = "app://x/" + std::string(kMaxDeepLinkLength, 'a');

// Two kinds of refusal are told apart: refuses() stops a URL at canOpen, so it is missing from the
// opened list, while failsToOpen() lets it be requested and then fails it. The "app" and "https"
// answers are set in each row, but "other" is not, so appLandingPageAfterRefusedDeepLink relies on
// the service refusing a scheme it has no answer for. Where screening drops a link, the row still
// says opens(), which shows that the handler and not the system held it back.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeepLinkOpenTest,
    ::testing::Values(
        OpenCase{"deepLinkOpens",
                 kDeep,
                 kLanding,
                 Answer::opens(),
                 Answer::opens(),
                 R::deepLinkOpened(kDeep),
                 R::deepLinkOpened(kDeep),
                 {kDeep}},
        OpenCase{"deepLinkRefusedOnOpenFallsBack",
                 kDeep,
                 kLanding,
                 Answer::failsToOpen(),
                 Answer::opens(),
                 R::deepLinkOpened(kDeep),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding),
                 {kDeep, kLanding}},
        OpenCase{"deepLinkRefusedOnOpenNoFallback",
                 kDeep,
                 kLanding,
                 Answer::failsToOpen(),
                 Answer::refuses(),
                 R::deepLinkOpened(kDeep),
                 failedWith(kDeep, kLanding),
                 {kDeep}},
        OpenCase{"bothRefusedOnOpen",
                 kDeep,
                 kLanding,
                 Answer::failsToOpen(),
                 Answer::failsToOpen(),
                 R::deepLinkOpened(kDeep),
                 failedWith(kDeep, kLanding),
                 {kDeep, kLanding}},
        OpenCase{"noAppForDeepLink",
                 kDeep,
                 kLanding,
                 Answer::refuses(),
                 Answer::opens(),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding),
                 {kLanding}},
        OpenCase{"noAppFallbackRefusedOnOpen",
                 kDeep,
                 kLanding,
                 Answer::refuses(),
                 Answer::failsToOpen(),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding),
                 failedWith(kDeep, kLanding),
                 {kLanding}},
        OpenCase{"nothingOpenable",
                 kDeep,
                 kLanding,
                 Answer::refuses(),
                 Answer::refuses(),
                 failedWith(kDeep, kLanding),
                 failedWith(kDeep, kLanding),
                 {}},
        OpenCase{"landingOnly",
                 "",
                 kLanding,
                 Answer::opens(),
                 Answer::opens(),
                 R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding),
                 {kLanding}},
        OpenCase{"bothEmpty", "", "", Answer::opens(), Answer::opens(), failedWith("", ""), failedWith("", ""), {}},
        OpenCase{"unparsableDeepLink",
                 "app://a b",
                 kLanding,
                 Answer::opens(),
                 Answer::opens(),
                 R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding),
                 {kLanding}},
        // Ad data never runs script, places calls or installs apps, whatever the system could open.
        OpenCase{"scriptDeepLink",
                 "javascript:alert(1)",
                 kLanding,
                 Answer::opens(),
                 Answer::opens(),
                 R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding),
                 {kLanding}},
        OpenCase{"callDeepLink",
                 "tel:10086",
                 "",
                 Answer::opens(),
                 Answer::opens(),
                 failedWith("", ""),
                 failedWith("", ""),
                 {}},
        OpenCase{"installDeepLink",
                 "itms-services://?action=download-manifest",
                 "",
                 Answer::opens(),
                 Answer::opens(),
                 failedWith("", ""),
                 failedWith("", ""),
                 {}},
        OpenCase{"overlongDeepLink",
                 kLong,
                 kLanding,
                 Answer::opens(),
                 Answer::opens(),
                 R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding),
                 {kLanding}},
        // Ad servers put app links in the landing slot too; they are tried like a deep link.
        OpenCase{"appLandingPage",
                 "",
                 "app://landing",
                 Answer::opens(),
                 Answer::opens(),
                 R::fallbackOpened("app://landing"),
                 R::fallbackOpened("app://landing"),
                 {"app://landing"}},
        OpenCase{"appLandingPageAfterRefusedDeepLink",
                 "other://item/1",
                 "app://landing",
                 Answer::opens(),
                 Answer::opens(),
                 R::deepLinkFailedFallbackOpened("other://item/1", "app://landing"),
                 R::deepLinkFailedFallbackOpened("other://item/1", "app://landing"),
                 {"app://landing"}},
        OpenCase{"appLandingPageRefusedOnOpen",
                 kDeep,
                 "app://landing",
                 Answer::failsToOpen(),
                 Answer::opens(),
                 R::deepLinkOpened(kDeep),
                 failedWith(kDeep, "app://landing"),
                 {kDeep, "app://landing"}},
        OpenCase{"overlongAppLandingPage",
                 "",
                 kLong,
                 Answer::opens(),
                 Answer::opens(),
                 failedWith("", ""),
                 failedWith("", ""),
                 {}},
        OpenCase{"landingWithoutHost",
                 "",
                 "https:///path",
                 Answer::opens(),
                 Answer::opens(),
                 failedWith("", ""),
                 failedWith("", ""),
                 {}},
        OpenCase{"fileLandingPage",
                 kDeep,
                 "file:///etc/passwd",
                 Answer::failsToOpen(),
                 Answer::opens(),
                 R::deepLinkOpened(kDeep),
                 failedWith(kDeep, ""),
                 {kDeep}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses the reset and drain of the base fixture. Its tests are plain TEST_F tests without a
// parameter, so they must not call GetParam().
class DeepLinkFallbackTest : public DeepLinkOpenTest {};

// Sets no answers, so it relies on the service opening https links after a reset.
TEST_F(DeepLinkFallbackTest, TaobaoAndMiniProgramLinksAreResolvedFirst) {
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    // The Taobao parser gets the link with its spaces and its capitals.
    const R taobao = handler.open("", "  TBOPEN://m.tb.cn/h?h5Url=https%3A%2F%2Fm.shop.example%2Fp%3Fid%3D7");
    EXPECT_EQ(taobao, R::fallbackOpened("https://m.shop.example/p?id=7"));
    // Mini-program links keep their address and lose only the outer white space, here a leading
    // space and a final line break.
    const R miniProgram = handler.open("", " https://uclink.example/go?action=wechat_mini_app&user_name=gh_1\n");
    EXPECT_EQ(miniProgram, R::fallbackOpened("https://uclink.example/go?action=wechat_mini_app&user_name=gh_1"));
    // Both clicks are drained together; the list below also checks that they were opened in the
    // order they were made.
    platform::MainLoop::shared().drain();
    EXPECT_EQ(openedURLs(),
              (std::vector<std::string>{"https://m.shop.example/p?id=7",
                                        "https://uclink.example/go?action=wechat_mini_app&user_name=gh_1"}));
}

// The landing slot takes what the deep-link slot takes: an app link is handed to the system as it is (a wake-up
// link without a page to show, a mini-program link), while links that run script, show local content, place
// calls or exceed the length limit, and web links without a host, are never opened.
TEST_F(DeepLinkFallbackTest, TheLandingSlotFollowsTheDeepLinkRule) {
    struct Case {
        std::string landing;
        std::optional<std::string> opened;  // the URL handed to the system; none when the click fails
    };
    // Some rows need a second look. The tbopen link with an ftp page has no page to show, so the
    // link itself is opened unchanged. The search word 手机 is sent percent-encoded, three UTF-8
    // bytes for each character. The upper-case JAVASCRIPT row shows that the scheme's case does
    // not matter, and "shop.example/p" fails because it has no scheme. The length limit holds for
    // https links as well as app links.
    const Case cases[] = {
        {"weixin://dl/business/?t=AbC123", "weixin://dl/business/?t=AbC123"},
        {"wxp://f2f0Yx1u9YzUBHnp", "wxp://f2f0Yx1u9YzUBHnp"},
        {" weixin://dl/business/?t=1\n", "weixin://dl/business/?t=1"},
        {"tbopen://m.tb.cn/h.x?id=7", "tbopen://m.tb.cn/h.x?id=7"},
        {"tbopen://m.tb.cn/h?h5Url=ftp%3A%2F%2Fa.example", "tbopen://m.tb.cn/h?h5Url=ftp%3A%2F%2Fa.example"},
        {"itms-apps://apps.apple.com/app/id1", "itms-apps://apps.apple.com/app/id1"},
        {"https://shop.example/p", "https://shop.example/p"},
        {"https://shop.example/s?kw=手机", "https://shop.example/s?kw=%E6%89%8B%E6%9C%BA"},
        {"javascript:alert(1)", std::nullopt},
        {"JAVASCRIPT:alert(1)", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"about:blank", std::nullopt},
        {"blob:https://a.example/1", std::nullopt},
        {"vbscript:x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"tel:10086", std::nullopt},
        {"sms:10086", std::nullopt},
        {"mailto:a@b.example", std::nullopt},
        {"itms-services://?action=download-manifest&url=https://a.example/m.plist", std::nullopt},
        {"weixin://dl/business/?t=" + std::string(kMaxDeepLinkLength, 'a'), std::nullopt},
        {"https://shop.example/p?q=" + std::string(kMaxDeepLinkLength, 'a'), std::nullopt},
        {"https:///no-host", std::nullopt},
        {"shop.example/p", std::nullopt},
    };
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    for (const Case& c : cases) {
        // Resets for each row, so openedURLs() holds only what this row opened.
        URLOpenService::shared().reset();
        // With every scheme answered by opens(), a link that is not opened can only have been
        // stopped by the handler's screening.
        URLOpenService::shared().setDefaultAnswer(Answer::opens());
        std::vector<R> heard;
        const R result = handler.open("", c.landing, std::nullopt, [&](const R& r) { heard.push_back(r); });
        platform::MainLoop::shared().drain();
        if (c.opened) {
            EXPECT_EQ(result, R::fallbackOpened(*c.opened)) << c.landing;
            // Comparing with a one-element vector checks two things at once: the completion came
            // once, and it agrees with the immediate result.
            EXPECT_EQ(heard, std::vector<R>{result}) << c.landing;
            EXPECT_EQ(openedURLs(), std::vector<std::string>{*c.opened}) << c.landing;
        } else {
            // Only the kind is compared, since the error text is covered by a test of its own.
            EXPECT_EQ(result.kind(), R::Kind::failed) << c.landing;
            EXPECT_TRUE(openedURLs().empty()) << c.landing;
        }
    }
}

// The fallback is opened from inside the deep link's callback, so this shows that the retry does
// not depend on anyone listening. The call itself still returns deepLinkOpened, and the recorded
// list is the only trace of the second attempt.
TEST_F(DeepLinkFallbackTest, WithoutACompletionBothURLsAreStillTried) {
    URLOpenService::shared().setAnswerForScheme("app", Answer::failsToOpen());
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    EXPECT_EQ(handler.open(kDeep, kLanding), R::deepLinkOpened(kDeep));
    platform::MainLoop::shared().drain();
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{kDeep, kLanding}));
}

TEST_F(DeepLinkFallbackTest, TheFailureNamesTheRequestAndBothURLs) {
    // Refusing at canOpen makes the click fail inside open(), without waiting for an answer from
    // the system.
    URLOpenService::shared().setDefaultAnswer(Answer::refuses());
    const auto context = QORRequestContext::make(QORErrorModule::sdk, "adAction");
    std::optional<R> heard;
    const R result =
        QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()).open(kDeep, "", context, [&](const R& r) {
            heard = r;
        });
    // Checked with no drain in between; a completion that was merely queued would not have been
    // heard yet.
    ASSERT_TRUE(heard) << "an immediate failure is delivered before open returns";
    EXPECT_EQ(*heard, result);
    const QORError& error = *result.error();
    EXPECT_EQ(error.code, QORErrorCode::invalidTrackingURL);
    EXPECT_EQ(error.userDescription, "追踪 URL 无效");
    // The missing fallback leaves its label with nothing after it, while the deep link is named
    // although it was not opened.
    EXPECT_EQ(error.debugDescription, "deepLink=" + kDeep + ", fallback=");
    // Compares the whole context, so a field filled in by mistake, such as a status code, fails as
    // well. The module and operation are the error's own: the request was made for "adAction", the
    // error says "openAdAction".
    EXPECT_EQ(error.context, (QORErrorContext{.module = QORErrorModule::sdk,
                                              .operation = "openAdAction",
                                              .statusCode = std::nullopt,
                                              .requestId = context.requestId,
                                              .traceId = context.traceId,
                                              .underlyingErrorDescription = std::nullopt}));
    EXPECT_EQ(error.errorDomain, QORErrorDomain::click);
    EXPECT_EQ(error.errorStage, QORErrorStage::click);
}

// Clicks may come from any thread, yet the completion has to arrive on the main thread, which this
// test plays by running the loop itself.
TEST_F(DeepLinkFallbackTest, FromAWorkerThreadTheSystemIsAskedOnTheMainThread) {
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    std::optional<R> immediate;
    // Becomes true only if the completion runs on the main thread, so a completion on the worker
    // would leave the wait below unfulfilled.
    bool completedOnMain = false;
    std::thread worker([&] {
        immediate = handler.open("", kLanding, std::nullopt,
                                 [&](const R&) { completedOnMain = platform::MainLoop::isMainThread(); });
    });
    // Has to come before the join: open() on the worker needs the system's answer, which is given
    // on the main thread, so joining first could leave both threads waiting for each other.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return completedOnMain; }));
    worker.join();
    // Read only after the join, when the worker has finished writing it.
    EXPECT_EQ(immediate, R::fallbackOpened(kLanding));
}

// An opener of the older kind: it can say whether it opens, and opens, nothing more.
class FireAndForgetOpener final : public QORURLOpener {
public:
    using QORURLOpener::open;
    std::vector<std::string> opened;
    // Accepts whatever passed screening, so the handler takes the deep link path.
    bool canOpen(const platform::URL&) override { return true; }
    // Overrides only the form without a callback. The handler calls the form with one, which is
    // inherited from QORURLOpener and, as the test below shows, ends up here and reports success.
    void open(const platform::URL& url) override { opened.push_back(url.absoluteString()); }
};

// The completion has already run when open() returns, so no main loop is needed. As success is
// reported for the deep link, the landing page is not tried and the list holds one URL.
TEST(DeepLinkOpenerTest, AnOpenerWithoutAnswersCompletesWithSuccessAtOnce) {
    auto opener = std::make_shared<FireAndForgetOpener>();
    std::optional<R> heard;
    const R result = QORDeepLinkHandler(opener).open(kDeep, kLanding, std::nullopt, [&](const R& r) { heard = r; });
    EXPECT_EQ(result, R::deepLinkOpened(kDeep));
    EXPECT_EQ(heard, result);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{kDeep}));
}

}  // namespace
}  // namespace qor
