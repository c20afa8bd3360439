#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/web/WebError.h"

namespace qor::platform::web {

// What one page's scripts may use. The memory cap covers the page's whole script heap. The time limit bounds
// each run (a script, a timer callback, one round of document events) on the real monotonic clock, not the
// SDK's: it guards the main thread against runaway CPU and measures nothing the app sees.
struct ScriptLimits {
    std::size_t memoryBytes = 32u * 1024u * 1024u;
    double timeSeconds = 0.5;

    bool operator==(const ScriptLimits&) const = default;
};

enum class ConsoleLevel { log, info, warn, error, debug };

// The document's loading state, as `document.readyState` reports it.
enum class ReadyState { loading, interactive, complete };

// What a page's scripts reach beyond their heap. Called on the main thread while a script runs: implementations
// record or enqueue, and run no code of the app's there.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // A message a script posted through `window.webkit.messageHandlers.<name>.postMessage`, `jsonBytes` its size
    // as JSON. False refuses it (too much is waiting already): postMessage then throws in the page.
    virtual bool postScriptMessage(std::string name, JsonValue body, std::size_t jsonBytes) = 0;
    virtual void consoleMessage(ConsoleLevel level, std::string text) = 0;
    // An error the page did not catch in an event listener or timer callback; the page goes on.
    virtual void uncaughtScriptError(WebError error) = 0;
    // Calls fireTimer(id) once `delaySeconds` have passed on the runtime's clock, unless cancelled first.
    virtual void scheduleTimer(std::uint64_t id, double delaySeconds) = 0;
    virtual void cancelTimer(std::uint64_t id) = 0;
    // The page's viewport in CSS pixels (`innerWidth`, `innerHeight`).
    virtual ui::Size viewportSize() const = 0;
};

// One page's script heap (Duktape). The page sees `window` as its global object, `document` with its ready
// state and load events, timers, `console`, `innerWidth`/`innerHeight`, `screen.width`/`screen.height` and
// `window.webkit.messageHandlers`; it has no file, network or process access and no module loader. A run that
// goes past a limit is stopped and reported, and halts the page: its later runs fail at once. Main thread only.
class ScriptEngine {
public:
    // A message body larger than this, as JSON text, makes postMessage throw in the page.
    static constexpr std::size_t maxMessageBodyBytes = 1024 * 1024;

    // Fails when the limits leave no room for the page's surface.
    static std::expected<std::unique_ptr<ScriptEngine>, WebError> make(ScriptHost& host, ScriptLimits limits);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs `source` as a global script named `sourceName` (errors cite it). Gives the value of its last
    // expression statement as message bodies carry it (undefined gives null); a function, symbol or cyclic
    // value gives javaScriptResultTypeIsUnsupported.
    std::expected<JsonValue, WebError> evaluate(std::string_view source, std::string_view sourceName);
    // Runs `source` as a global script for its effects alone (a page's own scripts).
    std::expected<void, WebError> run(std::string_view source, std::string_view sourceName);
    // Runs the callback of a timer the host scheduled; a timer cleared meanwhile does nothing.
    std::expected<void, WebError> fireTimer(std::uint64_t id);
    // Moves `document.readyState` on and fires what a browser fires with it: readystatechange, then
    // DOMContentLoaded (document, then window) for interactive, load (window) for complete.
    std::expected<void, WebError> setReadyState(ReadyState state);
    std::expected<void, WebError> addMessageHandler(std::string_view name);
    std::expected<void, WebError> removeMessageHandler(std::string_view name);

    // A run went past a limit: the page's scripts are stopped for good.
    bool isHalted() const;
    // Bytes the heap holds now.
    std::size_t memoryInUse() const;

    struct Impl;

private:
    explicit ScriptEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::platform::web
