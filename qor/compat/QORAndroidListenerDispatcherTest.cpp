/*
 * Checks the listener dispatcher from two sides: a table of calls whose effect is compared as
 * text, and a table of calls that must leave no trace. The recorder turns each callback into a
 * line, so one comparison catches a wrong callback, a repeated one and a wrong argument. The
 * silent type overrides nothing and so exercises the default bodies of the listener interfaces.
 * Both tables hold functions that take the listener as an argument, which lets the loop decide
 * which object a row is run against.
 */
#include "qor/compat/QORAndroidListenerDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// Implements every listener and writes each call as one line.
struct DispatcherRecorder : ActForResultCallback,
                            AsyncReqListener,
                            ClickableSpanListener,
                            IPV4Listener,
                            OAIDGetListener,
                            RequestGPSListener,
                            ShakeEventListener,
                            SplashListener {
    // Kept in call order. The dispatch test expects exactly one entry, so a double call fails just
    // as a missing one does.
    std::vector<std::string> calls;

    void onActivityResult(std::int64_t code, const std::any& data) override {
        // Only the presence of data is recorded, not its value: code 7 with std::any(1) gives
        // "result 7 data", code -1 with an empty any gives "result -1 none".
        calls.push_back("result " + std::to_string(code) + (data.has_value() ? " data" : " none"));
    }
    // The brackets make an empty text visible, so an absent ip shows up as "completed []".
    void onRequestCompleted(const std::string& text) override { calls.push_back("completed [" + text + "]"); }
    void onSpanClick(const std::any& view, const std::string& url, std::int64_t index) override {
        calls.push_back("span [" + url + "] " + std::to_string(index) + (view.has_value() ? " view" : " none"));
    }
    void onIPV4Fetched(const std::string& ip) override { calls.push_back("ipv4 [" + ip + "]"); }
    void onOAIDFetched(const std::string& oaid) override { calls.push_back("oaid [" + oaid + "]"); }
    void onRequestGPS() override { calls.push_back("gps"); }
    void onShake() override { calls.push_back("shake"); }
    void onSplashLoad(const std::any& strategy, bool splash) override {
        // The first literal is wrapped in std::string because two character pointers cannot be
        // added with +.
        calls.push_back(std::string("splash ") + (splash ? "yes" : "no") + (strategy.has_value() ? " strategy" : ""));
    }
    void onFailure(const std::string& message) override { calls.push_back("failure [" + message + "]"); }
};

// Implements nothing: every callback must still be callable.
struct DispatcherSilent : ActForResultCallback,
                          AsyncReqListener,
                          ClickableSpanListener,
                          IPV4Listener,
                          OAIDGetListener,
                          RequestGPSListener,
                          ShakeEventListener,
                          SplashListener {};

using D = QORAndroidListenerDispatcher;
template <class T>
using P = std::shared_ptr<T>;

struct DispatchCase {
    const char* name;
    // Takes the concrete recorder; each dispatcher call converts the pointer to the one listener
    // base it needs, so a single type serves every row.
    std::function<void(const P<DispatcherRecorder>&)> notify;
    std::string expected;
};

TEST(QORAndroidListenerDispatcherTest, EachNotifyCallsItsOperationWithAbsentTextsAsEmpty) {
    const std::vector<DispatchCase> cases = {
        {"activity", [](auto& l) { D::notifyActivityResult(l, 7, std::any(1)); }, "result 7 data"},
        {"activity no data", [](auto& l) { D::notifyActivityResult(l, -1, {}); }, "result -1 none"},
        {"span", [](auto& l) { D::notifySpanClick(l, std::any(2), "https://a.example", 3); },
         "span [https://a.example] 3 view"},
        {"span no url", [](auto& l) { D::notifySpanClick(l, {}, std::nullopt, 0); }, "span [] 0 none"},
        {"ipv4", [](auto& l) { D::notifyIPv4Fetched(l, "10.0.0.1"); }, "ipv4 [10.0.0.1]"},
        {"ipv4 absent", [](auto& l) { D::notifyIPv4Fetched(l, std::nullopt); }, "ipv4 []"},
        {"completed absent", [](auto& l) { D::notifyRequestCompleted(l, std::nullopt); }, "completed []"},
        {"completed", [](auto& l) { D::notifyRequestCompleted(l, "ok"); }, "completed [ok]"},
        {"oaid absent", [](auto& l) { D::notifyOAIDFetched(l, std::nullopt); }, "oaid []"},
        {"gps", [](auto& l) { D::notifyRequestGPS(l); }, "gps"},
        {"shake", [](auto& l) { D::notifyShake(l); }, "shake"},
        {"splash", [](auto& l) { D::notifySplashLoad(l, std::any(3), true); }, "splash yes strategy"},
        {"splash failure absent", [](auto& l) { D::notifySplashFailure(l, std::nullopt); }, "failure []"},
        {"splash failure", [](auto& l) { D::notifySplashFailure(l, "timeout"); }, "failure [timeout]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each row keeps the lines of earlier rows out of the comparison.
        const auto recorder = std::make_shared<DispatcherRecorder>();
        c.notify(recorder);
        // The calls are read right after notify with no loop run in between, so a dispatcher that
        // posted the call for later would fail here.
        EXPECT_EQ(recorder->calls, std::vector<std::string>{c.expected});
    }
}

// Runs each notify function with a null pointer and with a listener that overrides nothing, and
// expects no log line, no queued work and no call elsewhere.
TEST(QORAndroidListenerDispatcherTest, AbsentListenersAndListenersImplementingNothingAreSilent) {
    struct SilentCase {
        const char* name;
        std::function<void(const P<DispatcherSilent>&)> notify;
    };
    const std::vector<SilentCase> cases = {
        {"activity", [](auto& l) { D::notifyActivityResult(l, 1, std::any(2)); }},
        {"span", [](auto& l) { D::notifySpanClick(l, {}, "u", 1); }},
        {"ipv4", [](auto& l) { D::notifyIPv4Fetched(l, "ip"); }},
        {"completed", [](auto& l) { D::notifyRequestCompleted(l, std::nullopt); }},
        {"oaid", [](auto& l) { D::notifyOAIDFetched(l, "o"); }},
        {"gps", [](auto& l) { D::notifyRequestGPS(l); }},
        {"shake", [](auto& l) { D::notifyShake(l); }},
        {"splash", [](auto& l) { D::notifySplashLoad(l, {}, true); }},
        {"splash failure", [](auto& l) { D::notifySplashFailure(l, "m"); }},
    };
    testkit::LogCapture log;
    // Every level passes, so a line written for a missing listener would show.
    QORLogger::shared().configure(true, QORLogLevel::verbose, true, true, false, QORLogger::kMinBufferedCount);
    // A live listener that is not the one addressed must not hear the call either.
    const auto bystander = std::make_shared<DispatcherRecorder>();
    // Creating this object compiles only while none of the listener interfaces has a pure virtual
    // function, so the build itself guards the rule that every callback is optional.
    const auto silent = std::make_shared<DispatcherSilent>();
    // Taken as a baseline instead of assuming zero, because the main loop is shared by the process
    // and may already hold work.
    const std::size_t pendingBefore = platform::MainLoop::shared().pendingCount();
    for (const auto& c : cases) {
        // Null tests the dispatcher's own guard, the silent object tests the interfaces' default
        // bodies: nine rows with two listeners make 18 runs.
        for (const auto& listener : {P<DispatcherSilent>{}, silent}) {
            SCOPED_TRACE(std::string(c.name) + (listener ? " (implements nothing)" : " (absent)"));
            // Cleared before each call so that a line can be blamed on the row named in the trace.
            log.clear();
            c.notify(listener);
            // The bystander is never passed to a call, so it could only hear one if dispatching
            // went through some shared registration.
            EXPECT_TRUE(bystander->calls.empty());
            EXPECT_EQ(log.lines(), std::vector<std::string>{});
            // A higher count would mean that the call was posted to the main loop instead of being
            // made or dropped on the spot.
            EXPECT_EQ(platform::MainLoop::shared().pendingCount(), pendingBefore) << "nothing is left for later";
        }
    }
}

}  // namespace
}  // namespace qor
