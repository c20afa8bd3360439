#include "qor/platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/WebViewTestControls.h"
#include "testing/ConnectionCounter.h"
#include "testing/HostilePages.h"
#include "testing/ImageFixtures.h"
#include "testing/JsonValuePrinter.h"
#include "testing/LoopbackServer.h"
#include "testing/MainQueueWatch.h"
#include "testing/TestNetworkNamespace.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace qor::platform::web {
namespace {

using ui::Rect;

const URL baseURL = *URL::parse("https://creative.qor.invalid/");

// Answers every navigation question with `decide` (allow by default) and logs how each load ended.
class RecordingDelegate : public NavigationDelegate {
public:
    void decidePolicyFor(WebView&, const NavigationAction& action, PolicyDecisionHandler handler) override {
        actions.push_back(action);
        if (decide) {
            decide(action, handler);
        } else {
            handler(NavigationActionPolicy::allow);
        }
    }
    void didFinish(WebView&, const Navigation& navigation) override {
        events.push_back("finish " + std::to_string(navigation.id));
    }
    void didFail(WebView&, const Navigation& navigation, const WebError& error) override {
        events.push_back("fail " + std::to_string(navigation.id) + " " + std::string(toString(error.code)));
    }
    void didFailProvisionalNavigation(WebView&, const Navigation& navigation, const WebError& error) override {
        events.push_back("provisional " + std::to_string(navigation.id) + " " + std::string(toString(error.code)));
    }
    void webContentProcessDidTerminate(WebView&, const WebError& error) override {
        events.push_back("terminated " + std::string(toString(error.code)));
    }

    std::function<void(const NavigationAction&, PolicyDecisionHandler&)> decide;
    std::vector<NavigationAction> actions;
    std::vector<std::string> events;
};

class RecordingHandler : public ScriptMessageHandler {
public:
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        messages.push_back(message);
    }
    std::vector<ScriptMessage> messages;
};

// The configuration an ad's web view uses.
WebViewConfiguration adConfiguration() {
    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::nonPersistent;
    configuration.javaScriptCanOpenWindowsAutomatically = false;
    configuration.allowsInlineMediaPlayback = true;
    configuration.mediaTypesRequiringUserActionForPlayback = AudiovisualMediaTypes::all;
    return configuration;
}

class WebViewTest : public ::testing::Test {
public:
    void SetUp() override {
        MainLoop::shared().drain();
        web->setNavigationDelegate(delegate);
        web->setScriptErrorHandler([this](const WebError& error) { scriptErrors.push_back(error); });
        ASSERT_TRUE(web->userContentController().addScriptMessageHandler(handler, "bridge"));
    }
    void TearDown() override {
        web.reset();
        MainLoop::shared().drain();
    }

    void drain() { MainLoop::shared().drain(); }
    // Lets time pass the way a running app sees it: the main queue keeps up as the clock moves.
    void runFor(double seconds) {
        drain();
        constexpr std::int64_t step = 10'000'000;
        for (std::int64_t left = std::llround(seconds * 1e9); left > 0; left -= step) {
            clock->advanceNanos(std::min(step, left));
            drain();
        }
    }

    std::vector<std::string> postedTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : handler->messages)
            texts.push_back(m.body.asString().value_or("<" + m.body.write().value_or("") + ">"));
        return texts;
    }

    // A new web view with the same handlers, delegate and error log, its configuration changed by `change`.
    void remake(const std::function<void(WebViewConfiguration&)>& change) {
        WebViewConfiguration configuration = adConfiguration();
        configuration.userContentController = web->configuration().userContentController;
        change(configuration);
        web = ui::View::make<WebView>(Rect{0, 0, 320, 50}, configuration);
        web->setNavigationDelegate(delegate);
        web->setScriptErrorHandler([this](const WebError& error) { scriptErrors.push_back(error); });
    }
    void usePageResponseSeconds(double seconds) {
        remake([seconds](WebViewConfiguration& configuration) { configuration.pageResponseSeconds = seconds; });
    }
    // Pages of the test's own server on this machine.
    void allowLocalServerPages(int port) {
        remake([port](WebViewConfiguration& configuration) {
            configuration.privateNetworkAllowList = {"127.0.0.1:" + std::to_string(port)};
        });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scopedClock{clock};
    std::shared_ptr<WebView> web = ui::View::make<WebView>(Rect{0, 0, 320, 50}, adConfiguration());
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::vector<WebError> scriptErrors;
};

TEST_F(WebViewTest, PageScriptMessageReachesTheHandlerWithBodyAndFrameInfo) {
    web->loadHTMLString(
        "<html><head><script>"
        "webkit.messageHandlers.bridge.postMessage({width: 300, state: 'default'});"
        "</script></head><body></body></html>",
        baseURL);
    EXPECT_TRUE(handler->messages.empty());  // nothing happens before the main queue runs
    drain();
    ASSERT_EQ(handler->messages.size(), 1u);
    const ScriptMessage& message = handler->messages[0];
    EXPECT_EQ(message.name, "bridge");
    EXPECT_EQ(message.body, (JsonObject{{"width", 300}, {"state", "default"}}));
    EXPECT_TRUE(message.frameInfo.isMainFrame);
    EXPECT_EQ(message.frameInfo.requestURL, baseURL);
    EXPECT_EQ(message.frameInfo.securityOrigin, (SecurityOrigin{"https", "creative.qor.invalid", 0}));

    // A document without a base URL is about:blank, with an opaque origin.
    web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('blank')</script>", std::nullopt);
    drain();
    ASSERT_EQ(handler->messages.size(), 2u);
    EXPECT_EQ(handler->messages[1].frameInfo.requestURL, URL::parse("about:blank"));
    EXPECT_TRUE(handler->messages[1].frameInfo.securityOrigin.isOpaque());
    EXPECT_EQ(web->url(), URL::parse("about:blank"));
}

TEST_F(WebViewTest, EvaluatedScriptsSeeWhatEarlierOnesSet) {
    std::vector<std::expected<JsonValue, WebError>> results;
    const auto collect = [&](std::expected<JsonValue, WebError> result) { results.push_back(std::move(result)); };
    // Before any load, scripts run in an empty page.
    web->evaluateJavaScript("var counter = 40;");
    web->evaluateJavaScript("counter += 2", collect);
    drain();
    web->loadHTMLString("<script>var fromPage = 'page';</script>", baseURL);
    drain();
    web->evaluateJavaScript("window.seen = fromPage + ' and evaluated';");
    web->evaluateJavaScript("seen", collect);
    web->evaluateJavaScript("typeof counter", collect);  // a new document starts afresh
    web->evaluateJavaScript("notDefined()", collect);
    drain();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], JsonValue(42));
    EXPECT_EQ(results[1], JsonValue("page and evaluated"));
    EXPECT_EQ(results[2], JsonValue("undefined"));
    ASSERT_FALSE(results[3].has_value());
    EXPECT_EQ(results[3].error().code, WebError::Code::javaScriptExceptionOccurred);
    ASSERT_EQ(scriptErrors.size(), 1u);
    EXPECT_EQ(scriptErrors[0], results[3].error());
    EXPECT_EQ(
        WebViewTestControls(*web).evaluatedScripts(),
        (std::vector<std::string>{"var counter = 40;", "counter += 2", "window.seen = fromPage + ' and evaluated';",
                                  "seen", "typeof counter", "notDefined()"}));
}

TEST_F(WebViewTest, DidFinishFiresForEveryMainFrameLoadTheEmptyResetDocumentIncluded) {
    const auto first = web->loadHTMLString("<div>ad</div>", baseURL);
    drain();
    web->stopLoading();
    const auto reset = web->loadHTMLString("", baseURL);
    drain();
    const auto disposed = web->loadHTMLString("", std::nullopt);
    drain();
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"finish " + std::to_string(first.id), "finish " + std::to_string(reset.id),
                                        "finish " + std::to_string(disposed.id)}));
    // Each load asked first, as a main-frame navigation nobody tapped.
    ASSERT_EQ(delegate->actions.size(), 3u);
    EXPECT_EQ(delegate->actions[1].requestURL, baseURL);
    EXPECT_EQ(delegate->actions[2].requestURL, URL::parse("about:blank"));
    for (const auto& action : delegate->actions) {
        EXPECT_TRUE(action.isMainFrame());
        EXPECT_FALSE(action.isUserInitiated);
        EXPECT_EQ(action.navigationType, NavigationType::other);
    }
    EXPECT_EQ(WebViewTestControls(*web).loadedDocuments(),
              (std::vector<WebViewTestControls::LoadedDocument>{
                  {"<div>ad</div>", baseURL}, {"", baseURL}, {"", std::nullopt}}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, EveryLoadEndsExactlyOnce) {
    struct Case {
        const char* name;
        std::function<void(WebViewTest&)> run;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"refused by the policy",
         [](WebViewTest& t) {
             t.delegate->decide = [](const NavigationAction&, PolicyDecisionHandler& h) {
                 h(NavigationActionPolicy::cancel);
             };
             t.web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('ran')</script>", baseURL);
             t.drain();
         },
         {"provisional 1 frameLoadInterruptedByPolicyChange"}},
        {"replaced before it was shown",
         [](WebViewTest& t) {
             t.web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('ran')</script>", baseURL);
             t.web->loadHTMLString("", baseURL);
             t.drain();
         },
         {"provisional 1 cancelled", "finish 2"}},
        {"stopped while shown",
         [](WebViewTest& t) {
             WebViewTestControls(*t.web).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
             t.web->loadHTMLString("", baseURL);
             t.drain();
             t.web->stopLoading();
             t.web->stopLoading();
             t.drain();
             EXPECT_FALSE(WebViewTestControls(*t.web).completeLoad());
         },
         {"fail 1 cancelled"}},
        {"failed, then finished",
         [](WebViewTest& t) {
             WebViewTestControls(*t.web).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
             t.web->loadHTMLString("", baseURL);
             t.drain();
             EXPECT_TRUE(WebViewTestControls(*t.web).failLoad(WebError::make(WebError::Code::loadFailed, "offline")));
             t.web->loadHTMLString("", baseURL);
             t.drain();
             EXPECT_TRUE(WebViewTestControls(*t.web).completeLoad());
             EXPECT_FALSE(WebViewTestControls(*t.web).completeLoad());
         },
         {"fail 1 loadFailed", "finish 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web = ui::View::make<WebView>(Rect{0, 0, 320, 50}, adConfiguration());
        delegate = std::make_shared<RecordingDelegate>();
        handler = std::make_shared<RecordingHandler>();
        web->setNavigationDelegate(delegate);
        web->userContentController().addScriptMessageHandler(handler, "bridge");
        c.run(*this);
        drain();
        EXPECT_EQ(delegate->events, c.events);
        // A load that was never shown never ran its scripts.
        EXPECT_TRUE(handler->messages.empty());
    }
}

TEST_F(WebViewTest, ThePolicyMayBeAnsweredLaterButOnlyOnce) {
    std::optional<PolicyDecisionHandler> held;
    delegate->decide = [&](const NavigationAction&, PolicyDecisionHandler& h) { held = h; };
    web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('shown')</script>", baseURL);
    drain();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_TRUE(web->isLoading());
    (*held)(NavigationActionPolicy::allow);
    (*held)(NavigationActionPolicy::cancel);  // a programming error
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
    EXPECT_EQ(postedTexts(), std::vector<std::string>{"shown"});
    ASSERT_EQ(WebViewTestControls(*web).programmingErrors().size(), 1u);
    EXPECT_NE(WebViewTestControls(*web).programmingErrors()[0].find("answered again"), std::string::npos);
    ASSERT_EQ(WebViewTestControls(*web).navigationPolicies().size(), 1u);
    EXPECT_EQ(WebViewTestControls(*web).navigationPolicies()[0].policy, NavigationActionPolicy::allow);
}

TEST_F(WebViewTest, APolicyNeverAnsweredIsAProgrammingErrorAndCancels) {
    delegate->decide = [](const NavigationAction&, PolicyDecisionHandler&) {};
    web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('shown')</script>", baseURL);
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"provisional 1 frameLoadInterruptedByPolicyChange"});
    ASSERT_EQ(WebViewTestControls(*web).programmingErrors().size(), 1u);
    EXPECT_NE(WebViewTestControls(*web).programmingErrors()[0].find("never answered"), std::string::npos);
    EXPECT_TRUE(handler->messages.empty());
}

TEST_F(WebViewTest, InjectedNavigationsCarryTheFactsCallersDecideBy) {
    // Only a tap on a main-frame https link opens; everything else stays.
    delegate->decide = [](const NavigationAction& action, PolicyDecisionHandler& h) {
        const bool click = action.isMainFrame() && action.isUserInitiated && action.requestURL &&
                           action.requestURL->scheme() == "https";
        h(click ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel);
    };
    const FrameInfo main{true, baseURL, SecurityOrigin::of(baseURL)};
    const FrameInfo sub{false, URL::parse("https://tracker.example/f"), SecurityOrigin{"https", "tracker.example", 0}};
    const std::vector<NavigationAction> actions = {
        {.requestURL = URL::parse("https://landing.example/"),
         .navigationType = NavigationType::linkActivated,
         .sourceFrame = main,
         .targetFrame = main,
         .isUserInitiated = true},
        {.requestURL = URL::parse("https://landing.example/"),
         .navigationType = NavigationType::other,
         .sourceFrame = main,
         .targetFrame = main,
         .isUserInitiated = false},
        {.requestURL = URL::parse("https://landing.example/"),
         .navigationType = NavigationType::linkActivated,
         .sourceFrame = sub,
         .targetFrame = sub,
         .isUserInitiated = true},
        {.requestURL = URL::parse("https://landing.example/"),
         .navigationType = NavigationType::linkActivated,
         .sourceFrame = main,
         .targetFrame = std::nullopt,
         .isUserInitiated = true},
        {.requestURL = URL::parse("tbopen://x"),
         .navigationType = NavigationType::linkActivated,
         .sourceFrame = main,
         .targetFrame = main,
         .isUserInitiated = true},
    };
    for (const auto& action : actions) WebViewTestControls(*web).injectNavigationAction(action);
    drain();
    ASSERT_EQ(delegate->actions, actions);
    ASSERT_EQ(WebViewTestControls(*web).navigationPolicies().size(), actions.size());
    std::vector<std::optional<NavigationActionPolicy>> answers;
    for (const auto& record : WebViewTestControls(*web).navigationPolicies()) answers.push_back(record.policy);
    EXPECT_EQ(answers,
              (std::vector<std::optional<NavigationActionPolicy>>{
                  NavigationActionPolicy::allow, NavigationActionPolicy::cancel, NavigationActionPolicy::cancel,
                  NavigationActionPolicy::cancel, NavigationActionPolicy::cancel}));
    // Pages here never navigate away.
    EXPECT_TRUE(WebViewTestControls(*web).loadedDocuments().empty());
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(WebViewTest, InjectedMessagesKeepTheirFrameInfo) {
    const FrameInfo sub{false, URL::parse("https://tracker.example/f"), SecurityOrigin{"https", "tracker.example", 0}};
    WebViewTestControls(*web).injectScriptMessage("bridge", JsonObject{{"width", "300"}}, sub);
    WebViewTestControls(*web).injectScriptMessage("unknown", "dropped", sub);
    drain();
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->messages[0], (ScriptMessage{"bridge", JsonObject{{"width", "300"}}, sub}));
}

TEST_F(WebViewTest, PageScriptErrorsAreReportedAndThePageGoesOn) {
    std::vector<std::string> console;
    web->setConsoleHandler([&](ConsoleLevel, const std::string& text) { console.push_back(text); });
    web->loadHTMLString(
        "<script>var = broken;</script>"
        "<script>document.addEventListener('DOMContentLoaded', function () { null.x; });"
        "throw new Error('second script');</script>"
        "<script>console.log('still', 'here'); webkit.messageHandlers.bridge.postMessage('third')"
        "</script>",
        baseURL);
    drain();
    EXPECT_EQ(postedTexts(), std::vector<std::string>{"third"});
    EXPECT_EQ(console, std::vector<std::string>{"still here"});
    ASSERT_EQ(scriptErrors.size(), 3u);
    EXPECT_NE(scriptErrors[0].message.find("SyntaxError"), std::string::npos);
    EXPECT_NE(scriptErrors[0].message.find("line 1"), std::string::npos);
    EXPECT_NE(scriptErrors[1].message.find("second script"), std::string::npos);
    EXPECT_NE(scriptErrors[2].message.find("TypeError"), std::string::npos);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
}

// A page's scripts run in the engine's own process: one that never answers, or whose process dies, fails its
// load while the host's main queue runs on, and the web view loads the next page in a new process.
TEST_F(WebViewTest, APageThatLoopsOrWhoseProcessDiesFailsItsLoadAndTheViewStaysUsable) {
    struct Case {
        const char* name;
        double responseSeconds;
        bool kill;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"loops forever", 2, false, {"fail 1 javaScriptTimeLimitExceeded", "terminated javaScriptTimeLimitExceeded"}},
        {"process killed", 60, true, {"fail 1 webContentStopped", "terminated webContentStopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        handler->messages.clear();
        usePageResponseSeconds(c.responseSeconds);
        web->loadHTMLString(
            "<script>webkit.messageHandlers.bridge.postMessage('before');</script>"
            "<script>while (true) {}</script>"
            "<script>webkit.messageHandlers.bridge.postMessage('after');</script>",
            baseURL);
        bool mainQueueRan = false;
        MainLoop::shared().post([&] { mainQueueRan = true; });
        if (c.kill) {
            ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !handler->messages.empty(); }));
            EXPECT_TRUE(WebViewTestControls(*web).terminatePageProcess());
        }
        drain();
        EXPECT_TRUE(mainQueueRan);
        EXPECT_EQ(postedTexts(), std::vector<std::string>{"before"});
        EXPECT_EQ(delegate->events, c.events);

        web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('next page')</script>", baseURL);
        drain();
        EXPECT_EQ(postedTexts(), (std::vector<std::string>{"before", "next page"}));
        EXPECT_EQ(delegate->events.back(), "finish 2");
    }
}

// Nobody needs to talk to a shown page for the web view to find it stuck: its own check ends a page that loops
// once the limit has passed (never before it), the engine ends one past its memory limit, and each becomes the
// end of the page's process, heard once, while the host's main queue runs on; the next page loads as usual.
TEST_F(WebViewTest, APageThatLoopsOrGrowsAfterItsLoadIsEndedWithoutAnyoneAskingIt) {
    struct Case {
        const char* name;
        std::string page;
        double responseSeconds;
        const char* ending;
        // Real time from the page going wrong to its end: the limit plus the check's period, with room to spare.
        double atLeast;
        double atMost;
    };
    const Case cases[] = {
        {"loops", testkit::HostilePages::loopsForever("bridge"), 2, "javaScriptTimeLimitExceeded", 1.5, 10},
        {"allocates", testkit::HostilePages::allocatesWithoutEnd("bridge"), 300, "javaScriptMemoryLimitExceeded", 0,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        handler->messages.clear();
        usePageResponseSeconds(c.responseSeconds);
        web->loadHTMLString(c.page, baseURL);
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !handler->messages.empty(); }, 30));
        const auto started = std::chrono::steady_clock::now();
        const testkit::MainQueueWatch watch;
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() >= 2; }, c.atMost + 5));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        MainLoop::shared().runUntil([] { return false; }, 0.3);
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish 1", std::string("terminated ") + c.ending}));
        EXPECT_GT(watch.jobsRun(), 0);
        // Blocked by the page, the main queue would be late by the whole limit; under the limit by far, a busy
        // machine's scheduling cannot fail the check.
        EXPECT_LT(watch.longestDelaySeconds(), 1.0);

        web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('next page')</script>", baseURL);
        drain();
        EXPECT_EQ(postedTexts(), (std::vector<std::string>{"started", "next page"}));
        EXPECT_EQ(delegate->events.back(), "finish 2");
    }
}

// The engine's page processes this program started (through the sandbox's launcher or not).
std::vector<pid_t> pageProcesses() {
    const auto parentOf = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold spaces: the fields after it are counted from its end.
        const auto end = line.rfind(')');
        pid_t parent = 0;
        if (end != std::string::npos) {
            std::istringstream rest(line.substr(end + 2));
            std::string state;
            rest >> state >> parent;
        }
        return parent;
    };
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (!program.ends_with("/WebKitWebProcess")) continue;
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

// Ad web views share one page process, yet each origin keeps its storage to itself: what a page stores (local
// storage, cookies) a page of another origin never sees, in the same view or another, while the same origin in the
// other view does (so the page did store it). Ending that process ends the page of each view that shares it, each
// view's delegate hears it once and loads again; a web view of the other store has a process of its own and
// keeps its page.
TEST_F(WebViewTest, AdViewsShareAPageProcessButNotTheirStorageAcrossOriginsAndEachHearsItsEnd) {
    const URL first = *URL::parse("https://first.qor.invalid/");
    const URL second = *URL::parse("https://second.qor.invalid/");
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    WebViewConfiguration otherConfiguration = adConfiguration();
    otherConfiguration.userContentController = web->configuration().userContentController;
    auto other = ui::View::make<WebView>(Rect{0, 0, 320, 50}, otherConfiguration);
    other->setNavigationDelegate(otherDelegate);
    auto ownDelegate = std::make_shared<RecordingDelegate>();
    auto own = ui::View::make<WebView>(Rect{0, 0, 320, 50});
    own->setNavigationDelegate(ownDelegate);
    // Every wait is bounded and says what never came: a lost load fails here, not minutes later in a check.
    const auto heard = [](const RecordingDelegate& d, const std::string& event) -> ::testing::AssertionResult {
        if (MainLoop::shared().runUntil([&] { return std::ranges::find(d.events, event) != d.events.end(); }, 60)) {
            return ::testing::AssertionSuccess();
        }
        std::string events;
        for (const auto& e : d.events) events += " [" + e + "]";
        return ::testing::AssertionFailure() << "\"" << event << "\" was not heard in 60 s; heard:" << events;
    };
    const auto stored = [&](WebView& view) {
        std::optional<JsonValue> seen;
        view.evaluateJavaScript("[localStorage.getItem('secret'), document.cookie]",
                                [&](auto r) { seen = r.value_or(JsonValue("failed")); });
        MainLoop::shared().runUntil([&] { return seen.has_value(); }, 60);
        return seen;
    };

    // The other view joins the page process once it runs: a page that joins it while it starts can reach the
    // engine's network process before the engine has told it of the page, and the network process has the whole
    // process ended, which the engine reports to nobody.
    web->loadHTMLString("<script>localStorage.setItem('secret', 'first'); document.cookie = 'secret=first';</script>",
                        first);
    ASSERT_TRUE(heard(*delegate, "finish 1"));
    other->loadHTMLString("<p>second</p>", second);
    own->loadHTMLString("<p>own</p>", second);
    ASSERT_TRUE(heard(*otherDelegate, "finish 1"));
    ASSERT_TRUE(heard(*ownDelegate, "finish 1"));
    const JsonValue none = JsonArray{nullptr, ""};
    EXPECT_EQ(stored(*other), none);
    EXPECT_EQ(stored(*own), none);
    web->loadHTMLString("<p>second</p>", second);
    ASSERT_TRUE(heard(*delegate, "finish 2"));
    EXPECT_EQ(stored(*web), none) << "another origin in the same view";
    other->loadHTMLString("<p>first again</p>", first);
    ASSERT_TRUE(heard(*otherDelegate, "finish 2"));
    EXPECT_EQ(stored(*other), (JsonArray{"first", "secret=first"}));

    delegate->events.clear();
    otherDelegate->events.clear();
    ASSERT_TRUE(WebViewTestControls(*web).terminatePageProcess());
    ASSERT_TRUE(heard(*delegate, "terminated webContentStopped"));
    ASSERT_TRUE(heard(*otherDelegate, "terminated webContentStopped")) << "the view that shares the process";
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"terminated webContentStopped"});
    EXPECT_EQ(otherDelegate->events, std::vector<std::string>{"terminated webContentStopped"});
    EXPECT_EQ(ownDelegate->events, std::vector<std::string>{"finish 1"});
    std::optional<JsonValue> ownPage;
    own->evaluateJavaScript("document.querySelector('p').textContent",
                            [&](auto r) { ownPage = r.value_or(JsonValue{}); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return ownPage.has_value(); }, 60));
    EXPECT_EQ(ownPage, JsonValue("own"));
    // A script for a view whose page ended fails as the page's end did, not as a value it could not hand back.
    std::optional<std::expected<JsonValue, WebError>> orphan;
    web->evaluateJavaScript("1 + 1", [&](auto r) { orphan = std::move(r); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return orphan.has_value(); }, 60));
    ASSERT_FALSE(orphan->has_value());
    EXPECT_EQ(orphan->error().code, WebError::Code::webContentStopped);

    // The views start a new page process, and again the other joins it once it runs.
    web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage(location.host)</script>", first);
    ASSERT_TRUE(heard(*delegate, "finish 3"));
    other->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage(location.host)</script>", first);
    ASSERT_TRUE(heard(*otherDelegate, "finish 3"));
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"first.qor.invalid", "first.qor.invalid"}));
    EXPECT_EQ(stored(*other), (JsonArray{"first", "secret=first"})) << "the store outlives the page process";
    std::optional<std::expected<JsonValue, WebError>> again;
    web->evaluateJavaScript("1 + 1", [&](auto r) { again = std::move(r); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return again.has_value(); }, 60));
    EXPECT_EQ(*again, JsonValue(2));
}

// Views loaded in one turn into a fresh page process (the shared one was just ended) join it one after another:
// each commits its own page, whose script sees its own origin's storage and posts it, none is restarted blank or
// from the network. A load replaced while it waits to join only loads the newer one, and a view that goes while
// waiting leaves the others as they were.
TEST_F(WebViewTest, ViewsLoadedTogetherIntoAFreshPageProcessEachJoinItWithTheirOwnPage) {
    web->loadHTMLString("<p>first</p>", baseURL);
    ASSERT_TRUE(
        MainLoop::shared().runUntil([&] { return delegate->events == std::vector<std::string>{"finish 1"}; }, 60));
    struct Other {
        std::shared_ptr<WebView> view;
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    };
    std::vector<Other> others(3);
    for (Other& o : others) {
        WebViewConfiguration configuration = adConfiguration();
        configuration.userContentController = web->configuration().userContentController;
        o.view = ui::View::make<WebView>(Rect{0, 0, 320, 50}, configuration);
        o.view->setNavigationDelegate(o.delegate);
    }
    ASSERT_TRUE(WebViewTestControls(*web).terminatePageProcess());
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == 2; }, 60));
    delegate->events.clear();

    // Stores under its origin and posts what it found there before: a page restarted blank cannot reach storage.
    const auto page = [](const std::string& text) {
        return "<script>var key = 'joined " + text +
               "', before = localStorage.getItem(key); localStorage.setItem(key, "
               "location.host); webkit.messageHandlers.bridge.postMessage('" +
               text + " ' + location.host + ' ' + before)</script>";
    };
    const URL a = *URL::parse("https://join-a.qor.invalid/");
    const URL b = *URL::parse("https://join-b.qor.invalid/");
    const URL c = *URL::parse("https://join-c.qor.invalid/");
    web->loadHTMLString(page("web"), a);
    others[0].view->loadHTMLString(page("replaced"), b);
    others[1].view->loadHTMLString(page("second"), c);
    others[2].view->loadHTMLString(page("gone"), a);
    // Once each other view's policy is answered its load waits to join, unless the process already runs.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] {
            return std::ranges::all_of(others, [](const Other& o) {
                const auto& policies = WebViewTestControls(*o.view).navigationPolicies();
                return !policies.empty() && policies.back().policy.has_value();
            });
        },
        60));
    others[0].view->loadHTMLString(page("newer"), b);
    others[2].view.reset();
    const auto ended = [&] {
        return delegate->events.size() == 1 && others[0].delegate->events.size() == 2 &&
               others[1].delegate->events.size() == 1;
    };
    ASSERT_TRUE(MainLoop::shared().runUntil(ended, 60));
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 2"});
    EXPECT_EQ(others[0].delegate->events, (std::vector<std::string>{"provisional 1 cancelled", "finish 2"}));
    EXPECT_EQ(others[1].delegate->events, std::vector<std::string>{"finish 1"});
    EXPECT_TRUE(others[2].delegate->events.empty());
    std::vector<std::string> posted = postedTexts();
    std::ranges::sort(posted);
    EXPECT_EQ(posted, (std::vector<std::string>{"newer join-b.qor.invalid null", "second join-c.qor.invalid null",
                                                "web join-a.qor.invalid null"}));
    EXPECT_TRUE(scriptErrors.empty());
}

// A load the engine never starts (its page process stands still here; the engine can also drop one without a word
// when it ends and restarts a page's process for a reason it does not report) fails once twice the view's response
// limit, and at least 10 s, have passed; the view loads again, and the process is left alone for the other views
// it serves.
TEST_F(WebViewTest, ALoadTheEngineNeverStartsFailsAfterTheResponseLimit) {
    web->loadHTMLString("<p>shown</p>", baseURL);
    ASSERT_TRUE(
        MainLoop::shared().runUntil([&] { return delegate->events == std::vector<std::string>{"finish 1"}; }, 60));
    auto waitingDelegate = std::make_shared<RecordingDelegate>();
    WebViewConfiguration configuration = adConfiguration();
    // The start waits 10 s; the rest of the view's work has 5 s, enough for a process with a backlog.
    configuration.pageResponseSeconds = 5;
    configuration.userContentController = web->configuration().userContentController;
    auto waiting = ui::View::make<WebView>(Rect{0, 0, 320, 50}, configuration);
    waiting->setNavigationDelegate(waitingDelegate);
    std::optional<JsonValue> before;
    waiting->evaluateJavaScript("1", [&](auto r) { before = r.value_or(JsonValue{}); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return before.has_value(); }, 60));

    const std::vector<pid_t> processes = pageProcesses();
    ASSERT_FALSE(processes.empty());
    for (const pid_t pid : processes) ::kill(pid, SIGSTOP);
    waiting->loadHTMLString("<p>never started</p>", baseURL);
    const auto sent = std::chrono::steady_clock::now();
    const bool failed = MainLoop::shared().runUntil([&] { return !waitingDelegate->events.empty(); }, 40);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    for (const pid_t pid : processes) ::kill(pid, SIGCONT);
    ASSERT_TRUE(failed) << "the load that never started was never ended";
    EXPECT_GE(took, 9.5);
    EXPECT_EQ(waitingDelegate->events, std::vector<std::string>{"provisional 1 webContentStopped"});
    // The process answers in order: once this script's value is back, what it made of the dropped load is too.
    std::optional<JsonValue> after;
    waiting->evaluateJavaScript("2", [&](auto r) { after = r.value_or(JsonValue{}); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return after.has_value(); }, 60));

    waiting->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('again')</script>", baseURL);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return waitingDelegate->events.size() == 2; }, 60));
    EXPECT_EQ(waitingDelegate->events.back(), "finish 2");
    EXPECT_EQ(postedTexts(), std::vector<std::string>{"again"});
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
}

// The page assembles this machine's addresses at run time, in every spelling the engine accepts, and tries each
// way it has to open a connection: none reaches a listener on the loopback addresses. The same page in a web view
// that allows local pages does reach it, so the listener would have seen them.
TEST_F(WebViewTest, LoadsToThisMachineAreRefusedByTheEngineHoweverThePageSpellsTheAddress) {
    testkit::ConnectionCounter listener;
    ASSERT_TRUE(listener.start());
    const std::string port = std::to_string(listener.port());
    const std::string page = R"(<link rel="preconnect" href="https://127.0.0.1:)" + port + R"(/"><script>
var port = )" + port + R"(;
var hosts = ['127.0.0.' + '1', '127.' + '1', '2130706' + '433', '0x7f' + '.0.0.1', '0177.0.0.' + '1', '[::' + '1]',
             '[::ffff:127.0.' + '0.1]', '[0:0:0:0:0:0:0:' + '1]', 'local' + 'host', 'LOCAL' + 'HOST.', 'a.local' + 'host',
             '0.0.0.' + '0', '0'];
var tries = [];
var settle = function (start) { tries.push(new Promise(function (done) { try { start(done); } catch (e) { done(); } })); };
hosts.forEach(function (host) {
  ['https', 'http'].forEach(function (scheme) {
    var url = scheme + '://' + host + ':' + port + '/x';
    settle(function (done) { fetch(url).then(done, done); });
    settle(function (done) { var x = new XMLHttpRequest(); x.onloadend = done; x.open('GET', url); x.send(); });
    settle(function (done) { var i = new Image(); i.onload = i.onerror = done; i.src = url + '.png'; });
  });
  settle(function (done) { var w = new WebSocket('wss://' + host + ':' + port + '/'); w.onerror = w.onclose = done; });
});
Promise.all(tries).then(function () { webkit.messageHandlers.bridge.postMessage('settled'); });
</script>)";
    for (const bool refuses : {true, false}) {
        SCOPED_TRACE(refuses ? "refusing" : "allowing local pages");
        handler->messages.clear();
        if (!refuses) allowLocalServerPages(listener.port());
        web->loadHTMLString(page, baseURL);
        ASSERT_TRUE(
            MainLoop::shared().runUntil([&] { return postedTexts() == std::vector<std::string>{"settled"}; }, 60));
        std::optional<JsonValue> after;
        web->evaluateJavaScript("1", [&](auto r) { after = r.value_or(JsonValue{}); });
        drain();
        if (refuses) {
            EXPECT_EQ(listener.count(), 0u);
        } else {
            EXPECT_GT(listener.count(), 0u);
        }
    }
}

TEST_F(WebViewTest, PageTimersRunOnTheEnginesClockAndEndWithTheirPage) {
    web->loadHTMLString(
        "<script>"
        "setTimeout(function (word) { webkit.messageHandlers.bridge.postMessage(word); }, 30, 'late');"
        "setInterval(function () { webkit.messageHandlers.bridge.postMessage('tick'); }, 10);"
        "</script>",
        baseURL);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] {
        const auto texts = postedTexts();
        return std::ranges::find(texts, "late") != texts.end();
    }));
    web->loadHTMLString("", baseURL);
    drain();
    const std::size_t atNewPage = handler->messages.size();
    MainLoop::shared().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(handler->messages.size(), atNewPage);
}

TEST_F(WebViewTest, LoadEventsComeBeforeDidFinish) {
    WebViewTestControls(*web).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
    web->loadHTMLString(
        "<script>"
        "var post = function (t) { webkit.messageHandlers.bridge.postMessage(t + ' ' + document.readyState); };"
        "post('script');"
        "document.addEventListener('DOMContentLoaded', function () { post('dom'); });"
        "window.onload = function () { post('load'); };"
        "</script>",
        baseURL);
    drain();
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"script loading", "dom interactive", "load complete"}));
    EXPECT_TRUE(delegate->events.empty());
    ASSERT_TRUE(WebViewTestControls(*web).completeLoad());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
    // What a page's own script ends on (here a function) is nobody's concern.
    EXPECT_TRUE(scriptErrors.empty());
}

TEST_F(WebViewTest, EveryMessageOfAPagePostingInALoopArrivesInOrder) {
    std::size_t lines = 0;
    web->setConsoleHandler([&](ConsoleLevel, const std::string&) { ++lines; });
    web->loadHTMLString("", baseURL);
    drain();
    std::optional<JsonValue> posted;
    web->evaluateJavaScript(
        "for (var i = 0; i < 1500; i++) { console.log(i); webkit.messageHandlers.bridge.postMessage(i); } i",
        [&](auto r) { posted = r.value_or(JsonValue{}); });
    drain();
    EXPECT_EQ(posted, JsonValue(1500));
    ASSERT_EQ(handler->messages.size(), 1500u);
    EXPECT_EQ(handler->messages.front().body, JsonValue(0));
    EXPECT_EQ(handler->messages.back().body, JsonValue(1499));
    EXPECT_EQ(lines, 1500u);
}

TEST_F(WebViewTest, HandlersAddedOrRemovedShowUpInTheShownPage) {
    auto late = std::make_shared<RecordingHandler>();
    web->loadHTMLString("", baseURL);
    drain();
    EXPECT_FALSE(web->userContentController().addScriptMessageHandler(late, "bridge"));  // the name is taken
    ASSERT_TRUE(web->userContentController().addScriptMessageHandler(late, "late"));
    web->userContentController().removeScriptMessageHandler("bridge");
    web->evaluateJavaScript("webkit.messageHandlers.late.postMessage('hello')");
    web->evaluateJavaScript("webkit.messageHandlers.bridge.postMessage('gone')");
    drain();
    ASSERT_EQ(late->messages.size(), 1u);
    EXPECT_EQ(late->messages[0].body, JsonValue("hello"));
    EXPECT_TRUE(handler->messages.empty());
    ASSERT_EQ(scriptErrors.size(), 1u);
    EXPECT_NE(scriptErrors[0].message.find("TypeError"), std::string::npos);
}

TEST_F(WebViewTest, GeometryIsThatOfAViewAndThePageSeesIt) {
    auto window = ui::Window::make(Rect{0, 0, 390, 844});
    window->addSubview(web);
    web->setFrame(Rect{0, 100, 390, 60});
    EXPECT_EQ(web->scrollView().frame(), (Rect{0, 0, 390, 60}));
    EXPECT_EQ(web->scrollView().superview(), web.get());
    web->scrollView().setScrollEnabled(false);
    web->scrollView().setBounces(false);
    EXPECT_FALSE(web->scrollView().isScrollEnabled());
    std::optional<JsonValue> size;
    web->evaluateJavaScript("innerWidth + 'x' + innerHeight", [&](auto r) { size = r.value_or(JsonValue{}); });
    drain();
    EXPECT_EQ(size, JsonValue("390x60"));
    EXPECT_EQ(web->window(), window.get());
}

TEST_F(WebViewTest, WorkLeftWhenTheViewGoesIsDroppedAndEvaluationsAreTold) {
    std::optional<std::expected<JsonValue, WebError>> result;
    web->loadHTMLString("<script>setInterval(function () {}, 10);</script>", baseURL);
    drain();
    web->loadHTMLString("", baseURL);
    web->evaluateJavaScript("1", [&](auto r) { result = std::move(r); });
    web.reset();
    drain();
    clock->advance(1);
    drain();
    ASSERT_TRUE(result && !result->has_value());
    EXPECT_EQ(result->error().code, WebError::Code::webViewInvalidated);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
}

TEST_F(WebViewTest, APageWithTheDomModernScriptsAndStylesAnswersThroughMessagesAndEvaluation) {
    web->loadHTMLString(
        "<style>#box { display: flex; width: 120px; padding: 5px; } span { color: rgb(0, 128, 0); }</style>"
        "<div id=box><span>a</span></div>"
        "<script>"
        "const box = document.getElementById('box');"
        "box.appendChild(Object.assign(document.createElement('span'), {textContent: 'b'}));"
        "class Probe { #secret = 7; get secret() { return this.#secret; } }"
        "webkit.messageHandlers.bridge.postMessage({"
        "  spans: document.getElementsByTagName('span').length,"
        "  width: box.getBoundingClientRect().width,"
        "  color: getComputedStyle(box.lastChild).color,"
        "  chained: window.missing?.deeper ?? 'none',"
        "  big: String(2n ** 64n),"
        "  secret: new Probe().secret,"
        "  ...{spread: [1, null]},"
        "});"
        "</script>",
        baseURL);
    drain();
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->messages[0].body, (JsonObject{{"spans", 2},
                                                     {"width", 130},
                                                     {"color", "rgb(0, 128, 0)"},
                                                     {"chained", "none"},
                                                     {"big", "18446744073709551616"},
                                                     {"secret", 7},
                                                     {"spread", JsonArray{1, nullptr}}}));
    // Members keep the page's order.
    EXPECT_EQ(handler->messages[0].body.write().value_or("").substr(0, 10), R"({"spans":2)");

    struct Case {
        const char* script;
        std::expected<JsonValue, WebError::Code> result;
    };
    const Case cases[] = {
        {"document.querySelectorAll('#box span').length", JsonValue(2)},
        {"getComputedStyle(box).display", JsonValue("flex")},
        {"[...box.children].map(e => e.textContent).join('')", JsonValue("ab")},
        {"({n: 1.5, s: 'x', nested: {list: [true, null]}})",
         JsonValue(JsonObject{{"n", 1.5}, {"s", "x"}, {"nested", JsonObject{{"list", JsonArray{true, nullptr}}}}})},
        {"null", JsonValue{}},
        {"undefined", JsonValue{}},
        {"throw new Error('boom')", std::unexpected(WebError::Code::javaScriptExceptionOccurred)},
        {"(() => 1)", std::unexpected(WebError::Code::javaScriptResultTypeIsUnsupported)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<std::expected<JsonValue, WebError>> result;
        web->evaluateJavaScript(c.script, [&](auto r) { result = std::move(r); });
        drain();
        ASSERT_TRUE(result);
        if (c.result) {
            EXPECT_EQ(*result, *c.result);
        } else {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().code, c.result.error());
        }
    }
    ASSERT_EQ(scriptErrors.size(), 1u);
    EXPECT_NE(scriptErrors[0].message.find("boom"), std::string::npos);
}

// The red of a pixel in a snapshot, as "r,g,b".
std::string pixelAt(const ui::Image& image, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4;
    const auto& p = image.rgba();
    return std::to_string(p[at]) + "," + std::to_string(p[at + 1]) + "," + std::to_string(p[at + 2]);
}

TEST_F(WebViewTest, APictureFromTheNetworkIsDrawnIntoSnapshots) {
    testkit::LoopbackServer server;
    const auto picture = testkit::ImageFixtures::png(testkit::ImageFixtures::solid(40, 20, {255, 0, 0, 255}));
    server.route("GET", "/pic.png", [&](const auto&) {
        return testkit::LoopbackServer::Response{200, std::string(picture.begin(), picture.end()), "image/png"};
    });
    ASSERT_TRUE(server.start());
    allowLocalServerPages(server.port());
    auto window = ui::Window::make(Rect{0, 0, 320, 50});
    window->addSubview(web);
    web->loadHTMLString(
        "<body style='margin: 0; background: rgb(0, 0, 255)'><img src='/pic.png' style='display: block'>",
        URL::parse(server.baseUrl() + "/creative"));
    drain();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
    EXPECT_EQ(server.requestCount("/pic.png"), 1u);

    std::shared_ptr<const ui::Image> taken;
    bool answered = false;
    web->takeSnapshot([&](std::shared_ptr<const ui::Image> image) {
        taken = std::move(image);
        answered = true;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answered; }));
    ASSERT_TRUE(taken);
    // At the screen's scale (3 pixels a point), as pages draw on the phone: the 40 x 20 point picture takes
    // 120 x 60 pixels.
    EXPECT_EQ(taken->pixelWidth(), 960);
    EXPECT_EQ(taken->pixelHeight(), 150);
    EXPECT_EQ(taken->size(), (ui::Size{320, 50}));
    EXPECT_EQ(pixelAt(*taken, 30, 30), "255,0,0");
    EXPECT_EQ(pixelAt(*taken, 300, 30), "0,0,255");
    // The finished load drew the page into the layer of the view in its window.
    const auto& contents = web->layer().contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(pixelAt(*contents, 117, 57), "255,0,0");
    EXPECT_EQ(pixelAt(*contents, 123, 63), "0,0,255");
}

TEST_F(WebViewTest, OnlyAViewInAWindowKeepsThePagePictureAndASnapshotDrawsThePageAfterItWasDropped) {
    web->loadHTMLString(
        "<body style='margin: 0; background: rgb(0, 0, 255)'>"
        "<div style='width: 100px; height: 50px; background: rgb(255, 0, 0)'></div>",
        baseURL);
    drain();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
    EXPECT_FALSE(web->layer().contents()) << "a view in no window keeps no picture of its page";

    // Coming into a window, the view draws its page into its layer.
    auto window = ui::Window::make(Rect{0, 0, 320, 50});
    window->addSubview(web);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return web->layer().contents() != nullptr; }));
    EXPECT_EQ(pixelAt(*web->layer().contents(), 150, 75), "255,0,0");
    EXPECT_EQ(pixelAt(*web->layer().contents(), 600, 75), "0,0,255");

    web->removeFromSuperview();
    EXPECT_FALSE(web->layer().contents());
    const auto picture = ui::Snapshot::image(*web);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixelWidth(), 320);  // one pixel a point outside a window
    EXPECT_EQ(pixelAt(*picture, 50, 25), "255,0,0");
    EXPECT_EQ(pixelAt(*picture, 200, 25), "0,0,255");
}

TEST_F(WebViewTest, AWindowSnapshotDrawsThePageAsItIsWhenTaken) {
    // The creative puts its picture in half a second after its load, as creatives that build their page with
    // scripts do, and says so once the picture is in.
    web->loadHTMLString(
        "<body style='margin: 0; background: rgb(0, 0, 255)'><script>"
        "window.addEventListener('load', function () { setTimeout(function () {"
        "  var img = document.createElement('img');"
        "  img.style.cssText = 'display: block; width: 100px; height: 50px';"
        "  img.onload = function () { webkit.messageHandlers.bridge.postMessage('shown'); };"
        "  img.src = \"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
        "<rect width='100' height='50' fill='red'/></svg>\";"
        "  document.body.appendChild(img);"
        "}, 500); });</script>",
        baseURL);
    drain();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"finish 1"});
    auto window = ui::Window::make(Rect{0, 0, 320, 50});
    window->addSubview(web);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !handler->messages.empty(); }));

    const auto picture = ui::Snapshot::image(*window);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixelWidth(), 960);
    EXPECT_EQ(pixelAt(*picture, 30, 30), "255,0,0");  // the picture added after the load
    EXPECT_EQ(pixelAt(*picture, 600, 30), "0,0,255");
}

TEST_F(WebViewTest, NavigationsOfThePageGoThroughThePolicyAndARefusedOneNeverLoads) {
    testkit::LoopbackServer server;
    server.routePrefix("GET", "/", [](const auto&) {
        return testkit::LoopbackServer::Response{200, "<p>page</p>", "text/html"};
    });
    ASSERT_TRUE(server.start());
    allowLocalServerPages(server.port());
    delegate->decide = [](const NavigationAction& action, PolicyDecisionHandler& h) {
        const bool own = action.requestURL && action.requestURL->path() == "/creative";
        h(own ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel);
    };
    web->loadHTMLString("<p>creative</p>", URL::parse(server.baseUrl() + "/creative"));
    drain();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"finish 1"});

    const std::string landing = server.baseUrl() + "/landing";
    for (const std::string& target : {landing, std::string("shop://item/1")}) {
        SCOPED_TRACE(target);
        delegate->actions.clear();
        // The page navigates by itself (scripts the host evaluates would count as the user's gesture).
        web->loadHTMLString("<p>creative</p><script>location.href = '" + target + "'</script>",
                            URL::parse(server.baseUrl() + "/creative"));
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->actions.size() == 2; }));
        EXPECT_EQ(delegate->actions[1].requestURL, URL::parse(target));
        EXPECT_TRUE(delegate->actions[1].isMainFrame());
        EXPECT_FALSE(delegate->actions[1].isUserInitiated);
        drain();
    }
    // A window the configuration does not let scripts open is never asked for.
    delegate->actions.clear();
    web->evaluateJavaScript("window.open('" + server.baseUrl() + "/popup'); 1");
    drain();
    EXPECT_TRUE(delegate->actions.empty());

    std::optional<JsonValue> still;
    web->evaluateJavaScript("document.querySelector('p').textContent",
                            [&](auto r) { still = r.value_or(JsonValue{}); });
    drain();
    EXPECT_EQ(still, JsonValue("creative"));
    EXPECT_EQ(server.requestCount("/landing"), 0u);
    EXPECT_EQ(server.requestCount("/popup"), 0u);
    EXPECT_EQ(web->url(), URL::parse(server.baseUrl() + "/creative"));
}

// A load replaced at once is still asked about by the engine, after the replacing load was sent, and may still
// report its start and its cancellation: none of that is the replacing load's, which is not asked about again and
// shows its own page. The sweep replaces the first load after more and more of the engine's news of it. (The
// replaced page's own finish, when the engine gets that far, still counts as the replacing load's: its page's
// message may come after the finish.)
TEST_F(WebViewTest, TheNewsOfAReplacedLoadNeverEndsTheLoadThatReplacedIt) {
    for (const double wait : {0.0, 0.0, 0.002, 0.005, 0.01, 0.02}) {
        SCOPED_TRACE(wait);
        delegate->events.clear();
        delegate->actions.clear();
        handler->messages.clear();
        const auto first = web->loadHTMLString("", baseURL);
        MainLoop::shared().runUntil([] { return false; }, wait);
        const auto second =
            web->loadHTMLString("<script>webkit.messageHandlers.bridge.postMessage('second')</script>", baseURL);
        const std::string finished = "finish " + std::to_string(second.id);
        ASSERT_TRUE(MainLoop::shared().runUntil(
            [&] {
                return !delegate->events.empty() && delegate->events.back() == finished && !handler->messages.empty();
            },
            60))
            << testing::PrintToString(delegate->events);
        drain();
        const std::vector<std::string> firstEnds = {"provisional " + std::to_string(first.id) + " cancelled",
                                                    "fail " + std::to_string(first.id) + " cancelled",
                                                    "finish " + std::to_string(first.id)};
        ASSERT_EQ(delegate->events.size(), 2u) << testing::PrintToString(delegate->events);
        EXPECT_NE(std::ranges::find(firstEnds, delegate->events[0]), firstEnds.end()) << delegate->events[0];
        EXPECT_EQ(postedTexts(), std::vector<std::string>{"second"});
        EXPECT_EQ(delegate->actions.size(), 2u) << "each load is asked about once, when it is made";
    }
}

TEST_F(WebViewTest, StopLoadingCancelsALoadWaitingForItsResources) {
    testkit::LoopbackServer server;
    server.route("GET", "/slow.png", [](const auto&) {
        testkit::LoopbackServer::Response response{200, "", "image/png"};
        response.delaySeconds = 1;
        return response;
    });
    ASSERT_TRUE(server.start());
    allowLocalServerPages(server.port());
    // The picture's request reaches the server by its own way, possibly before the main thread hears that the
    // page is shown; the page's message comes after that news.
    web->loadHTMLString("<img src='/slow.png'><script>webkit.messageHandlers.bridge.postMessage('parsed')</script>",
                        URL::parse(server.baseUrl() + "/creative"));
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return server.requestCount("/slow.png") == 1 && postedTexts() == std::vector<std::string>{"parsed"}; }));
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
    drain();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"fail 1 cancelled"});
}

// A load that waits for its network is no sign of a stuck page process: its process serves on (another view's
// page still answers, nobody hears it end), and once the load has run the response limit it counts as loaded
// when its document is parsed (a picture that never arrives) or fails alone when it is not (a script that never
// arrives holds the parser). Real engine, real time: the server never answers those two requests.
TEST_F(WebViewTest, ALoadWaitingForItsNetworkEndsAloneAtTheLimitAndThePageProcessServesOn) {
    constexpr double kLimit = 3;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    testkit::LoopbackServer server;
    const auto never = [&](const testkit::LoopbackServer::Request&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return testkit::LoopbackServer::Response{404, "", "text/plain"};
    };
    server.route("GET", "/never.png", never);
    server.route("GET", "/never.js", never);
    ASSERT_TRUE(server.start());
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseAtEnd{[&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }};
    remake([&](WebViewConfiguration& configuration) {
        configuration.pageResponseSeconds = kLimit;
        configuration.privateNetworkAllowList = {"127.0.0.1:" + std::to_string(server.port())};
    });
    const URL base = *URL::parse(server.baseUrl() + "/creative");
    struct Other {
        std::shared_ptr<WebView> view;
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    } other;
    WebViewConfiguration configuration = adConfiguration();
    configuration.pageResponseSeconds = kLimit;
    other.view = ui::View::make<WebView>(Rect{0, 0, 320, 50}, configuration);
    other.view->setNavigationDelegate(other.delegate);
    other.view->loadHTMLString("<p>other</p>", baseURL);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !other.delegate->events.empty(); }, 60));

    struct Case {
        const char* name;
        const char* path;
        std::string page;
        std::string end;
        std::string code;
    };
    const Case cases[] = {
        {"a picture that never arrives", "/never.png",
         "<img src='/never.png'><script>webkit.messageHandlers.bridge.postMessage('parsed')</script>", "finish", ""},
        {"a script that never arrives", "/never.js",
         "<script src='/never.js'></script><script>webkit.messageHandlers.bridge.postMessage('parsed')</script>",
         "fail", " loadFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        handler->messages.clear();
        // A page loaded before: a fresh page's load that shows no progress would go to the engine again first.
        const auto before = web->loadHTMLString("<p>before</p>", base);
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == 1; }, 60));
        const std::size_t requestsBefore = server.requestCount(c.path);
        const auto slow = web->loadHTMLString(c.page, base);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == 2; }, 30))
            << testing::PrintToString(delegate->events);
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), kLimit - 0.1);
        EXPECT_EQ(server.requestCount(c.path), requestsBefore + 1);
        // Three limits more: time enough for any watch to end the process.
        MainLoop::shared().runUntil([] { return false; }, 3 * kLimit);
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish " + std::to_string(before.id),
                                                              c.end + " " + std::to_string(slow.id) + c.code}));
        EXPECT_EQ(other.delegate->events, std::vector<std::string>{"finish 1"});
        std::optional<std::expected<JsonValue, WebError>> answers[2];
        web->evaluateJavaScript("1 + 1", [&](auto r) { answers[0] = std::move(r); });
        other.view->evaluateJavaScript("2 + 2", [&](auto r) { answers[1] = std::move(r); });
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answers[0] && answers[1]; }, 60));
        EXPECT_EQ(*answers[0], JsonValue(2.0));
        EXPECT_EQ(*answers[1], JsonValue(4.0));
    }
}

// The engine can lose a document in a page just started, or restarted with its process: it starts the load,
// maybe commits it, and then neither parses nor finishes it (the controls drop that news here). Such a load goes
// to the engine again, asked about once, and shows; one the engine keeps losing fails alone at the limit after
// its two resends. The page's process is never ended for it.
TEST_F(WebViewTest, ALoadTheEngineMakesNoProgressWithInAFreshPageGoesAgain) {
    constexpr double kLimit = 3;
    struct Case {
        const char* name;
        int dropped;
        bool restartFirst;
        std::vector<std::string> events;
        std::size_t questions;
    };
    const Case cases[] = {
        {"a fresh page", 1, false, {"finish 1"}, 1},
        {"a page restarted with its process", 1, true, {"finish 1", "terminated webContentStopped", "finish 2"}, 2},
        {"a page the engine keeps losing", 3, false, {"fail 1 loadFailed"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        usePageResponseSeconds(kLimit);
        if (c.restartFirst) {
            web->loadHTMLString("<p>first</p>", baseURL);
            ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == 1; }, 60));
            ASSERT_TRUE(WebViewTestControls(*web).terminatePageProcess());
            ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == 2; }, 60));
        }
        WebViewTestControls(*web).dropProgressOfNextLoads(c.dropped);
        web->loadHTMLString("<p>shown</p>", baseURL);
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate->events.size() == c.events.size(); }, 40))
            << testing::PrintToString(delegate->events);
        drain();
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_EQ(delegate->actions.size(), c.questions) << "each load is asked about once";
        std::optional<std::expected<JsonValue, WebError>> answer;
        web->evaluateJavaScript("1 + 1", [&](auto r) { answer = std::move(r); });
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answer.has_value(); }, 60));
        EXPECT_EQ(*answer, JsonValue(2.0));
    }
}

// A creative's connections are checked on the address they go to. The names are ones the engine's URL rules cannot
// tell from public ones: this machine's own name (most hosts files map it to loopback), a name that resolves to
// loopback, one that resolves to a private address, and one that answers a public address first and loopback
// after. A public host of a test network namespace serves the creative and its resources all along.
class WebViewNetworkTest : public WebViewTest {
public:
    void SetUp() override {
        WebViewTest::SetUp();
        auto made = testkit::TestNetworkNamespace::make();
        // Root may make namespaces (as CI and make test run): there, not making one is a failure, never a skip.
        ASSERT_TRUE(made || ::geteuid() != 0) << "no test network namespace: " << made.error();
        if (!made) GTEST_SKIP() << "no test network namespace (not root): " << made.error();
        where = std::move(*made);
        ASSERT_TRUE(listener.start());
        port = std::to_string(listener.port());
        std::map<std::string, testkit::TestNetworkNamespace::WebHost::Answer> routes = {
            {"/pic.png", {"image/png", picture(), ""}},
            {"/data", {"text/plain", "public data", ""}},
            {"/page", {"text/html", "<p>landing</p>", ""}},
        };
        for (const std::string& name : refusedNames()) {
            routes["/to/" + name] = {"text/plain", "", "http://" + name + ":" + port + "/r.png"};
        }
        host = std::make_unique<testkit::TestNetworkNamespace::WebHost>(*where, listener.port(), routes);
        ASSERT_TRUE(host->isRunning());
        auto engineProxy = CreativeProxy::engineProxy();
        ASSERT_TRUE(engineProxy) << engineProxy.error();
        proxy = *engineProxy;
        proxy->setResolver([this](const std::string& name) -> std::optional<std::vector<std::string>> {
            std::lock_guard lock(mutex);
            const std::size_t n = lookups[name]++;
            if (name == "public.qor.test") return std::vector<std::string>{where->address()};
            if (name == "home.qor.test") return std::vector<std::string>{"127.0.0.1", "::1"};
            if (name == "router.qor.test") return std::vector<std::string>{"192.168.77.1"};
            if (name == "rebind.qor.test") return std::vector<std::string>{n == 0 ? where->address() : "127.0.0.1"};
            return std::nullopt;  // this machine's own name goes to the system's resolver
        });
        publicBase = "http://public.qor.test:" + port;
    }
    void TearDown() override {
        if (proxy) proxy->setResolver({});
        WebViewTest::TearDown();
    }

    static std::string picture() {
        const auto png = testkit::ImageFixtures::png(testkit::ImageFixtures::solid(4, 4, {0, 128, 0, 255}));
        return std::string(png.begin(), png.end());
    }
    static std::string machineName() {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return name;
    }
    static std::vector<std::string> refusedNames() {
        return {machineName(), "home.qor.test", "router.qor.test", "rebind.qor.test"};
    }

    std::size_t lookupsOf(const std::string& name) {
        std::lock_guard lock(mutex);
        return lookups[name];
    }
    std::size_t allLookups() {
        std::lock_guard lock(mutex);
        std::size_t sum = 0;
        for (const auto& [name, n] : lookups) sum += n;
        return sum;
    }
    std::size_t settledConnections() const {
        const auto c = proxy->counts();
        return c.refused + c.tunnelled + c.failed;
    }
    std::unique_ptr<testkit::TestNetworkNamespace> where;
    testkit::ConnectionCounter listener;
    std::string port;
    std::unique_ptr<testkit::TestNetworkNamespace::WebHost> host;
    CreativeProxy* proxy = nullptr;
    std::string publicBase;
    std::mutex mutex;
    std::map<std::string, std::size_t> lookups;
};

TEST_F(WebViewNetworkTest, NamesOfThisMachineOrAPrivateNetworkReachNoListenerWhileAPublicHostServes) {
    // Only connections from here on were looked up by this test's resolver.
    const std::size_t settledBefore = settledConnections();
    const auto settled = [&] { return settledConnections() - settledBefore; };
    // Runs `start` and waits until each of `names` was looked up again and every connection the proxy took
    // since has its answer: none of them can reach a listener later.
    const auto attempts = [&](const std::vector<std::string>& names, const std::function<void()>& start) {
        std::map<std::string, std::size_t> before;
        for (const std::string& name : names) before[name] = lookupsOf(name);
        start();
        return MainLoop::shared().runUntil(
            [&] {
                const bool all =
                    std::ranges::all_of(names, [&](const std::string& n) { return lookupsOf(n) > before[n]; });
                return all && settled() == allLookups();
            },
            60);
    };
    const std::vector<std::string> names = refusedNames();
    std::string hosts = "'127.0.0.1'";
    for (const std::string& name : names) hosts += ", '" + name + "'";

    // Every kind of subresource, to each name and to the literal loopback address the URL rules refuse, and
    // the public host's resources beside them.
    const std::string page = R"(<script>
var port = )" + port + R"(, publicBase = ')" +
                             publicBase + R"(';
var results = {}, tries = [];
var attempt = function (key, start) {
  tries.push(new Promise(function (done) {
    var end = function (outcome) { results[key] = outcome; done(); };
    try { start(function () { end('ok'); }, function () { end('error'); }); } catch (e) { end('error'); }
  }));
};
[)" + hosts + R"(].forEach(function (h) {
  var base = 'http://' + h + ':' + port;
  attempt(h + ' img', function (ok, err) { var i = new Image(); i.onload = ok; i.onerror = err; i.src = base + '/i.png'; });
  attempt(h + ' fetch', function (ok, err) { fetch(base + '/f').then(ok, err); });
  attempt(h + ' https fetch', function (ok, err) { fetch('https://' + h + ':' + port + '/f').then(ok, err); });
  attempt(h + ' xhr', function (ok, err) { var x = new XMLHttpRequest(); x.onload = ok; x.onerror = err; x.open('GET', base + '/x'); x.send(); });
  attempt(h + ' websocket', function (ok, err) { var w = new WebSocket('ws://' + h + ':' + port + '/'); w.onopen = ok; w.onerror = err; });
  attempt(h + ' event source', function (ok, err) {
    var e = new EventSource(base + '/e'); e.onopen = ok; e.onerror = function () { e.close(); err(); };
  });
  if (h != '127.0.0.1') {
    attempt(h + ' redirect', function (ok, err) { var i = new Image(); i.onload = ok; i.onerror = err; i.src = publicBase + '/to/' + h; });
  }
  navigator.sendBeacon(base + '/b', 'beacon');
});
attempt('public img', function (ok, err) { var i = new Image(); i.onload = ok; i.onerror = err; i.src = publicBase + '/pic.png'; });
attempt('public fetch', function (ok, err) {
  fetch(publicBase + '/data').then(function (r) { return r.text(); }).then(function (t) { t == 'public data' ? ok() : err(); }, err);
});
Promise.all(tries).then(function () { webkit.messageHandlers.bridge.postMessage(JSON.stringify(results)); });
</script>)";
    web->loadHTMLString(page, URL::parse(publicBase + "/creative"));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return handler->messages.size() == 1; }, 60));
    const auto results = JsonValue::parse(handler->messages[0].body.asString().value_or(""));
    ASSERT_TRUE(results) << results.error();
    for (const std::string& name : names) EXPECT_GT(lookupsOf(name), 0u) << name;
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return settled() == allLookups(); }, 60));
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ((*results)["public img"], JsonValue("ok"));
    EXPECT_EQ((*results)["public fetch"], JsonValue("ok"));
    EXPECT_EQ(host->count("/pic.png"), 1u);
    EXPECT_EQ(host->count("/data"), 1u);
    // The page sees a refused name fail each load as it sees a refused address fail it (the rebinding name's
    // first answer is public: one of its loads may reach the public host).
    for (const std::string& name : {std::string("home.qor.test"), std::string("router.qor.test")}) {
        for (const char* kind : {"img", "fetch", "https fetch", "xhr", "websocket", "event source"}) {
            EXPECT_EQ((*results)[name + " " + kind], JsonValue("error")) << name << " " << kind;
            const JsonValue& literal = (*results)[std::string("127.0.0.1 ") + kind];
            EXPECT_EQ((*results)[name + " " + kind], literal) << name << " " << kind;
        }
        EXPECT_EQ((*results)[name + " redirect"], JsonValue("error")) << name;
        EXPECT_EQ(host->count("/to/" + name), 1u) << name;
    }

    // Frames, and the main frame navigating by itself.
    std::string frames;
    for (const std::string& name : names) frames += "<iframe src='http://" + name + ":" + port + "/frame'></iframe>";
    ASSERT_TRUE(attempts(names, [&] { web->loadHTMLString(frames, URL::parse(publicBase + "/creative")); }));
    EXPECT_EQ(listener.count(), 0u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(attempts({name}, [&] {
            web->loadHTMLString("<script>location.href = 'http://" + name + ":" + port + "/page'</script>",
                                URL::parse(publicBase + "/creative"));
        }));
        EXPECT_EQ(listener.count(), 0u);
    }
    web->loadHTMLString("<script>location.href = '" + publicBase + "/page'</script>",
                        URL::parse(publicBase + "/creative"));
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return host->count("/page") == 1; }, 60));
    EXPECT_EQ(listener.count(), 0u);
}

}  // namespace
}  // namespace qor::platform::web
