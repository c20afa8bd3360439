// Feeds arbitrary bytes to the conversion of page values into the host's JSON (message bodies and script results),
// on a bare script context of the engine's library: no page or engine process starts. Byte 0 picks how the rest
// becomes a value: JSON read by the engine, a text marked as the page's own JSON, such a mark holding something
// else, or the input's value inside one of the shapes a page can make that JSON cannot hold or that throw while
// written (functions, symbols, big integers, cycles, throwing toJSON and proxies, lone surrogates). Checks that no
// engine exception is left pending, that whatever comes out writes and reads back as itself (a number past the
// double range in the page's own JSON text stays an infinity, as the host's reader keeps it), that a marked text
// that is JSON reads as exactly that JSON, and that JSON both readers accept converts.
#include <jsc/jsc.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzJson.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/script/PageValue.h"

using qor::fuzz::check;
using qor::platform::JsonValue;
using qor::platform::script::jsonOfPageValue;

namespace {

// `input` is the rest of the input read as JSON by the engine (undefined when it does not read).
constexpr std::string_view kShapes[] = {
    "input",
    "[input, undefined, function () {}, Symbol('s'), NaN, -0, 1e400]",
    "({k: input, f() {}, u: undefined})",
    "(() => { const o = {v: input}; o.self = o; return o; })()",
    "({toJSON() { return input; }})",
    "({toJSON() { throw new Error('page'); }})",
    "[input, 10n]",
    "({__qorJson: input})",
    "({__qorJson: JSON.stringify(input)})",
    "({get __qorJson() { throw 1; }})",
    "new Proxy({}, {get() { throw 1; }})",
    "new Proxy({}, {has() { throw 1; }})",
    "({'\\ud800': input, s: '\\udc00'})",
    "Object.assign(Object.create(null), {input})",
    "new Date(NaN)",
    "(function () {})",
};

struct Context {
    JSCContext* context = jsc_context_new();
};

}  // namespace

// The script library keeps what its collector has not yet freed past an input; as in scripts/lsan.supp for the
// tests, only allocations made inside that library are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Context holder;
    JSCContext* context = holder.context;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    JSCValue* value = nullptr;
    switch (mode % 4) {
        case 0:
        case 3: {
            JSCValue* input = jsc_value_new_from_json(context, rest.c_str());
            jsc_context_clear_exception(context);
            if (!input) input = jsc_value_new_undefined(context);
            if (mode % 4 == 0) {
                value = input;
                break;
            }
            jsc_context_set_value(context, "input", input);
            g_object_unref(input);
            const std::string_view shape = kShapes[(mode >> 2) % std::size(kShapes)];
            value = jsc_context_evaluate(context, shape.data(), static_cast<gssize>(shape.size()));
            check(jsc_context_get_exception(context) == nullptr);
            break;
        }
        case 1: {
            GBytes* bytes = g_bytes_new(rest.data(), rest.size());
            JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            value = jsc_value_new_object(context, nullptr, nullptr);
            jsc_value_object_set_property(value, "__qorJson", text);
            g_object_unref(text);
            break;
        }
        default: {
            JSCValue* inner = jsc_value_new_from_json(context, rest.c_str());
            jsc_context_clear_exception(context);
            value = jsc_value_new_object(context, nullptr, nullptr);
            if (inner) {
                jsc_value_object_set_property(value, "__qorJson", inner);
                g_object_unref(inner);
            }
            break;
        }
    }

    const auto json = jsonOfPageValue(value);
    check(jsc_context_get_exception(context) == nullptr);
    if (json) {
        const auto written = json->write();
        check(written.has_value() || (mode % 4 != 0 && qor::fuzz::holdsNonFinite(*json)));
        if (written) {
            const auto again = JsonValue::parse(*written);
            check(again.has_value() && *again == *json);
        }
    }
    const auto ours = JsonValue::parse(rest);
    // A marked text is the page's own JSON: read whole, as the host's reader reads it.
    if (mode % 4 == 1 && qor::platform::text::isValidUtf8(rest)) {
        check(json.has_value() == ours.has_value());
        if (json) check(*json == *ours);
    }
    // JSON the engine and the host both read is always handed on.
    if (mode % 4 == 0 && ours && rest.find('\0') == std::string::npos && !jsc_value_is_undefined(value)) {
        check(json.has_value());
    }
    if (value) g_object_unref(value);
    return 0;
}
