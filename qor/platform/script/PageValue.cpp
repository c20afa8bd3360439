#include "qor/platform/script/PageValue.h"

#include <jsc/jsc.h>

#include <string_view>

namespace qor::platform::script {

namespace {

// The whole text of a script string: a C string would end at the first NUL and hand on a prefix as if complete.
std::optional<JsonValue> jsonOfText(JSCValue* text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto parsed = JsonValue::parse(std::string_view(data != nullptr ? data : "", size));
    g_bytes_unref(bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

std::optional<JsonValue> jsonOfPageValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return JsonValue{};
    JSCContext* context = jsc_value_get_context(value);
    std::optional<JsonValue> result;
    if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "__qorJson")) {
        JSCValue* text = jsc_value_object_get_property(value, "__qorJson");
        if (text && jsc_value_is_string(text)) result = jsonOfText(text);
        if (text) g_object_unref(text);
    } else if (!jsc_value_is_function(value)) {
        char* text = jsc_value_to_json(value, 0);
        if (text) {
            if (auto parsed = JsonValue::parse(std::string_view(text))) result = std::move(*parsed);
            g_free(text);
        }
    }
    // A getter or proxy trap of the page may have thrown on the way.
    if (context) jsc_context_clear_exception(context);
    return result;
}

}  // namespace qor::platform::script
