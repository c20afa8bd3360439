// Internal: a web page's script value as JSON.
#pragma once

#include <optional>

#include "qor/platform/json/JsonValue.h"

// The engine's script value type, declared here so that its headers stay in the implementation files.
typedef struct _JSCValue JSCValue;

namespace qor::platform::script {

// A value of the page as message bodies and script results hand it to the host (JSON's rules, see
// ScriptMessage): undefined (or no value) as null; an object carrying "__qorJson" as the JSON text that member
// holds, read whole; anything else through the engine's own JSON writer. None for what JSON cannot hold
// (functions, symbols, big integers, cycles, a writer that throws) or a text that does not read as JSON. An
// exception the engine raised on the way is cleared. Needs only a script context, not a page.
std::optional<JsonValue> jsonOfPageValue(JSCValue* value);

}  // namespace qor::platform::script
