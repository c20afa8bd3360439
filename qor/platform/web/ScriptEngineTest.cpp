/*
 * Runs small page scripts in a ScriptEngine and checks both what its calls return and what it asks
 * of its host. The host is a recorder: it stores messages, console texts, errors and timers but
 * acts on none, so a timer runs only when a test passes its id to fireTimer. Tests that run script
 * call start() first, because value() and the tests use the engine pointer unchecked. While a test
 * keeps one engine, the page keeps its globals between evaluations, so the order of scripts
 * matters.
 */
#include "qor/platform/web/ScriptEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qor/platform/device/Screen.h"
#include "testing/JsonValuePrinter.h"

namespace qor::platform::web {
namespace {

class RecordingHost : public ScriptHost {
public:
    // Accepts each message, so when postMessage throws in a test, the refusal comes from the
    // engine and not from here.
    bool postScriptMessage(std::string name, JsonValue body, std::size_t) override {
        messages.emplace_back(std::move(name), std::move(body));
        return true;
    }
    void consoleMessage(ConsoleLevel level, std::string text) override { console.emplace_back(level, std::move(text)); }
    void uncaughtScriptError(WebError error) override { errors.push_back(std::move(error)); }
    // Scheduling an id again overwrites its delay, and firing removes nothing here: tests that
    // look for a new request clear the map first.
    void scheduleTimer(std::uint64_t id, double delaySeconds) override { timers[id] = delaySeconds; }
    void cancelTimer(std::uint64_t id) override { timers.erase(id); }
    ui::Size viewportSize() const override { return viewport; }

    std::vector<std::pair<std::string, JsonValue>> messages;
    std::vector<std::pair<ConsoleLevel, std::string>> console;
    std::vector<WebError> errors;
    // Delays by timer id, in seconds while pages give milliseconds: setTimeout(f, 250) is stored
    // as 0.25.
    std::map<std::uint64_t, double> timers;
    ui::Size viewport{320, 50};
};

class ScriptEngineTest : public ::testing::Test {
protected:
    // The main screen outlives the fixture: without the reset, a size set by one test would still
    // hold in the next.
    void TearDown() override { Screen::resetMain(); }

    // A second call in the same test replaces the page; the old engine goes only once the new one
    // exists.
    ScriptEngine& start(ScriptLimits limits = {}) {
        auto made = ScriptEngine::make(host, limits);
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
        engine = std::move(*made);
        return *engine;
    }

    // A failed evaluation fails the test but does not end it: the caller gets a default JsonValue
    // and goes on.
    JsonValue value(const std::string& script) {
        auto result = engine->evaluate(script, "test");
        EXPECT_TRUE(result.has_value()) << script << ": " << (result ? "" : result.error().message);
        return result.value_or(JsonValue{});
    }

    // Declared before the engine, so destroyed after it: the host an engine was made with stays
    // valid through that engine's destruction.
    RecordingHost host;
    std::unique_ptr<ScriptEngine> engine;
};

TEST_F(ScriptEngineTest, PageSeesABrowserWindowAndNothingOfTheEngine) {
    // Differs from the host's 320x50 viewport, so mixing up screen and window would show. The
    // scale must not enter the size: the page reads 375, not 1125.
    Screen::setMain({.width = 375, .height = 812, .scale = 3});
    start();
    // The cases share one page and run in order: innerWidth is read as 320 before a later case
    // sets it to 5.
    const std::vector<std::pair<std::string, JsonValue>> cases = {
        {"window === this && window.window === window && self === window", true},
        {"var declared = 1; window.declared", 1},
        {"innerWidth + 'x' + innerHeight", "320x50"},
        {"screen.width + 'x' + screen.height", "375x812"},
        {"document.readyState", "loading"},
        {"typeof webkit.messageHandlers", "object"},
        {"window.open('https://a.example/')", nullptr},
        // A page may shadow a replaceable value with its own.
        {"innerWidth = 5; innerWidth", 5},
        // No engine internals (finalizers, coroutines), module loader, output, files or processes.
        {"[typeof Duktape, typeof require, typeof module, typeof print, typeof alert, typeof process].join()",
         "undefined,undefined,undefined,undefined,undefined,undefined"},
    };
    for (const auto& [script, expected] : cases) EXPECT_EQ(value(script), expected) << script;
}

TEST_F(ScriptEngineTest, ViewportIsReadLiveFromTheHost) {
    start();
    EXPECT_EQ(value("innerWidth"), 320);
    // Only the host's field changes and the engine is told nothing, so a size stored at the start
    // would still read 320,50.
    host.viewport = {300, 250};
    EXPECT_EQ(value("innerWidth + ',' + innerHeight"), "300,250");
}

TEST_F(ScriptEngineTest, ResultsComeBackAsJsonValues) {
    start();
    // A lone var statement has no completion value and gives undefined, which comes back as null.
    // The doubled backslashes leave the escapes for the script parser to read; the last case puts
    // raw UTF-8 bytes into the source instead.
    const std::vector<std::pair<std::string, JsonValue>> cases = {
        {"1 + 1", 2},
        {"1.5", 1.5},
        {"'text'", "text"},
        {"({a: 1, b: 'x', c: [true, null]})", JsonObject{{"a", 1}, {"b", "x"}, {"c", JsonArray{true, nullptr}}}},
        {"var nothing = 1;", nullptr},
        {"undefined", nullptr},
        {"NaN", nullptr},
        {"new Date(0)", "1970-01-01T00:00:00.000Z"},
        // Texts come out as UTF-8: surrogate pairs joined, lone surrogates replaced.
        {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
        {"'\\uD800x\\uDC00'", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"'\xE4\xB8\xAD\xF0\x9F\x98\x80'", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
    };
    for (const auto& [script, expected] : cases) EXPECT_EQ(value(script), expected) << script;
}

TEST_F(ScriptEngineTest, ValuesThatCannotBeHandedBackAreErrorsNotCrashes) {
    start();
    // A function, a cycle, and a getter that throws while the value is converted. The parentheses
    // make the parser read an expression where it would otherwise see a declaration or a block.
    for (const std::string script : {"(function () {})", "var o = {}; o.self = o; o",
                                     "({get boom() { throw new Error('no'); }})"}) {
        const auto result = engine->evaluate(script, "test");
        ASSERT_FALSE(result.has_value()) << script;
        // The getter's exception gets this code too, not javaScriptExceptionOccurred: the script
        // itself ended normally and only the conversion of its result failed.
        EXPECT_EQ(result.error().code, WebError::Code::javaScriptResultTypeIsUnsupported) << script;
    }
    EXPECT_FALSE(engine->isHalted());
}

TEST_F(ScriptEngineTest, ScriptErrorsAreReportedAndThePageGoesOn) {
    start();
    // Covers a parse failure, runtime errors and a thrown value that is no Error object. Only a
    // part of each message is compared, so the engine may add a location or more detail.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"throw new TypeError('boom')", "TypeError: boom"},
        {"var = ;", "SyntaxError"},
        {"undefinedFunction()", "ReferenceError"},
        {"throw 'plain text'", "plain text"},
        {"document.getElementById('x')", "TypeError"},
    };
    for (const auto& [script, expected] : cases) {
        const auto result = engine->evaluate(script, "creative.js");
        ASSERT_FALSE(result.has_value()) << script;
        EXPECT_EQ(result.error().code, WebError::Code::javaScriptExceptionOccurred) << script;
        EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    }
    // The name given to evaluate labels the source, and the throw is on its first line, hence
    // creative.js:1.
    EXPECT_NE(engine->evaluate("throw new Error('x')", "creative.js").error().message.find("creative.js:1"),
              std::string::npos);
    EXPECT_FALSE(engine->isHalted());
    EXPECT_EQ(value("6 * 7"), 42);
}

TEST_F(ScriptEngineTest, StateCarriesOverBetweenEvaluations) {
    start();
    value("var counter = 41; function bump() { return ++counter; }");
    // Raises counter from 41 to 42; the next evaluation must read that same variable, not a fresh
    // one.
    EXPECT_EQ(value("bump()"), 42);
    EXPECT_EQ(value("counter"), 42);
}

TEST_F(ScriptEngineTest, PostedBodiesArriveAsJson) {
    start();
    ASSERT_TRUE(engine->addMessageHandler("bridge"));
    // Each literal is pasted in as the argument, where a bare function is an expression and needs
    // no parentheses. -0 arrives as 0, as JSON.stringify writes it; 1e21 is beyond a 64-bit
    // integer (about 9.2e18) and stays a floating-point number.
    const std::vector<std::pair<std::string, JsonValue>> cases = {
        {"'close'", "close"},
        {"''", ""},
        {"({width: 300, height: 250.5, customClosePosition: 'top-right'})",
         JsonObject{{"width", 300}, {"height", 250.5}, {"customClosePosition", "top-right"}}},
        {"[1, 'two', {three: [3]}]", JsonArray{1, "two", JsonObject{{"three", JsonArray{3}}}}},
        {"true", true},
        {"null", nullptr},
        {"undefined", nullptr},
        {"function () {}", nullptr},
        {"({keep: 1, gone: undefined, fn: function () {}})", JsonObject{{"keep", 1}}},
        {"[undefined, NaN, Infinity]", JsonArray{nullptr, nullptr, nullptr}},
        {"-0", 0},
        {"1e21", 1e21},
        {"'\\uD83D\\uDE00 \\uD800'", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
    };
    for (const auto& [literal, expected] : cases) {
        // Without this the size check below would count earlier cases, and index 0 would hold the
        // first one's body.
        host.messages.clear();
        value("webkit.messageHandlers.bridge.postMessage(" + literal + ")");
        ASSERT_EQ(host.messages.size(), 1u) << literal;
        EXPECT_EQ(host.messages[0].first, "bridge");
        EXPECT_EQ(host.messages[0].second, expected) << literal;
    }
}

TEST_F(ScriptEngineTest, BodiesThatCannotBeSentThrowInThePageAndDeliverNothing) {
    start();
    ASSERT_TRUE(engine->addMessageHandler("bridge"));
    // The second body is 599 nested arrays, as join puts 599 brackets between 600 empty slots; the
    // third is a text of 1,100,000 characters.
    for (const std::string body : {"(function () { var o = {}; o.o = o; return o; })()",
                                   // Deeper than the app's JSON reader goes.
                                   "JSON.parse(new Array(600).join('[') + new Array(600).join(']'))",
                                   "'x'.repeat(1100 * 1000)"}) {
        const auto result = engine->evaluate("webkit.messageHandlers.bridge.postMessage(" + body + ")", "test");
        ASSERT_FALSE(result.has_value()) << body;
        EXPECT_NE(result.error().message.find("TypeError"), std::string::npos) << body << ": " << result.error().message;
    }
    // A body must be refused before the host hears of it, and the refusal is an ordinary exception
    // that leaves the page running.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(engine->isHalted());
}

TEST_F(ScriptEngineTest, HandlersComeAndGoAndThePageCannotBreakTheBridge) {
    start();
    // No handler has this name yet, so bridge is undefined and reading postMessage from it throws.
    EXPECT_FALSE(engine->evaluate("webkit.messageHandlers.bridge.postMessage('x')", "test").has_value());
    ASSERT_TRUE(engine->addMessageHandler("bridge"));
    EXPECT_EQ(value("typeof webkit.messageHandlers.bridge.postMessage"), "function");
    // Built-ins a page replaces are not the ones the bridge uses.
    value("JSON.stringify = function () { return '\"forged\"'; }; webkit.messageHandlers.bridge.postMessage({a: 1})");
    // One message in all: the failed call above sent nothing. A bridge that looked up
    // JSON.stringify at each call would deliver the forged text instead of the object.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].second, (JsonObject{{"a", 1}}));
    // Both assignments must be ignored without an exception. Had the first taken effect, the
    // second would fail by reading messageHandlers from null.
    value("window.webkit = null; webkit.messageHandlers.bridge = null;");
    EXPECT_EQ(value("typeof window.webkit.messageHandlers.bridge.postMessage"), "function");
    ASSERT_TRUE(engine->removeMessageHandler("bridge"));
    EXPECT_EQ(value("typeof webkit.messageHandlers.bridge"), "undefined");
}

TEST_F(ScriptEngineTest, RunawayScriptsAreStoppedAndHaltThePage) {
    // In the third script each finally block starts another endless loop as the stop unwinds it.
    // In the last, 39 letters can be split among the groups in 2^38 ways, and the final b makes
    // each of them fail.
    const std::vector<std::string> runaways = {
        "while (true) {}",
        // Catching the stop does not help: it keeps unwinding.
        "for (;;) { try { while (true) {} } catch (e) {} }",
        "function spin() { try { for (;;) {} } finally { spin(); } } spin();",
        // Catastrophic backtracking never returns to the bytecode executor.
        "/(a+)+$/.test(new Array(40).join('a') + 'b')",
    };
    for (const std::string& script : runaways) {
        // A halted engine stays halted, so each script gets a new one and an empty record.
        host = RecordingHost{};
        start({.memoryBytes = 8u << 20, .timeSeconds = 0.05});
        const auto result = engine->evaluate(script, "test");
        ASSERT_FALSE(result.has_value()) << script;
        EXPECT_EQ(result.error().code, WebError::Code::javaScriptTimeLimitExceeded) << script;
        EXPECT_TRUE(engine->isHalted());
        // Even a trivial script is refused from now on, with a different code: the limit is named
        // in the result of the evaluation that hit it.
        const auto later = engine->evaluate("1", "test");
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().code, WebError::Code::webContentStopped);
    }
}

TEST_F(ScriptEngineTest, UnboundedAllocationHitsTheMemoryCap) {
    const std::size_t cap = 2u << 20;
    // The second script doubles its text: 21 doublings of one character make 2,097,152, the cap in
    // bytes.
    const std::vector<std::string> hogs = {
        "var a = []; for (;;) a.push('item ' + a.length);",
        "var s = 'x'; for (;;) s += s;",
        // Catching the failure does not keep the page going.
        "var keep = []; for (;;) { try { keep.push('y'.repeat(100000) + keep.length); } catch (e) {} }",
    };
    for (const std::string& script : hogs) {
        host = RecordingHost{};
        // Five seconds leave the scripts time to reach the cap; if the clock ran out first, the
        // code would be javaScriptTimeLimitExceeded.
        start({.memoryBytes = cap, .timeSeconds = 5});
        const auto result = engine->evaluate(script, "test");
        ASSERT_FALSE(result.has_value()) << script;
        EXPECT_EQ(result.error().code, WebError::Code::javaScriptMemoryLimitExceeded) << script;
        // Read after the failure: the refused allocation must not have taken the total past the
        // cap.
        EXPECT_LE(engine->memoryInUse(), cap);
        EXPECT_TRUE(engine->isHalted());
    }
}

TEST_F(ScriptEngineTest, TooSmallACapMeansNoEngine) {
    // Calls make directly, since start() expects success.
    const auto made = ScriptEngine::make(host, {.memoryBytes = 16 * 1024, .timeSeconds = 1});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code, WebError::Code::webContentStopped);
}

TEST_F(ScriptEngineTest, TimersGoThroughTheHostWithTheirArguments) {
    start();
    value("var log = [];"
          "var once = setTimeout(function (a, b) { log.push('once ' + a + b); }, 250, 'x', 'y');"
          "var gone = setTimeout(function () { log.push('gone'); }, 10);"
          "var tick = setInterval(function () { log.push('tick'); }, 1000);"
          "clearTimeout(gone);");
    // Three timers were set; clearTimeout reached cancelTimer and took the 10 ms one out.
    ASSERT_EQ(host.timers.size(), 2u);
    // The number a page gets from setTimeout is the id the host was given, so it finds the entry
    // in the map.
    const auto once = value("once").asInt64().value();
    const auto tick = value("tick").asInt64().value();
    EXPECT_DOUBLE_EQ(host.timers.at(static_cast<std::uint64_t>(once)), 0.25);
    EXPECT_DOUBLE_EQ(host.timers.at(static_cast<std::uint64_t>(tick)), 1.0);

    // Emptied so that an entry found after firing must come from a new request.
    host.timers.clear();
    ASSERT_TRUE(engine->fireTimer(static_cast<std::uint64_t>(once)));
    ASSERT_TRUE(engine->fireTimer(static_cast<std::uint64_t>(once)));  // fired already: nothing
    ASSERT_TRUE(engine->fireTimer(static_cast<std::uint64_t>(tick)));
    EXPECT_EQ(value("log.join()"), "once xy,tick");
    // An interval asks for its next tick after each one.
    EXPECT_EQ(host.timers.count(static_cast<std::uint64_t>(tick)), 1u);
    value("clearInterval(tick)");
    EXPECT_TRUE(host.timers.empty());
}

TEST_F(ScriptEngineTest, NestedZeroDelayTimersAreClampedAsInBrowsers) {
    start();
    value("function again() { setTimeout(again, 0); } setTimeout(again, 0);");
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(host.timers.size(), 1u);
        // A copy of the entry, so id and delay outlive the clear() below, which destroys the map's
        // own.
        const auto [id, delay] = *host.timers.begin();
        delays.push_back(delay);
        host.timers.clear();
        ASSERT_TRUE(engine->fireTimer(id));
    }
    // Round i records a timer set i callbacks deep: rounds 0 to 4 see the 0 asked for, and from
    // round 5 on it is raised to 4 ms.
    EXPECT_EQ(delays, (std::vector<double>{0, 0, 0, 0, 0, 0.004, 0.004, 0.004}));
}

TEST_F(ScriptEngineTest, TimerAndListenerErrorsAreReportedAndTheOthersStillRun) {
    start();
    value("var log = [];"
          "setTimeout(function () { throw new Error('timer failed'); }, 0);"
          "document.addEventListener('DOMContentLoaded', function () { throw new Error('first'); });"
          "document.addEventListener('DOMContentLoaded', function () { log.push('second'); });");
    ASSERT_EQ(host.timers.size(), 1u);
    // This call and the next return true although script threw: such errors go to the host's
    // uncaughtScriptError, in the order they happen.
    EXPECT_TRUE(engine->fireTimer(host.timers.begin()->first));
    EXPECT_TRUE(engine->setReadyState(ReadyState::interactive));
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_NE(host.errors[0].message.find("timer failed"), std::string::npos);
    EXPECT_NE(host.errors[1].message.find("first"), std::string::npos);
    EXPECT_EQ(value("log.join()"), "second");
}

TEST_F(ScriptEngineTest, DocumentEventsFireInBrowserOrder) {
    start();
    // The text at the end is the script's result: without it the last value would be the onload
    // function, which cannot be handed back, and value() would fail the test.
    value("var log = [];"
          "document.onreadystatechange = function () { log.push('state ' + document.readyState); };"
          "window.addEventListener('DOMContentLoaded', function (e) { log.push('window ' + e.type); });"
          "document.addEventListener('DOMContentLoaded', function (e) { log.push('document ' + e.type); });"
          "var twice = function () { log.push('load listener'); };"
          "window.addEventListener('load', twice); window.addEventListener('load', twice);"
          "window.addEventListener('load', { handleEvent: function (e) { log.push('handler object ' + e.type); } });"
          "window.onload = function () { log.push('onload'); }; 'listening';");
    ASSERT_TRUE(engine->setReadyState(ReadyState::interactive));
    ASSERT_TRUE(engine->setReadyState(ReadyState::complete));
    // The function added twice for load runs once. DOMContentLoaded reaches the document before
    // the window, and each state change is announced before the event that goes with it.
    EXPECT_EQ(value("log.join('|')"),
              "state interactive|document DOMContentLoaded|window DOMContentLoaded|state complete|onload|"
              "load listener|handler object load");
    EXPECT_EQ(value("document.readyState"), "complete");
}

TEST_F(ScriptEngineTest, ConsoleOutputReachesTheHostAsText) {
    start();
    value("console.log('a', 1, {b: 2}, [3], null); console.error('bad'); console.debug(undefined);");
    ASSERT_EQ(host.console.size(), 3u);
    // Arguments are joined with single spaces, objects and arrays as JSON text.
    EXPECT_EQ(host.console[0], (std::pair<ConsoleLevel, std::string>{ConsoleLevel::log, "a 1 {\"b\":2} [3] null"}));
    EXPECT_EQ(host.console[1], (std::pair<ConsoleLevel, std::string>{ConsoleLevel::error, "bad"}));
    EXPECT_EQ(host.console[2], (std::pair<ConsoleLevel, std::string>{ConsoleLevel::debug, "undefined"}));
}

}  // namespace
}  // namespace qor::platform::web
