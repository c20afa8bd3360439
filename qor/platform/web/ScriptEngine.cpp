#include "qor/platform/web/ScriptEngine.h"

#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/web/PagePrelude.h"

// Duktape reports errors by longjmp. Every call into it that may throw runs inside duk_safe_call, and the native
// functions the page calls keep their C++ objects inside helpers that have returned before they touch the value
// stack again, so no jump ever crosses a live C++ object.

namespace qor::platform::web {

namespace {

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Duktape's text to UTF-8 -------------------------------------------------------------------------------

// Duktape keeps texts as CESU-8: characters beyond the BMP as two encoded surrogates, lone surrogates as they
// are. The app gets well-formed UTF-8: pairs joined, anything else ill-formed as U+FFFD.
char32_t decodeAt(std::string_view bytes, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (bytes.size() - i < length) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0u) != 0x80u) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return value;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string utf8FromScriptText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = decodeAt(bytes, i);
        if (isHighSurrogate(c)) {
            std::size_t next = i;
            const char32_t low = next < bytes.size() ? decodeAt(bytes, next) : 0;
            if (isLowSurrogate(low)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i = next;
            } else {
                c = 0xFFFD;
            }
        } else if (isLowSurrogate(c)) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string stringAt(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? utf8FromScriptText({text, length}) : std::string();
}

}  // namespace

// ---- the heap --------------------------------------------------------------------------------------------------

struct ScriptEngine::Impl {
    // Duktape's user data for the heap. Its first member is the stop check built into the engine (see the
    // build), so it must stay first and the record standard-layout.
    struct HeapState {
        duk_bool_t (*stopCheck)(void* state);
        std::size_t used = 0;
        std::size_t cap = 0;
        bool refused = false;
        std::int64_t deadlineNanos = 0;  // none while 0, outside runs
        bool timedOut = false;
        Impl* owner = nullptr;
    };

    Impl(ScriptHost& h, ScriptLimits l) : host(h), limits(l) {
        state.stopCheck = &stopCheck;
        state.cap = l.memoryBytes;
        state.owner = this;
    }
    ~Impl() {
        if (ctx) duk_destroy_heap(ctx);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Asked by the engine between bytecode instructions, before collecting garbage to retry a failed
    // allocation, and while matching regular expressions. Once it says stop, it keeps saying so until the run is
    // over: Duktape keeps unwinding, past every catch of the page's, only while the answer stays yes.
    static duk_bool_t stopCheck(void* udata) {
        auto* s = static_cast<HeapState*>(udata);
        if (s->deadlineNanos == 0) return 0;
        if (s->refused) return 1;
        if (s->timedOut || steadyNanos() >= s->deadlineNanos) {
            s->timedOut = true;
            return 1;
        }
        return 0;
    }

    // Each block carries its size in front, so the heap's total is exact.
    static constexpr std::size_t header = alignof(std::max_align_t);

    // The cap is hard: once an allocation is refused, every growth is refused until the run is over, so a page
    // that catches the failure cannot keep going at the edge.
    static void* allocate(void* udata, duk_size_t size) {
        auto* s = static_cast<HeapState*>(udata);
        if (s->refused || size > s->cap - s->used) {
            s->refused = true;
            return nullptr;
        }
        auto* block = static_cast<unsigned char*>(std::malloc(header + size));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        s->used += size;
        return block + header;
    }

    static void* reallocate(void* udata, void* ptr, duk_size_t size) {
        if (!ptr) return allocate(udata, size);
        auto* s = static_cast<HeapState*>(udata);
        auto* block = static_cast<unsigned char*>(ptr) - header;
        std::size_t old = 0;
        std::memcpy(&old, block, sizeof old);
        if (size == 0) {
            s->used -= old;
            std::free(block);
            return nullptr;
        }
        if (size > old && (s->refused || size - old > s->cap - s->used)) {
            s->refused = true;
            return nullptr;
        }
        auto* moved = static_cast<unsigned char*>(std::realloc(block, header + size));
        if (!moved) return nullptr;
        std::memcpy(moved, &size, sizeof size);
        s->used = s->used - old + size;
        return moved + header;
    }

    static void release(void* udata, void* ptr) {
        if (!ptr) return;
        auto* s = static_cast<HeapState*>(udata);
        auto* block = static_cast<unsigned char*>(ptr) - header;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        s->used -= size;
        std::free(block);
    }

    // Only errors outside every protected call end here, which the engine never makes; Duktape requires that
    // this does not return.
    static void fatal(void*, const char* message) {
        ui::uiLog(std::string("web: script engine failed fatally: ") + (message ? message : "no message"));
        std::abort();
    }

    static Impl& of(duk_context* ctx) {
        duk_memory_functions functions{};
        duk_get_memory_functions(ctx, &functions);
        return *static_cast<HeapState*>(functions.udata)->owner;
    }

    ScriptHost& host;
    ScriptLimits limits;
    HeapState state;
    duk_context* ctx = nullptr;
    int depth = 0;
    std::optional<WebError> halt;
};

namespace {

using Impl = ScriptEngine::Impl;

// Arms the time limit for one run and clears the marks of the last; a nested run shares the outer deadline.
class Run {
public:
    explicit Run(Impl& impl) : impl_(impl) {
        if (impl_.depth++ > 0) return;
        impl_.state.timedOut = false;
        impl_.state.refused = false;
        impl_.state.deadlineNanos =
            std::max<std::int64_t>(1, saturatingAdd(steadyNanos(), secondsToNanos(impl_.limits.timeSeconds)));
    }
    ~Run() {
        if (--impl_.depth == 0) impl_.state.deadlineNanos = 0;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    Impl& impl_;
};

// ---- native functions of the page --------------------------------------------------------------------------

// Returns a failure text for the page, or nothing.
const char* postFromPage(duk_context* ctx) noexcept {
    duk_size_t nameLength = 0;
    duk_size_t jsonLength = 0;
    const char* name = duk_get_lstring(ctx, 0, &nameLength);
    const char* json = duk_get_lstring(ctx, 1, &jsonLength);
    if (!name || !json) return "postMessage needs a handler name and a body";
    if (jsonLength > ScriptEngine::maxMessageBodyBytes) return "the message body is too large to post";
    try {
        auto body = JsonValue::parse(utf8FromScriptText({json, jsonLength}));
        if (!body) return "the message body cannot be posted";
        const bool taken =
            Impl::of(ctx).host.postScriptMessage(utf8FromScriptText({name, nameLength}), std::move(*body), jsonLength);
        return taken ? nullptr : "too many messages are waiting to be delivered";
    } catch (...) {
        return "the message could not be posted";
    }
}

duk_ret_t nativePost(duk_context* ctx) {
    const char* failure = postFromPage(ctx);
    if (failure) {
        duk_push_string(ctx, failure);
    } else {
        duk_push_undefined(ctx);
    }
    return 1;
}

void consoleFromPage(duk_context* ctx) noexcept {
    try {
        const int level = std::clamp(duk_get_int(ctx, 0), 0, static_cast<int>(ConsoleLevel::debug));
        Impl::of(ctx).host.consoleMessage(static_cast<ConsoleLevel>(level), stringAt(ctx, 1));
    } catch (...) {
    }
}

duk_ret_t nativeConsole(duk_context* ctx) {
    consoleFromPage(ctx);
    return 0;
}

void errorFromPage(duk_context* ctx) noexcept {
    try {
        Impl::of(ctx).host.uncaughtScriptError(
            WebError::make(WebError::Code::javaScriptExceptionOccurred, stringAt(ctx, 0)));
    } catch (...) {
    }
}

duk_ret_t nativeReportError(duk_context* ctx) {
    errorFromPage(ctx);
    return 0;
}

// Timer ids are small positive whole numbers the prelude hands out; anything else is ignored.
std::optional<std::uint64_t> timerId(duk_context* ctx) {
    const double id = duk_get_number(ctx, 0);
    if (!(id >= 1 && id <= 9007199254740992.0) || std::floor(id) != id) return std::nullopt;
    return static_cast<std::uint64_t>(id);
}

void setTimerFromPage(duk_context* ctx) noexcept {
    const auto id = timerId(ctx);
    const double ms = duk_get_number(ctx, 1);
    if (!id || !(ms >= 0)) return;
    try {
        Impl::of(ctx).host.scheduleTimer(*id, std::min(ms, 2147483647.0) / 1000.0);
    } catch (...) {
    }
}

duk_ret_t nativeSetTimer(duk_context* ctx) {
    setTimerFromPage(ctx);
    return 0;
}

void clearTimerFromPage(duk_context* ctx) noexcept {
    const auto id = timerId(ctx);
    if (!id) return;
    try {
        Impl::of(ctx).host.cancelTimer(*id);
    } catch (...) {
    }
}

duk_ret_t nativeClearTimer(duk_context* ctx) {
    clearTimerFromPage(ctx);
    return 0;
}

ui::Size viewportOf(duk_context* ctx) noexcept {
    try {
        return Impl::of(ctx).host.viewportSize();
    } catch (...) {
        return {};
    }
}

Screen mainScreen() noexcept {
    try {
        return Screen::main();
    } catch (...) {
        return {};
    }
}

duk_ret_t nativeViewportWidth(duk_context* ctx) {
    duk_push_number(ctx, viewportOf(ctx).width);
    return 1;
}

duk_ret_t nativeViewportHeight(duk_context* ctx) {
    duk_push_number(ctx, viewportOf(ctx).height);
    return 1;
}

duk_ret_t nativeScreenWidth(duk_context* ctx) {
    duk_push_number(ctx, mainScreen().width);
    return 1;
}

duk_ret_t nativeScreenHeight(duk_context* ctx) {
    duk_push_number(ctx, mainScreen().height);
    return 1;
}

const duk_function_list_entry nativeFunctions[] = {
    {"post", nativePost, 2},
    {"console", nativeConsole, 2},
    {"reportError", nativeReportError, 1},
    {"setTimer", nativeSetTimer, 2},
    {"clearTimer", nativeClearTimer, 1},
    {"viewportWidth", nativeViewportWidth, 0},
    {"viewportHeight", nativeViewportHeight, 0},
    {"screenWidth", nativeScreenWidth, 0},
    {"screenHeight", nativeScreenHeight, 0},
    {nullptr, nullptr, 0},
};

// ---- protected bodies ----------------------------------------------------------------------------------------

constexpr const char* internalKey = "qorPageInternal";

// Pushes one of the prelude's entry points.
void pushInternal(duk_context* ctx, const char* method) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, internalKey);
    duk_get_prop_string(ctx, -1, method);
    duk_remove(ctx, -2);
    duk_remove(ctx, -2);
}

void compilePrelude(duk_context* ctx) {
    const std::string_view prelude = pagePreludeSource();
    duk_push_string(ctx, "page surface");
    duk_compile_lstring_filename(ctx, DUK_COMPILE_FUNCTION, prelude.data(), prelude.size());
}

duk_ret_t dumpPreludeBody(duk_context* ctx, void*) {
    compilePrelude(ctx);
    duk_dump_function(ctx);
    return 1;
}

// The prelude compiled once per process: loading its bytecode into each new heap is several times faster than
// compiling it again, and page set-up is dominated by it. Empty if it cannot be made (each heap compiles then).
const std::string& preludeBytecode() {
    static const std::string bytecode = [] {
        std::string out;
        duk_context* ctx = duk_create_heap_default();
        if (!ctx) return out;
        if (duk_safe_call(ctx, dumpPreludeBody, nullptr, 0, 1) == DUK_EXEC_SUCCESS) {
            duk_size_t size = 0;
            const void* data = duk_get_buffer_data(ctx, -1, &size);
            if (data) out.assign(static_cast<const char*>(data), size);
        }
        duk_destroy_heap(ctx);
        return out;
    }();
    return bytecode;
}

struct Bytecode {
    const char* data;
    std::size_t size;
};

duk_ret_t installBody(duk_context* ctx, void* udata) {
    const auto* bytecode = static_cast<const Bytecode*>(udata);
    if (bytecode->size > 0) {
        std::memcpy(duk_push_fixed_buffer(ctx, bytecode->size), bytecode->data, bytecode->size);
        duk_load_function(ctx);
    } else {
        compilePrelude(ctx);
    }
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, nativeFunctions);
    duk_push_global_object(ctx);
    duk_call(ctx, 2);
    duk_push_heap_stash(ctx);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, internalKey);
    duk_pop_2(ctx);
    return 0;
}

struct SourceArgs {
    const char* source;
    std::size_t sourceLength;
    const char* name;
    std::size_t nameLength;
    bool wantsResult;
};

// Leaves the result's JSON text, or null when it cannot be handed back (undefined when not wanted).
duk_ret_t evaluateBody(duk_context* ctx, void* udata) {
    const auto* args = static_cast<const SourceArgs*>(udata);
    duk_push_lstring(ctx, args->name, args->nameLength);
    duk_compile_lstring_filename(ctx, 0, args->source, args->sourceLength);
    duk_call(ctx, 0);
    if (!args->wantsResult) return 0;
    pushInternal(ctx, "resultJson");
    duk_insert(ctx, -2);
    duk_call(ctx, 1);
    return 1;
}

struct MethodArgs {
    const char* method;
    enum class Kind { none, text, number } kind;
    const char* text;
    std::size_t textLength;
    double number;
};

duk_ret_t methodBody(duk_context* ctx, void* udata) {
    const auto* args = static_cast<const MethodArgs*>(udata);
    pushInternal(ctx, args->method);
    switch (args->kind) {
        case MethodArgs::Kind::none: duk_call(ctx, 0); break;
        case MethodArgs::Kind::text:
            duk_push_lstring(ctx, args->text, args->textLength);
            duk_call(ctx, 1);
            break;
        case MethodArgs::Kind::number:
            duk_push_number(ctx, args->number);
            duk_call(ctx, 1);
            break;
    }
    return 1;
}

// Takes the error value on the stack top; leaves its description.
duk_ret_t describeBody(duk_context* ctx, void*) {
    pushInternal(ctx, "describe");
    duk_insert(ctx, -2);
    duk_call(ctx, 1);
    return 1;
}

std::string formatSeconds(double seconds) {
    std::string text = std::to_string(seconds);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Reads the outcome of a protected call whose single result (or error) is on the stack top, and pops it.
// Gives the result's text on success.
std::expected<std::optional<std::string>, WebError> takeOutcome(Impl& impl, duk_int_t rc) {
    duk_context* ctx = impl.ctx;
    // Describing the error runs script too, so a limit can still be reached while doing it: look after that.
    std::string description = "uncaught script error";
    if (rc != DUK_EXEC_SUCCESS && !impl.state.timedOut && !impl.state.refused) {
        if (duk_safe_call(ctx, describeBody, nullptr, 1, 1) == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) {
            description = stringAt(ctx, -1);
        }
    }
    std::optional<std::string> text;
    if (rc == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) text = stringAt(ctx, -1);
    duk_pop(ctx);
    if (impl.state.timedOut) {
        impl.halt = WebError::make(WebError::Code::javaScriptTimeLimitExceeded,
                                   "a page script ran longer than " + formatSeconds(impl.limits.timeSeconds) +
                                       " s and was stopped; the page runs no more scripts");
        return std::unexpected(*impl.halt);
    }
    if (impl.state.refused) {
        impl.halt = WebError::make(WebError::Code::javaScriptMemoryLimitExceeded,
                                   "a page script reached the page's memory cap of " +
                                       std::to_string(impl.limits.memoryBytes) +
                                       " bytes and was stopped; the page runs no more scripts");
        return std::unexpected(*impl.halt);
    }
    if (rc != DUK_EXEC_SUCCESS) {
        return std::unexpected(WebError::make(WebError::Code::javaScriptExceptionOccurred, std::move(description)));
    }
    return text;
}

WebError stoppedError(const Impl& impl) {
    return WebError::make(WebError::Code::webContentStopped,
                          "the page's scripts were stopped earlier: " + impl.halt->message);
}

// One run of a protected body: refused at once on a halted page, limited in time, its outcome read back.
std::expected<std::optional<std::string>, WebError> protectedRun(Impl& impl, duk_safe_call_function body, void* args) {
    if (impl.halt) return std::unexpected(stoppedError(impl));
    Run run(impl);
    const duk_int_t rc = duk_safe_call(impl.ctx, body, args, 0, 1);
    return takeOutcome(impl, rc);
}

std::expected<void, WebError> withoutValue(std::expected<std::optional<std::string>, WebError> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return {};
}

std::expected<void, WebError> callMethod(Impl& impl, MethodArgs args) {
    return withoutValue(protectedRun(impl, methodBody, &args));
}

MethodArgs textMethod(const char* method, std::string_view text) {
    return {method, MethodArgs::Kind::text, text.data(), text.size(), 0};
}

}  // namespace

// ---- ScriptEngine ---------------------------------------------------------------------------------------------

ScriptEngine::ScriptEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScriptEngine::~ScriptEngine() = default;

std::expected<std::unique_ptr<ScriptEngine>, WebError> ScriptEngine::make(ScriptHost& host, ScriptLimits limits) {
    auto impl = std::make_unique<Impl>(host, limits);
    impl->ctx = duk_create_heap(&Impl::allocate, &Impl::reallocate, &Impl::release, &impl->state, &Impl::fatal);
    const auto failed = [&](const std::string& why) {
        return std::unexpected(
            WebError::make(WebError::Code::webContentStopped, "the page's script engine could not start: " + why));
    };
    if (!impl->ctx) return failed("its memory cap of " + std::to_string(limits.memoryBytes) + " bytes is too small");
    // The surface is the engine's own script, not the page's: no time limit, so a busy machine cannot fail it.
    const std::string& prelude = preludeBytecode();
    Bytecode bytecode{prelude.data(), prelude.size()};
    const duk_int_t rc = duk_safe_call(impl->ctx, installBody, &bytecode, 0, 1);
    const bool refused = impl->state.refused;
    if (auto outcome = takeOutcome(*impl, rc); !outcome) {
        return failed(refused ? "its memory cap of " + std::to_string(limits.memoryBytes) + " bytes is too small"
                              : outcome.error().message);
    }
    return std::unique_ptr<ScriptEngine>(new ScriptEngine(std::move(impl)));
}

std::expected<JsonValue, WebError> ScriptEngine::evaluate(std::string_view source, std::string_view sourceName) {
    SourceArgs args{source.data(), source.size(), sourceName.data(), sourceName.size(), true};
    auto outcome = protectedRun(*impl_, evaluateBody, &args);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    std::optional<JsonValue> value;
    if (*outcome) {
        if (auto parsed = JsonValue::parse(**outcome)) value = std::move(*parsed);
    }
    if (!value) {
        return std::unexpected(WebError::make(WebError::Code::javaScriptResultTypeIsUnsupported,
                                              "the script's value cannot be handed back"));
    }
    return std::move(*value);
}

std::expected<void, WebError> ScriptEngine::run(std::string_view source, std::string_view sourceName) {
    SourceArgs args{source.data(), source.size(), sourceName.data(), sourceName.size(), false};
    return withoutValue(protectedRun(*impl_, evaluateBody, &args));
}

std::expected<void, WebError> ScriptEngine::fireTimer(std::uint64_t id) {
    return callMethod(*impl_, {"fireTimer", MethodArgs::Kind::number, nullptr, 0, static_cast<double>(id)});
}

std::expected<void, WebError> ScriptEngine::setReadyState(ReadyState state) {
    const char* text = state == ReadyState::loading       ? "loading"
                       : state == ReadyState::interactive ? "interactive"
                                                          : "complete";
    return callMethod(*impl_, textMethod("setReadyState", text));
}

std::expected<void, WebError> ScriptEngine::addMessageHandler(std::string_view name) {
    return callMethod(*impl_, textMethod("addHandler", name));
}

std::expected<void, WebError> ScriptEngine::removeMessageHandler(std::string_view name) {
    return callMethod(*impl_, textMethod("removeHandler", name));
}

bool ScriptEngine::isHalted() const { return impl_->halt.has_value(); }

std::size_t ScriptEngine::memoryInUse() const { return impl_->state.used; }

}  // namespace qor::platform::web
