// Feeds arbitrary bytes to a page's script engine as the value a page posts to a message handler, and as a
// script whose value is handed back. Whatever the page builds, the engine must not crash, must stay within its
// limits, and must hand the app only bodies that are well-formed JSON values: texts in UTF-8, finite numbers,
// and a value that survives writing and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/web/ScriptEngine.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonValue;
using namespace qor::platform::web;

class Host : public ScriptHost {
public:
    bool postScriptMessage(std::string name, JsonValue body, std::size_t) override {
        check(name == "fuzz");
        bodies.push_back(std::move(body));
        return true;
    }
    void consoleMessage(ConsoleLevel, std::string) override {}
    void uncaughtScriptError(WebError) override {}
    void scheduleTimer(std::uint64_t, double) override {}
    void cancelTimer(std::uint64_t) override {}
    qor::platform::ui::Size viewportSize() const override { return {320, 50}; }

    std::vector<JsonValue> bodies;
};

void checkWellFormed(const JsonValue& value) {
    const auto written = value.write();
    check(written.has_value());
    const auto read = JsonValue::parse(*written);
    check(read.has_value() && *read == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string literal(reinterpret_cast<const char*>(data), size);
    constexpr ScriptLimits limits{.memoryBytes = 8u << 20, .timeSeconds = 0.01};
    Host host;
    auto engine = ScriptEngine::make(host, limits);
    check(engine.has_value());
    check((*engine)->addMessageHandler("fuzz").has_value());

    (void)(*engine)->evaluate("webkit.messageHandlers.fuzz.postMessage((\n" + literal + "\n));", "fuzz");
    check((*engine)->memoryInUse() <= limits.memoryBytes);
    for (const JsonValue& body : host.bodies) checkWellFormed(body);

    if (!(*engine)->isHalted()) {
        const auto result = (*engine)->evaluate("(\n" + literal + "\n)", "fuzz");
        if (result) checkWellFormed(*result);
    }
    return 0;
}
