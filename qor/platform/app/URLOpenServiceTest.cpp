/*
 * Scripts the shared URL service and checks its answers, its request log and the moment
 * completions run; a last test covers the operating system version checks. Completions arrive
 * through the main loop, so results are read after a drain. The service is shared by the process,
 * so teardown clears scripts and records for the next test.
 */
#include "qor/platform/app/URLOpenService.h"

#include <gtest/gtest.h>

#include "qor/platform/app/Availability.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor::platform {
namespace {

// The parse result is dereferenced unchecked, so pass text that is known to parse.
URL url(const char* text) { return *URL::parse(text); }

class URLOpenServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Drains first because reset does not take back completions already queued on the main
        // loop.
        MainLoop::shared().drain();
        service_.reset();
    }
    URLOpenService& service_ = URLOpenService::shared();
};

TEST_F(URLOpenServiceTest, ByDefaultOnlyWebAddressesOpen) {
    EXPECT_TRUE(service_.canOpen(url("https://a.example/landing")));
    EXPECT_TRUE(service_.canOpen(url("HTTP://a.example")));
    EXPECT_FALSE(service_.canOpen(url("tbopen://m.taobao.com/x")));
    // Without a scheme nothing matches http or https, so the built-in default refuses.
    EXPECT_FALSE(service_.canOpen(url("relative/path")));
}

TEST_F(URLOpenServiceTest, ScriptedAnswersPerUrlBeatPerSchemeBeatTheDefault) {
    // The service lower-cases the scheme when storing it, so this script matches the tbopen URLs
    // below.
    service_.setAnswerForScheme("TBOPEN", URLOpenService::Answer::opens());
    service_.setAnswerForURL("tbopen://m.taobao.com/blocked", URLOpenService::Answer::refuses());
    // This answer says yes to canOpen and no to the open itself, which is why the weixin URL gives
    // true below but false among the outcomes.
    service_.setDefaultAnswer(URLOpenService::Answer::failsToOpen());

    EXPECT_TRUE(service_.canOpen(url("tbopen://m.taobao.com/x")));
    EXPECT_FALSE(service_.canOpen(url("tbopen://m.taobao.com/blocked")));
    EXPECT_TRUE(service_.canOpen(url("weixin://dl/business")));  // the default now

    std::vector<std::pair<std::string, bool>> outcomes;
    for (const char* text : {"tbopen://m.taobao.com/x", "tbopen://m.taobao.com/blocked", "weixin://dl/business"}) {
        // `text` is captured by value because the loop has moved on by the time the completions
        // run.
        service_.open(url(text), [&, text](bool ok) {
            EXPECT_TRUE(MainLoop::isMainThread());
            outcomes.emplace_back(text, ok);
        });
    }
    EXPECT_TRUE(outcomes.empty()) << "the system answers later, on the main thread";
    MainLoop::shared().drain();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"tbopen://m.taobao.com/x", true},
        {"tbopen://m.taobao.com/blocked", false},
        {"weixin://dl/business", false},
    };
    EXPECT_EQ(outcomes, expected);

    using Kind = URLOpenService::RequestKind;
    const auto requests = service_.requests();
    // Three canOpen calls and three opens make six records, so index 3 is the first open.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0], (URLOpenService::Request{Kind::canOpen, "tbopen://m.taobao.com/x"}));
    EXPECT_EQ(requests[3], (URLOpenService::Request{Kind::open, "tbopen://m.taobao.com/x"}));
}

TEST_F(URLOpenServiceTest, PendingOpensWaitUntilTheTestAnswersThem) {
    service_.setAnswerForScheme("https", {true, URLOpenService::OpenOutcome::pending});
    // The optional separates "not answered yet" from an answer of false.
    std::optional<bool> outcome;
    service_.open(url("https://a.example"), [&](bool ok) { outcome = ok; });
    MainLoop::shared().drain();
    EXPECT_FALSE(outcome);
    EXPECT_EQ(service_.pendingOpenCount(), 1u);

    service_.completePendingOpens(true);
    EXPECT_EQ(service_.pendingOpenCount(), 0u);
    // completePendingOpens empties the pending list at once but just queues the completion, so the
    // outcome appears after this drain.
    MainLoop::shared().drain();
    EXPECT_EQ(outcome, true);

    service_.open(url("https://a.example"), nullptr);  // an open without completion is fine too
    service_.completePendingOpens(false);
    MainLoop::shared().drain();
}

TEST_F(URLOpenServiceTest, ResetForgetsScriptsRecordsAndPendingOpens) {
    service_.setAnswerForScheme("https", {true, URLOpenService::OpenOutcome::pending});
    service_.open(url("https://a.example"), [](bool) { ADD_FAILURE() << "dropped opens never answer"; });
    service_.reset();
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(service_.pendingOpenCount(), 0u);
    // The list is already empty, so this finds nothing to answer and the failing completion never
    // runs.
    service_.completePendingOpens(true);
    MainLoop::shared().drain();
}

TEST(Availability, AnswersFromTheReplaceableOperatingSystemVersion) {
    ScopedFact<OperatingSystem> system(OperatingSystem{"iOS", {17, 4, 0}, "Version 17.4"});
    EXPECT_TRUE(Availability::isAtLeast(17, 4));
    EXPECT_TRUE(Availability::isAtLeast(16, 1));
    // Omitted parts default to 0, so this asks for 18.0.0, while the next line asks for 17.4.1,
    // one patch above the 17.4.0 set here.
    EXPECT_FALSE(Availability::isAtLeast(18));
    EXPECT_FALSE(Availability::isAtLeast(17, 4, 1));
}

}  // namespace
}  // namespace qor::platform
