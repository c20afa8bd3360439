// Internal: what a page posted to a named handler.
#pragma once

#include <string>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/web/FrameInfo.h"

namespace qor::platform::web {

// What a page posted to a named handler (`window.webkit.messageHandlers.<name>.postMessage(body)`).
//
// The body is the posted value as JSON carries it: a text or number stays one (whole numbers as integers), an
// object becomes a JsonObject of its own enumerable members in their order, an array a JsonArray, true, false
// and null stay themselves. Inside objects, undefined, functions and symbols are left out; inside arrays they
// become null, as do NaN and the infinities; a date becomes its ISO 8601 text; `undefined` or a function
// posted alone becomes null. A cyclic value, or one larger than the bridge carries, makes postMessage throw in
// the page and nothing is delivered.
struct ScriptMessage {
    std::string name;
    JsonValue body;
    // The frame that posted it: the page's main frame for its own scripts.
    FrameInfo frameInfo;

    bool operator==(const ScriptMessage&) const = default;
};

}  // namespace qor::platform::web
