/*
 * Runs the shim in a headless web view and checks both directions of the bridge: what page calls
 * to mraid post to native, and what the native scripts make page listeners hear. ShimTest wraps a
 * creative with the real head block, loads it, then drives the page through eval and reads answers
 * back as JSON values. load and eval drain the main loop before they return, so a test can treat
 * each step as finished. Script errors gather in the fixture and fail the test at TearDown. The
 * plain TEST cases need no page and compare exact script and document texts.
 */
#include "qor/views/QORMRAIDBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/display/QORCreativeDocument.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/ScriptMessageHandler.h"
#include "qor/platform/web/WebView.h"
#include "testing/JsonValuePrinter.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using platform::MainLoop;
using platform::web::WebView;

class RecordingHandler : public platform::web::ScriptMessageHandler {
public:
    void userContentController(platform::web::UserContentController&,
                               const platform::web::ScriptMessage& message) override {
        // The body is written as JSON, so a string keeps its quotes (qorMraidClose "close") and an
        // object shows its keys in posted order. A "?" stands for a body that yields no text.
        posted.push_back(message.name + " " + message.body.write().value_or("?"));
    }
    std::vector<std::string> posted;
};

// A creative page with the head block, in a headless web view whose five bridge handlers write down what the
// shim posts. `window.log` collects what the test's listeners hear.
class ShimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same recorder is registered under each name, so posted keeps one order across the
        // different handlers, not one list per handler.
        for (auto name : QORMRAIDBridge::handlerNames) {
            web_->userContentController().addScriptMessageHandler(handler_, std::string(name));
        }
        // Set before any page loads, so an error raised while the shim itself runs is collected
        // too.
        web_->setScriptErrorHandler([this](const platform::web::WebError& error) { errors_.push_back(error.message); });
    }
    void TearDown() override {
        // The view goes first and the loop is drained afterwards, so work still queued runs while
        // errors_ exists and whatever it reports is counted by the check below.
        web_.reset();
        MainLoop::shared().drain();
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(errors_.empty()) << errors_.front();
    }

    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on with
    // whatever page was there before. Loading again within a test gives a fresh page with the
    // shim's starting values.
    void load(const std::string& creative) {
        auto document = buildMraidCreativeDocument(creative, QORMRAIDBridge::headBlock());
        ASSERT_TRUE(document);
        web_->loadHTMLString(*document, creativeDocumentBaseURL());
        MainLoop::shared().drain();
    }
    // The callback writes to a local by reference, so the drain must come before the return. A
    // script failure comes back as a string starting with "error: ", which makes a mismatch
    // readable in the test output; an answer that never came would read as a default JsonValue.
    JsonValue eval(const std::string& script) {
        JsonValue value;
        web_->evaluateJavaScript(script, [&](std::expected<JsonValue, platform::web::WebError> result) {
            value = result ? *result : JsonValue("error: " + result.error().message);
        });
        MainLoop::shared().drain();
        return value;
    }
    // Listens to `events` writing "name:arg,arg" lines into window.log.
    void listen(const std::string& events) {
        // The events text is pasted in as a JavaScript array literal, such as ['ready','error'].
        // Each argument is stringified on its own and joined with commas: no arguments give
        // "ready:", and two numbers give "sizeChange:375,812". The log starts empty on every call.
        eval("window.log=[];" + events +
             ".forEach(function(n){mraid.addEventListener(n,function(){"
             "log.push(n+':'+Array.prototype.slice.call(arguments).map(function(a){return "
             "JSON.stringify(a);}).join(','))"
             "});});");
    }
    JsonValue log() { return eval("log"); }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Declared after clock_, which it needs, and before web_, so the web view is created and
    // destroyed while the manual clock is installed.
    platform::ScopedClock scoped_{clock_};
    // This 320 by 50 frame is where the default position expected before ready comes from.
    std::shared_ptr<WebView> web_ = platform::ui::View::make<WebView>(platform::ui::Rect{0, 0, 320, 50});
    std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
    std::vector<std::string> errors_;
};

TEST_F(ShimTest, StartsLoadingWithItsEnvironmentAndAnswersTheFixedQuestions) {
    load("<html><head></head><body>ad</body></html>");
    EXPECT_EQ(eval("JSON.stringify(MRAID_ENV)+' '+Object.isFrozen(MRAID_ENV)"),
              JsonValue(R"({"version":"3.0","sdk":"QORAds","sdkVersion":"3.0.0-alpha01"} true)"));
    EXPECT_EQ(eval("[mraid.getVersion(),mraid.getState(),mraid.isViewable(),mraid.getPlacementType(),"
                   "mraid.getLocation(),mraid.supports('inlineVideo'),mraid.supports('sms')]"),
              JsonValue(platform::JsonArray{"3.0", "loading", false, "inline", nullptr, true, false}));
    // Before ready the default position is the current one; the copy cannot change the shim's state.
    EXPECT_EQ(eval("var p=mraid.getDefaultPosition();p.width=1;JSON.stringify(mraid.getDefaultPosition())"),
              JsonValue(R"({"x":0,"y":0,"width":320,"height":50})"));
    // The changed object is a copy as well: a second read still gives the initial width of 0.
    EXPECT_EQ(eval("var e=mraid.getExpandProperties();e.width=5;mraid.getExpandProperties().width"), JsonValue(0));
}

TEST_F(ShimTest, APageWithItsOwnMraidKeepsItAndNativeCallsFindNothing) {
    // A script before the head start tag runs before the head block.
    load("<html><script>window.mraid={own:true};</script><head></head><body>ad</body></html>");
    EXPECT_EQ(eval("typeof MRAID_ENV"), JsonValue("undefined"));
    // The script tests for the global function before calling it. The shim stepped aside here, so
    // the test yields undefined and nothing is called.
    eval(QORMRAIDBridge::readyScript(320, 50));
    EXPECT_EQ(eval("JSON.stringify(mraid)"), JsonValue(R"({"own":true})"));
    EXPECT_EQ(eval("typeof window.__qorMraidReady"), JsonValue("undefined"));
}

TEST_F(ShimTest, NativeReadyStateAndExposureFireTheirEventsInOrder) {
    load("<p>ad</p>");
    listen("['ready','stateChange','sizeChange','viewableChange','exposureChange','audioVolumeChange']");
    // The state moves to default before ready fires, so a ready listener that asks for the state
    // already gets "default".
    eval(QORMRAIDBridge::readyScript(320, 50));
    // Going from 0 to 50 percent turns the page viewable, and viewableChange is heard before the
    // exposure itself.
    eval(QORMRAIDBridge::exposureScript(50, platform::ui::Rect{0, 25, 320, 25}));
    eval(QORMRAIDBridge::exposureScript(0, platform::ui::Rect::zero()));
    // Repeating zero exposure leaves viewability as it was, so only exposureChange fires again; it
    // is not filtered for duplicates.
    eval(QORMRAIDBridge::exposureScript(0, platform::ui::Rect::zero()));
    // A size of -1 by -1 means no size to report: the state changes without a sizeChange, unlike
    // the expanded call after it.
    eval(QORMRAIDBridge::stateScript("hidden", -1, -1));
    eval(QORMRAIDBridge::stateScript("expanded", 375, 812));
    eval(QORMRAIDBridge::volumeScript(0.3f));
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{
                         "stateChange:\"default\"",
                         "ready:",
                         "viewableChange:true",
                         "exposureChange:50,{\"x\":0,\"y\":25,\"width\":320,\"height\":25},null",
                         "viewableChange:false",
                         "exposureChange:0,{\"x\":0,\"y\":0,\"width\":0,\"height\":0},null",
                         "exposureChange:0,{\"x\":0,\"y\":0,\"width\":0,\"height\":0},null",
                         "stateChange:\"hidden\"",
                         "stateChange:\"expanded\"",
                         "sizeChange:375,812",
                         "audioVolumeChange:0.3",
                     }));
    // The default position stays at the 320 by 50 given with ready, although the expanded size was
    // 375 by 812.
    EXPECT_EQ(eval("[mraid.getState(),mraid.isViewable(),JSON.stringify(mraid.getDefaultPosition())]"),
              JsonValue(platform::JsonArray{"expanded", false, R"({"x":0,"y":0,"width":320,"height":50})"}));
}

TEST_F(ShimTest, MissingExposureValuesReadAsZeroAndNull) {
    load("<p>ad</p>");
    listen("['viewableChange','exposureChange']");
    // Text that is no number counts as 0 percent. The page was not viewable before, so no
    // viewableChange is heard, and the absent rectangle and occlusions become zeros and null.
    eval("__qorMraidSetExposure('abc')");
    // A numeric string is converted: '12.5' is heard as the number 12.5 and makes the page
    // viewable. Occlusions that are given pass through unchanged.
    eval("__qorMraidSetExposure('12.5',{x:1,y:2,width:3,height:4},[1])");
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{
                         "exposureChange:0,{\"x\":0,\"y\":0,\"width\":0,\"height\":0},null",
                         "viewableChange:true",
                         "exposureChange:12.5,{\"x\":1,\"y\":2,\"width\":3,\"height\":4},[1]",
                     }));
}

TEST_F(ShimTest, OrientationPropertiesFollowTheirRules) {
    struct Case {
        const char* argument;
        const char* properties;
        const char* heard;
    };
    // Orientation names are matched by exact case, so 'PORTRAIT' falls back to "none". Only a real
    // false turns allowOrientationChange off; 0 and 'false' leave it true. An argument that is not
    // an object changes nothing and fires an error.
    const Case cases[] = {
        {"{forceOrientation:'PORTRAIT'}", R"({"allowOrientationChange":true,"forceOrientation":"none"})", ""},
        {"{allowOrientationChange:false,forceOrientation:'landscape'}",
         R"({"allowOrientationChange":false,"forceOrientation":"landscape"})", ""},
        {"{allowOrientationChange:0,forceOrientation:'portrait'}",
         R"({"allowOrientationChange":true,"forceOrientation":"portrait"})", ""},
        {"{allowOrientationChange:'false',forceOrientation:1}",
         R"({"allowOrientationChange":true,"forceOrientation":"none"})", ""},
        {"'portrait'", R"({"allowOrientationChange":true,"forceOrientation":"none"})",
         R"(error:"invalid orientation properties","setOrientationProperties")"},
        {"null", R"({"allowOrientationChange":true,"forceOrientation":"none"})",
         R"(error:"invalid orientation properties","setOrientationProperties")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Reloaded for each case, so properties set by the previous case cannot carry over.
        load("<p>ad</p>");
        listen("['error']");
        eval(std::string("mraid.setOrientationProperties(") + c.argument + ")");
        EXPECT_EQ(eval("JSON.stringify(mraid.getOrientationProperties())"), JsonValue(c.properties));
        EXPECT_EQ(eval("log.join('|')"), JsonValue(c.heard));
    }
}

TEST_F(ShimTest, RefusedCallsFireErrorsAndPropertiesMergeKeyByKey) {
    load("<p>ad</p>");
    listen("['error']");
    eval("mraid.setResizeProperties('300x250')");
    // Unlike the resize call above, a non-object here is ignored silently: the expected log has no
    // entry for it.
    eval("mraid.setExpandProperties('big')");
    // Values are stored as given, without conversion: '250' stays a string, and the unknown key
    // extra is kept too.
    eval("mraid.setResizeProperties({width:300,height:'250',extra:1})");
    eval("mraid.setExpandProperties({useCustomClose:true})");
    eval("mraid.playVideo('https://v.example.com/a.mp4');mraid.storePicture();mraid.createCalendarEvent()");
    // Firing an error with no arguments fills in "unknown error" and an empty action, so listeners
    // still receive two strings.
    eval("__qorMraidFire('error')");
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{
                         R"(error:"invalid resize properties","setResizeProperties")",
                         R"(error:"external video is disabled; use inline HTML5 video","playVideo")",
                         R"(error:"storePicture is disabled by publisher policy","storePicture")",
                         R"(error:"calendar is disabled by publisher policy","createCalendarEvent")",
                         R"(error:"unknown error","")",
                     }));
    // Keys that were not passed keep their defaults, and the unknown key comes last in the output.
    EXPECT_EQ(eval("JSON.stringify(mraid.getResizeProperties())"),
              JsonValue(R"({"width":300,"height":"250","offsetX":0,"offsetY":0,"customClosePosition":"top-right",)"
                        R"("allowOffscreen":false,"extra":1})"));
    EXPECT_EQ(eval("JSON.stringify(mraid.getExpandProperties())"),
              JsonValue(R"({"width":0,"height":0,"useCustomClose":true,"isModal":true})"));
}

TEST_F(ShimTest, ListenersAreCopiedBeforeFiringAndAThrowingOneDoesNotStopTheRest) {
    load("<p>ad</p>");
    eval(
        "window.log=[];"
        "function second(){log.push('second');}"
        "mraid.addEventListener('ready',function(){log.push('first');mraid.removeEventListener('ready',second);"
        "throw new Error('listener fails');});"
        "mraid.addEventListener('ready',second);mraid.addEventListener('ready',second);"
        "mraid.addEventListener('ready','not a function');");
    // The first listener removes second while the event is being fired and then throws. Both
    // registrations of second must still run in this round, and TearDown confirms that the
    // exception did not surface as a script error.
    eval(QORMRAIDBridge::readyScript(320, 50));
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{"first", "second", "second"}));
    // The removal took both copies; without a function every listener of the event goes.
    eval("log=[];__qorMraidFire('ready');mraid.removeEventListener('ready');__qorMraidFire('ready')");
    // One entry for two firings: the first reaches only the throwing listener, which logs before
    // it throws, and the second finds no listeners.
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{"first"}));
}

TEST_F(ShimTest, RequestsArePostedToTheirHandlers) {
    load("<p>ad</p>");
    eval(
        "mraid.open();mraid.open('https://landing.example.com/a');mraid.close();mraid.unload();"
        "mraid.expand(null);mraid.setResizeProperties({width:300,height:250,offsetX:-5});mraid.resize();"
        "mraid.useCustomClose(true)");
    // Eight calls lead to six posts: setResizeProperties and useCustomClose send nothing by
    // themselves. A missing URL is posted as an empty string, and resize sends the full merged
    // properties, so offsetY appears as 0 although the page set only offsetX.
    EXPECT_EQ(
        handler_->posted,
        (std::vector<std::string>{
            R"(qorMraidOpen "")",
            R"(qorMraidOpen "https://landing.example.com/a")",
            R"(qorMraidClose "close")",
            R"(qorMraidUnload "unload")",
            R"(qorMraidExpand "")",
            R"(qorMraidResize {"width":300,"height":250,"offsetX":-5,"offsetY":0,"customClosePosition":"top-right","allowOffscreen":false})",
        }));
    // The shim never changes its state by itself.
    EXPECT_EQ(eval("mraid.getState()"), JsonValue("loading"));
}

TEST(QORMRAIDBridgeScripts, NativeScriptTextsAreExact) {
    EXPECT_EQ(QORMRAIDBridge::readyScript(320, 50), "window.__qorMraidReady&&window.__qorMraidReady(320.0,50.0);");
    EXPECT_EQ(QORMRAIDBridge::stateScript("it's", 320.5, -1),
              "window.__qorMraidSetState&&window.__qorMraidSetState('its',320.5,-1.0);");
    // Doubles keep every digit needed to read back the same value, while 0.1 stays short.
    EXPECT_EQ(QORMRAIDBridge::exposureScript(33.333333333333336, platform::ui::Rect{0, 12.5, 320, 0.1}),
              "window.__qorMraidSetExposure&&window.__qorMraidSetExposure(33.333333333333336,"
              "{x:0.0,y:12.5,width:320.0,height:0.1},null);");
    // This relies on the float overload of numberText. Widened to double first, 0.3f would come
    // out as 0.30000001192092896.
    EXPECT_EQ(QORMRAIDBridge::volumeScript(0.3f),
              "window.__qorMraidSetAudioVolume&&window.__qorMraidSetAudioVolume(0.3);");
    EXPECT_EQ(QORMRAIDBridge::volumeScript(1.0f),
              "window.__qorMraidSetAudioVolume&&window.__qorMraidSetAudioVolume(1.0);");
    // U+2028 is written as an escape because older JavaScript treats the raw character as a line
    // end, which would break the string literal.
    EXPECT_EQ(QORMRAIDBridge::errorScript("say \"no\"\n\u2028", "expand"),
              "window.__qorMraidFire&&window.__qorMraidFire('error',\"say \\\"no\\\"\\n\\u2028\",\"expand\");");
    // The byte 0xff cannot occur in UTF-8, so there is no script at all rather than one with a
    // damaged message.
    EXPECT_FALSE(QORMRAIDBridge::errorScript("bad \xff", "expand"));
    // Values that no script can carry are written as zero.
    EXPECT_EQ(QORMRAIDBridge::numberText(std::numeric_limits<double>::quiet_NaN()), "0.0");
    // The exponent form is left as it is, with no fraction digit added; JavaScript reads it as a
    // number.
    EXPECT_EQ(QORMRAIDBridge::numberText(1e-7), "1e-07");
}

TEST_F(ShimTest, ErrorScriptsWithLineSeparatorsRunInThePage) {
    load("<p>ad</p>");
    listen("['error']");
    // The optional is dereferenced directly because both texts are valid UTF-8.
    eval(*QORMRAIDBridge::errorScript("line\u2028break", "resize"));
    // The separator is still there: the message arrived whole.
    EXPECT_EQ(log(), JsonValue(platform::JsonArray{"error:\"line\u2028break\",\"resize\""}));
}

TEST(QORMRAIDBridgeDocument, TheHeadBlockGoesWhereTheCreativeDocumentPutsIt) {
    const std::string& block = QORMRAIDBridge::headBlock();
    // An ASSERT, because the offsets below are counted from the end of this element. The policy
    // has to come first: a policy in a meta element does not govern content that precedes it.
    ASSERT_TRUE(block.starts_with(kCreativeContentSecurityPolicyElement));
    const std::string viewport =
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,maximum-scale=1,user-scalable=no\">\n";
    EXPECT_EQ(block.substr(kCreativeContentSecurityPolicyElement.size(), viewport.size()), viewport);
    EXPECT_EQ(block.substr(kCreativeContentSecurityPolicyElement.size() + viewport.size()),
              "<script>" + std::string(QORMRAIDBridge::shimScript()) + "</script>");

    struct Case {
        const char* creative;
        std::optional<std::string> document;
    };
    // An existing head gets the block right after its start tag, ahead of the title; a page
    // without a head gains one, and a bare fragment is wrapped in a whole document. A creative
    // with a plain http image or with only blanks gives no document.
    const Case cases[] = {
        {"<html><head><title>t</title></head><body>ad</body></html>",
         "<html><head>" + block + "<title>t</title></head><body>ad</body></html>"},
        {"<html lang=\"zh\"><body>ad</body></html>",
         "<html lang=\"zh\"><head>" + block + "</head><body>ad</body></html>"},
        {"<div>ad</div>", "<!doctype html><html><head>" + block + "</head><body><div>ad</div></body></html>"},
        {"<img src=\"http://cdn.example.com/a.png\">", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creative);
        EXPECT_EQ(buildMraidCreativeDocument(c.creative, block), c.document);
    }
}

}  // namespace
}  // namespace qor
