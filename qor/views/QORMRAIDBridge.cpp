/*
 * Builds the JavaScript that joins a creative's page to native code. The shim gives the page a
 * window.mraid object and gives native code a set of window.__qorMraid hooks. Page calls such as
 * open or resize travel out through webkit message handlers, while the script builders below
 * return text that calls the hooks to send state, exposure, volume and errors back in. Nothing
 * here evaluates that text; the caller has to run it in the page. The shim must be loaded first,
 * and it reports 'loading' until the ready script or a state script runs.
 */
#include "qor/views/QORMRAIDBridge.h"

#include <cmath>

#include "qor/display/QORCreativeDocument.h"
#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::QORMRAIDBridge {

namespace {

// Listeners are copied before an event fires, and a throwing listener does not stop the next one. State changes
// come only from native code.
constexpr std::string_view kShim = R"JS((function(){'use strict';
if(window.mraid){return;}
window.MRAID_ENV=Object.freeze({version:'3.0',sdk:'QORAds',sdkVersion:'3.0.0-alpha01'});
var listeners=Object.create(null);
var state='loading';
var viewable=false;
var defaultPosition=null;
var expandProperties={width:0,height:0,useCustomClose:false,isModal:true};
var resizeProperties={width:0,height:0,offsetX:0,offsetY:0,customClosePosition:'top-right',allowOffscreen:false};
var orientationProperties={allowOrientationChange:true,forceOrientation:'none'};
function copy(v){return JSON.parse(JSON.stringify(v));}
function isObject(v){return v!==null&&typeof v==='object';}
function num(v){var n=Number(v);return isNaN(n)?0:n;}
function text(v){return v===undefined||v===null?'':String(v);}
function merge(into,p){var k=Object.keys(p);for(var i=0;i<k.length;i++){into[k[i]]=p[k[i]];}}
function post(name,body){var w=window.webkit,h=w&&w.messageHandlers&&w.messageHandlers[name];if(h){h.postMessage(body);}}
function fire(name){
var args=Array.prototype.slice.call(arguments,1);
if(name==='error'){args=[args[0]?String(args[0]):'unknown error',text(args[1])];}
var list=(listeners[name]||[]).slice();
for(var i=0;i<list.length;i++){try{list[i].apply(window,args);}catch(e){}}
}
function currentPosition(){return {x:0,y:0,width:num(window.innerWidth),height:num(window.innerHeight)};}
function screenSize(){var s=window.screen||{};return {width:num(s.width),height:num(s.height)};}
window.__qorMraidReady=function(w,h){
defaultPosition={x:0,y:0,width:num(w),height:num(h)};
state='default';fire('stateChange',state);fire('ready');
};
window.__qorMraidSetState=function(s,w,h){
state=s;fire('stateChange',s);
if(w>=0&&h>=0){fire('sizeChange',w,h);}
};
window.__qorMraidSetExposure=function(p,r,o){
var n=Number(p),v=n>0;
if(v!==viewable){viewable=v;fire('viewableChange',v);}
fire('exposureChange',isNaN(n)?0:n,r||{x:0,y:0,width:0,height:0},o===undefined?null:o);
};
window.__qorMraidSetAudioVolume=function(v){fire('audioVolumeChange',Number(v));};
window.__qorMraidFire=fire;
window.mraid={
getVersion:function(){return '3.0';},
getState:function(){return state;},
isViewable:function(){return viewable;},
getPlacementType:function(){return 'inline';},
getCurrentPosition:currentPosition,
getDefaultPosition:function(){return copy(defaultPosition||currentPosition());},
getMaxSize:screenSize,
getScreenSize:screenSize,
getCurrentAppOrientation:function(){var s=screenSize();return {orientation:s.width>s.height?'landscape':'portrait',locked:true};},
getOrientationProperties:function(){return copy(orientationProperties);},
setOrientationProperties:function(p){
if(!isObject(p)){fire('error','invalid orientation properties','setOrientationProperties');return;}
var f=p.forceOrientation;
orientationProperties={allowOrientationChange:p.allowOrientationChange!==false,
forceOrientation:f==='portrait'||f==='landscape'||f==='none'?f:'none'};
},
getExpandProperties:function(){return copy(expandProperties);},
setExpandProperties:function(p){if(isObject(p)){merge(expandProperties,p);}},
getResizeProperties:function(){return copy(resizeProperties);},
setResizeProperties:function(p){
if(!isObject(p)){fire('error','invalid resize properties','setResizeProperties');return;}
merge(resizeProperties,p);
},
getLocation:function(){return null;},
supports:function(f){return f==='inlineVideo';},
open:function(url){post('qorMraidOpen',text(url));},
close:function(){post('qorMraidClose','close');},
unload:function(){post('qorMraidUnload','unload');},
expand:function(url){post('qorMraidExpand',text(url));},
resize:function(){post('qorMraidResize',copy(resizeProperties));},
useCustomClose:function(){},
playVideo:function(){fire('error','external video is disabled; use inline HTML5 video','playVideo');},
storePicture:function(){fire('error','storePicture is disabled by publisher policy','storePicture');},
createCalendarEvent:function(){fire('error','calendar is disabled by publisher policy','createCalendarEvent');},
addEventListener:function(n,fn){if(typeof fn==='function'){(listeners[n]=listeners[n]||[]).push(fn);}},
removeEventListener:function(n,fn){
if(typeof fn!=='function'){listeners[n]=[];return;}
var kept=[],l=listeners[n]||[];
for(var i=0;i<l.length;i++){if(l[i]!==fn){kept.push(l[i]);}}
listeners[n]=kept;
}
};
})();)JS";

// A JSON string literal that an ES5 script engine also reads: U+2028 and U+2029 end lines there, so they are
// escaped.
std::optional<std::string> scriptString(std::string_view text) {
    // Bytes that are not valid UTF-8 yield nullopt, so the caller gets no literal instead of an
    // altered one.
    if (!platform::text::isValidUtf8(text)) return std::nullopt;
    platform::JsonTextWriter writer;
    writer.value(text);
    auto written = writer.finish();
    if (!written) return std::nullopt;
    std::string out;
    out.reserve(written->size());
    // Works on bytes of the finished JSON. Both separators can occur only inside the quotes there,
    // so replacing them keeps the literal well formed.
    for (std::size_t i = 0; i < written->size(); ++i) {
        // Near the end, compare takes whatever bytes remain; a shorter piece cannot equal a
        // three-byte sequence, so no separate length check is needed.
        if (written->compare(i, 3, "\xE2\x80\xA8") == 0 || written->compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += (*written)[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back((*written)[i]);
        }
    }
    return out;
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run. Running the script
// twice in one page is harmless to existing listeners and state, because it returns early once
// window.mraid exists. Calls such as expand or close only post a message and leave getState
// unchanged, and the message is dropped silently when no handler of that name is registered.
std::string_view shimScript() { return kShim; }

const std::string& headBlock() {
    // Built on the first call and then shared; initialisation of a local static is thread-safe,
    // and the returned reference stays valid between calls.
    static const std::string block = [] {
        std::string text(kCreativeContentSecurityPolicyElement);
        text +=
            "<meta name=\"viewport\" "
            "content=\"width=device-width,initial-scale=1,maximum-scale=1,user-scalable=no\">\n";
        text += "<script>";
        // The shim goes in unescaped, so its source must not contain a closing script tag, even
        // inside a string or comment, or the HTML parser would end the element there.
        text += kShim;
        text += "</script>";
        return text;
    }();
    return block;
}

std::string numberText(double value) {
    // NaN and the infinities have no JSON-style number form, so they become zero and the generated
    // call still parses.
    if (!std::isfinite(value)) return "0.0";
    return platform::text::doubleDescription(value);
}

// A separate overload keeps a float from being widened before formatting: 0.1f as a double is
// 0.10000000149011612.
std::string numberText(float value) {
    if (!std::isfinite(value)) return "0.0";
    return platform::text::floatDescription(value);
}

std::string readyScript(double width, double height) {
    // The guard before && makes the script do nothing in a page without the shim. Otherwise the
    // hook records the default position, moves to 'default' and fires stateChange before ready.
    // Each run fires both events again.
    return "window.__qorMraidReady&&window.__qorMraidReady(" + numberText(width) + "," + numberText(height) + ");";
}

// The hook fires sizeChange only when both sizes are zero or more, so passing -1 and -1 reports a
// state change alone. A NaN size does not suppress it, since numberText turns it into 0.0.
std::string stateScript(std::string_view state, double width, double height) {
    std::string quoted;
    for (char c : state) {
        if (c != '\'') quoted.push_back(c);
    }
    return "window.__qorMraidSetState&&window.__qorMraidSetState('" + quoted + "'," + numberText(width) + "," +
           numberText(height) + ");";
}

std::string exposureScript(double percentage, const platform::ui::Rect& visible) {
    // The hook treats any percentage above zero as viewable and fires viewableChange only when
    // that flips, but fires exposureChange on every call. Going from 0 to 40 to 60 gives one
    // viewableChange and an exposureChange per call. A non-finite percentage arrives as 0.0 and so
    // counts as not viewable.
    return "window.__qorMraidSetExposure&&window.__qorMraidSetExposure(" + numberText(percentage) +
           ",{x:" + numberText(visible.origin.x) + ",y:" + numberText(visible.origin.y) +
           ",width:" + numberText(visible.size.width) + ",height:" + numberText(visible.size.height) + "},null);";
}

std::string volumeScript(float volume) {
    // The shim passes the volume to current listeners without storing it, so a listener added
    // later hears nothing until the next call.
    return "window.__qorMraidSetAudioVolume&&window.__qorMraidSetAudioVolume(" + numberText(volume) + ");";
}

std::optional<std::string> errorScript(std::string_view message, std::string_view action) {
    // Each encoded value already carries its own double quotes, which is why none are added when
    // the call is assembled.
    const auto encodedMessage = scriptString(message);
    const auto encodedAction = scriptString(action);
    // If either text cannot be encoded there is no script at all, so callers must handle nullopt.
    // An empty message still encodes, and the shim's fire function then reports it as 'unknown
    // error'.
    if (!encodedMessage || !encodedAction) return std::nullopt;
    return "window.__qorMraidFire&&window.__qorMraidFire('error'," + *encodedMessage + "," + *encodedAction + ");";
}

}  // namespace qor::QORMRAIDBridge
