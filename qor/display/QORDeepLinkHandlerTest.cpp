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

const std::string kDeep = "app://item/1";
const std::string kLanding = "https://shop.example/item/1";

R failedWith(const std::string& deepLink, const std::string& fallback) {
    auto url = [](const std::string& text) {
        return text.empty() ? std::nullopt : platform::URL::parse(text);
    };
    return R::failed(QORDeepLinkHandler::makeOpenFailureError(url(deepLink), url(fallback), std::nullopt));
}

struct OpenCase {
    const char* name;
    std::string deepLink;
    std::string fallback;
    Answer app;    // the deep link's scheme
    Answer https;  // the landing page's
    R immediate;
    R final;
    std::vector<std::string> opened;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class DeepLinkOpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    void TearDown() override {
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }
};

std::vector<std::string> openedURLs() {
    std::vector<std::string> urls;
    for (const auto& request : URLOpenService::shared().requests()) {
        if (request.kind == URLOpenService::RequestKind::open) urls.push_back(request.url);
    }
    return urls;
}

TEST_P(DeepLinkOpenTest, AnswersAtOnceAndCompletesWithTheOutcome) {
    const OpenCase& c = GetParam();
    URLOpenService::shared().setAnswerForScheme("app", c.app);
    URLOpenService::shared().setAnswerForScheme("https", c.https);
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    std::vector<R> heard;
    const R immediate = handler.open(c.deepLink, c.fallback, std::nullopt, [&](const R& r) { heard.push_back(r); });
    EXPECT_EQ(immediate, c.immediate) << immediate.description();
    platform::MainLoop::shared().drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], c.final) << heard[0].description();
    EXPECT_EQ(openedURLs(), c.opened);
}

const std::string kLong = "app://x/" + std::string(kMaxDeepLinkLength, 'a');

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeepLinkOpenTest,
    ::testing::Values(
        OpenCase{"deepLinkOpens", kDeep, kLanding, Answer::opens(), Answer::opens(), R::deepLinkOpened(kDeep),
                 R::deepLinkOpened(kDeep), {kDeep}},
        OpenCase{"deepLinkRefusedOnOpenFallsBack", kDeep, kLanding, Answer::failsToOpen(), Answer::opens(),
                 R::deepLinkOpened(kDeep), R::deepLinkFailedFallbackOpened(kDeep, kLanding), {kDeep, kLanding}},
        OpenCase{"deepLinkRefusedOnOpenNoFallback", kDeep, kLanding, Answer::failsToOpen(), Answer::refuses(),
                 R::deepLinkOpened(kDeep), failedWith(kDeep, kLanding), {kDeep}},
        OpenCase{"bothRefusedOnOpen", kDeep, kLanding, Answer::failsToOpen(), Answer::failsToOpen(),
                 R::deepLinkOpened(kDeep), failedWith(kDeep, kLanding), {kDeep, kLanding}},
        OpenCase{"noAppForDeepLink", kDeep, kLanding, Answer::refuses(), Answer::opens(),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding), R::deepLinkFailedFallbackOpened(kDeep, kLanding),
                 {kLanding}},
        OpenCase{"noAppFallbackRefusedOnOpen", kDeep, kLanding, Answer::refuses(), Answer::failsToOpen(),
                 R::deepLinkFailedFallbackOpened(kDeep, kLanding), failedWith(kDeep, kLanding), {kLanding}},
        OpenCase{"nothingOpenable", kDeep, kLanding, Answer::refuses(), Answer::refuses(), failedWith(kDeep, kLanding),
                 failedWith(kDeep, kLanding), {}},
        OpenCase{"landingOnly", "", kLanding, Answer::opens(), Answer::opens(), R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding), {kLanding}},
        OpenCase{"bothEmpty", "", "", Answer::opens(), Answer::opens(), failedWith("", ""), failedWith("", ""), {}},
        OpenCase{"unparsableDeepLink", "app://a b", kLanding, Answer::opens(), Answer::opens(),
                 R::fallbackOpened(kLanding), R::fallbackOpened(kLanding), {kLanding}},
        // Ad data never runs script, places calls or installs apps, whatever the system could open.
        OpenCase{"scriptDeepLink", "javascript:alert(1)", kLanding, Answer::opens(), Answer::opens(),
                 R::fallbackOpened(kLanding), R::fallbackOpened(kLanding), {kLanding}},
        OpenCase{"callDeepLink", "tel:10086", "", Answer::opens(), Answer::opens(), failedWith("", ""),
                 failedWith("", ""), {}},
        OpenCase{"installDeepLink", "itms-services://?action=download-manifest", "", Answer::opens(),
                 Answer::opens(), failedWith("", ""), failedWith("", ""), {}},
        OpenCase{"overlongDeepLink", kLong, kLanding, Answer::opens(), Answer::opens(), R::fallbackOpened(kLanding),
                 R::fallbackOpened(kLanding), {kLanding}},
        OpenCase{"appLandingPage", "", "app://landing", Answer::opens(), Answer::opens(), failedWith("", ""),
                 failedWith("", ""), {}},
        OpenCase{"landingWithoutHost", "", "https:///path", Answer::opens(), Answer::opens(), failedWith("", ""),
                 failedWith("", ""), {}},
        OpenCase{"fileLandingPage", kDeep, "file:///etc/passwd", Answer::failsToOpen(), Answer::opens(),
                 R::deepLinkOpened(kDeep), failedWith(kDeep, ""), {kDeep}}),
    [](const auto& info) { return std::string(info.param.name); });

class DeepLinkFallbackTest : public DeepLinkOpenTest {};

TEST_F(DeepLinkFallbackTest, TaobaoAndMiniProgramLinksAreResolvedFirst) {
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    // The Taobao parser gets the link with its spaces and its capitals.
    const R taobao = handler.open("", "  TBOPEN://m.tb.cn/h?h5Url=https%3A%2F%2Fm.shop.example%2Fp%3Fid%3D7");
    EXPECT_EQ(taobao, R::fallbackOpened("https://m.shop.example/p?id=7"));
    const R miniProgram =
        handler.open("", " https://uclink.example/go?action=wechat_mini_app&user_name=gh_1\n");
    EXPECT_EQ(miniProgram, R::fallbackOpened("https://uclink.example/go?action=wechat_mini_app&user_name=gh_1"));
    // A wake-up link without a page to show is an app link, which the landing slot never opens.
    URLOpenService::shared().setAnswerForScheme("tbopen", Answer::opens());
    EXPECT_EQ(handler.open("", "tbopen://m.tb.cn/x").kind(), R::Kind::failed);
    EXPECT_EQ(handler.open("", "weixin://dl/business/?t=1").kind(), R::Kind::failed);
    platform::MainLoop::shared().drain();
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://m.shop.example/p?id=7",
                                                      "https://uclink.example/go?action=wechat_mini_app&user_name=gh_1"}));
}

TEST_F(DeepLinkFallbackTest, WithoutACompletionBothURLsAreStillTried) {
    URLOpenService::shared().setAnswerForScheme("app", Answer::failsToOpen());
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    EXPECT_EQ(handler.open(kDeep, kLanding), R::deepLinkOpened(kDeep));
    platform::MainLoop::shared().drain();
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{kDeep, kLanding}));
}

TEST_F(DeepLinkFallbackTest, TheFailureNamesTheRequestAndBothURLs) {
    URLOpenService::shared().setDefaultAnswer(Answer::refuses());
    const auto context = QORRequestContext::make(QORErrorModule::sdk, "adAction");
    std::optional<R> heard;
    const R result = QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>())
                         .open(kDeep, "", context, [&](const R& r) { heard = r; });
    ASSERT_TRUE(heard) << "an immediate failure is delivered before open returns";
    EXPECT_EQ(*heard, result);
    const QORError& error = *result.error();
    EXPECT_EQ(error.code, QORErrorCode::invalidTrackingURL);
    EXPECT_EQ(error.userDescription, "追踪 URL 无效");
    EXPECT_EQ(error.debugDescription, "deepLink=" + kDeep + ", fallback=");
    EXPECT_EQ(error.context, (QORErrorContext{QORErrorModule::sdk, "openAdAction", std::nullopt, context.requestId,
                                              context.traceId, std::nullopt}));
    EXPECT_EQ(error.errorDomain, QORErrorDomain::click);
    EXPECT_EQ(error.errorStage, QORErrorStage::click);
}

TEST_F(DeepLinkFallbackTest, FromAWorkerThreadTheSystemIsAskedOnTheMainThread) {
    const QORDeepLinkHandler handler(std::make_shared<QORSystemURLOpener>());
    std::optional<R> immediate;
    bool completedOnMain = false;
    std::thread worker([&] {
        immediate = handler.open("", kLanding, std::nullopt,
                                 [&](const R&) { completedOnMain = platform::MainLoop::isMainThread(); });
    });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return completedOnMain; }));
    worker.join();
    EXPECT_EQ(immediate, R::fallbackOpened(kLanding));
}

// An opener of the older kind: it can say whether it opens, and opens, nothing more.
class FireAndForgetOpener final : public QORURLOpener {
public:
    using QORURLOpener::open;
    std::vector<std::string> opened;
    bool canOpen(const platform::URL&) override { return true; }
    void open(const platform::URL& url) override { opened.push_back(url.absoluteString()); }
};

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
