/*
 * Filters, redacts, formats and writes log lines, and can keep the latest entries in memory. A
 * caller's thread checks atomic copies of the settings and hands an accepted message to a serial
 * queue, where the real settings are checked again and the line goes to the sink or to standard
 * output. After construction, the mutable state is touched only on that queue, so it needs no
 * lock. Code that changes the level or the debug switch must publish the atomic copies again
 * before it leaves the queue. Setters and readers wait for the queue, so they take effect after
 * the messages queued before them.
 */
#include "qor/diagnostics/QORLogger.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <deque>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "qor/base/QORSDKVersion.h"
#include "qor/diagnostics/QORLogSanitizer.h"
#include "qor/platform/date/Iso8601.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

namespace {

// A write to a pipe whose reader has gone must not end the host with SIGPIPE. With the signal blocked in this
// thread the write fails with EPIPE instead, the line is dropped, and a SIGPIPE this write left pending is consumed
// before the thread's mask is restored. The process-wide disposition stays the host's.
void writeToStandardOutput(std::string_view line) {
    // Line and newline are joined first so that they go out in one write call.
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');

    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to the host, so it must be noted before the write
    // and left alone after it.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    std::fflush(stdout);
    // The error flag on stdout would otherwise stay set after one failed write and be seen by
    // other users of the stream.
    if (std::ferror(stdout)) std::clearerr(stdout);

    if (!wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec noWait{};
        // The zero timeout takes a pending signal without waiting; the loop repeats only when
        // another signal interrupts the call.
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) == -1 && errno == EINTR) {
        }
    }
    // Unblocking comes last, because a SIGPIPE still pending at this point would be delivered at
    // once.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

// Everything here belongs to the logger's queue. Other threads see only the two values that
// publishGate copies out.
struct QORLogger::State {
    bool isDebugEnabled = false;
    QORLogLevel logLevel = QORLogLevel::info;
    bool enableVerboseNetworkLog = false;
    bool enableResponseSummaryLog = true;
    bool enableInMemoryBuffer = false;
    std::int64_t maxBufferedCount = 200;
    // Oldest entry at the front, newest at the back.
    std::deque<QORStructuredLogEntry> bufferedEntries;
    // While this is empty, lines go to standard output.
    Sink sink;

    // Lines of one second share their time text.
    double cachedSecond = std::nan("");
    std::string cachedTimeText;

    // Warnings and errors pass whatever the settings. Lower levels need the debug switch and at
    // least the configured level, so with the defaults an info message is dropped.
    bool isLevelEnabled(QORLogLevel level) const {
        if (level == QORLogLevel::warning || level == QORLogLevel::error) return true;
        return isDebugEnabled && rawValue(level) >= rawValue(logLevel);
    }

    // The returned reference is valid until a call for another second replaces the text.
    const std::string& timeText(platform::Date date) {
        const double second = std::floor(date.secondsSince1970);
        // The initial NaN equals no number, so the first call formats. Afterwards 10.2 and 10.9
        // both floor to 10 and share one text.
        if (second != cachedSecond) {
            cachedTimeText = platform::formatIso8601(date);
            cachedSecond = second;
        }
        return cachedTimeText;
    }
};

QORLogger& QORLogger::shared() {
    // The instance is created once, on first use, and never deleted, so code that logs during
    // static destruction still finds it alive.
    static QORLogger* const instance = new QORLogger();
    return *instance;
}

QORLogger::QORLogger()
    : queue_(platform::DispatchQueue::makeSerial(std::string(QORSDKVersion::kProductIdentifier) + ".ios.logger")),
      state_(std::make_unique<State>()) {
    // Brings the atomic copies in line with the default state before another thread can use the
    // logger.
    publishGate();
}

// The two stores are separate, so a reader may briefly see the new level with the old switch. That
// is acceptable because writeEntry decides again from the state itself.
void QORLogger::publishGate() {
    gateLevel_.store(static_cast<int>(rawValue(state_->logLevel)), std::memory_order_release);
    gateDebugEnabled_.store(state_->isDebugEnabled, std::memory_order_release);
}

// Answers without waiting for the queue, so a rejected message costs little. Discarding comes
// first and silences warnings and errors too.
bool QORLogger::wouldLog(QORLogLevel level) const {
    if (discardingAll_.load(std::memory_order_acquire)) return false;
    if (level == QORLogLevel::warning || level == QORLogLevel::error) return true;
    return gateDebugEnabled_.load(std::memory_order_acquire) &&
           static_cast<int>(rawValue(level)) >= gateLevel_.load(std::memory_order_acquire);
}

// Defined here because destroying the state needs the complete State type.
QORLogger::~QORLogger() = default;

const std::string& QORLogger::queueLabel() const { return queue_->label(); }

// The settings change in one queue task, so no entry is written with a mixture of old and new
// ones. Messages queued earlier are written under the old settings.
void QORLogger::configure(bool isDebugEnabled, QORLogLevel level, bool enableVerboseNetworkLog,
                          bool enableResponseSummaryLog, bool enableInMemoryBuffer, std::int64_t maxBufferedCount) {
    queue_->sync([&] {
        State& s = *state_;
        s.isDebugEnabled = isDebugEnabled;
        s.logLevel = level;
        s.enableVerboseNetworkLog = enableVerboseNetworkLog;
        s.enableResponseSummaryLog = enableResponseSummaryLog;
        s.enableInMemoryBuffer = enableInMemoryBuffer;
        // A maximum that is too small, zero or negative is raised to the minimum.
        s.maxBufferedCount = std::max(maxBufferedCount, kMinBufferedCount);
        // A lower maximum shortens the buffer only when the next entry is retained.
        if (!enableInMemoryBuffer) s.bufferedEntries.clear();
        publishGate();
    });
}

// Changes the debug switch and keeps the other settings. Warnings and errors still go out when it
// is off.
void QORLogger::setEnabled(bool isDebugEnabled) {
    queue_->sync([&] {
        state_->isDebugEnabled = isDebugEnabled;
        publishGate();
    });
}

// Reads the state on the queue and so waits for earlier work. Unlike wouldLog, it does not take
// discarding into account.
bool QORLogger::canLog(QORLogLevel level) {
    return queue_->sync([&] { return state_->isLevelEnabled(level); });
}

bool QORLogger::shouldLogVerboseNetwork() {
    // Verbose network logging needs its own switch and the debug switch; the response summary
    // below depends on its own switch alone.
    return queue_->sync([&] { return state_->enableVerboseNetworkLog && state_->isDebugEnabled; });
}

bool QORLogger::shouldLogResponseSummary() {
    return queue_->sync([&] { return state_->enableResponseSummaryLog; });
}

void QORLogger::log(QORLogLevel level, std::string message, std::optional<QORErrorModule> module,
                    std::optional<std::string> operation, std::optional<QORRequestContext> context,
                    std::optional<QORLogMetadata> metadata) {
    if (!wouldLog(level)) return;
    // The task owns its arguments, so the caller's may go away at once. The lambda is mutable
    // because it moves its captures on into writeEntry.
    queue_->async([this, level, message = std::move(message), module, operation = std::move(operation),
                   context = std::move(context), metadata = std::move(metadata)]() mutable {
        writeEntry(level, std::move(message), module, std::move(operation), std::move(context), std::move(metadata));
    });
}

void QORLogger::writeEntry(QORLogLevel level, std::string message, std::optional<QORErrorModule> module,
                           std::optional<std::string> operation, std::optional<QORRequestContext> context,
                           std::optional<QORLogMetadata> metadata) {
    State& s = *state_;
    // The settings may have changed between the caller's check and the moment the task was queued.
    if (!s.isLevelEnabled(level)) return;

    // Without a timestamp in the metadata, the time is that of writing on the queue, not that of
    // the call to log.
    const platform::Date time = metadata && metadata->timestamp ? *metadata->timestamp : platform::Date::now();
    std::string redacted = QORLogSanitizer::sanitize(message);

    // A value that is given wins even when empty; only an absent one falls back.
    std::string moduleText(module ? toString(*module) : context ? toString(context->module) : "general");
    std::string operationText = operation ? std::move(*operation) : context ? context->operation : "default";
    // The last alternative is a temporary, so the whole expression yields a temporary string,
    // whose life the reference extends to the end of this method.
    const std::string& trace = metadata && metadata->traceId ? *metadata->traceId
                               : context                     ? context->traceId
                                                             : std::string("-");
    const std::string& request = metadata && metadata->requestId ? *metadata->requestId
                                 : context                       ? context->requestId
                                                                 : std::string("-");
    // A named string lets placement and event refer either to the metadata or to this dash without
    // a copy.
    static const std::string dash = "-";
    const std::optional<QORAdType> adType = metadata ? metadata->adType : std::nullopt;
    const std::optional<QORAdTraceStage> stage = metadata ? metadata->stage : std::nullopt;
    const std::string& placement = metadata && metadata->placementId ? *metadata->placementId : dash;
    const std::string& event = metadata && metadata->event ? *metadata->event : dash;

    const std::string line = formatLine(s.timeText(time), level, moduleText, operationText, trace, request,
                                        adType ? toString(*adType) : std::string_view(dash), placement,
                                        stage ? toString(*stage) : std::string_view(dash), event, redacted);
    // A sink takes the place of standard output, runs on the queue and gets the line without a
    // newline.
    if (s.sink) {
        s.sink(line);
    } else {
        writeToStandardOutput(line);
    }

    if (!s.enableInMemoryBuffer) return;
    QORStructuredLogEntry entry;
    entry.timestamp = time;
    entry.level = level;
    entry.module = std::move(moduleText);
    entry.operation = std::move(operationText);
    // A dash stands for a missing value in the line, so it is not stored as an identifier in the
    // entry.
    if (trace != dash) entry.traceId = trace;
    if (request != dash) entry.requestId = request;
    if (metadata) {
        entry.adType = metadata->adType;
        entry.placementId = metadata->placementId;
        entry.stage = metadata->stage;
        entry.event = metadata->event;
    }
    // The buffer keeps the redacted message without the escapes of the printed line. Moving it is
    // possible now because the line has already been built.
    entry.message = std::move(redacted);
    // The loop matters after the maximum was lowered: with 500 entries held and a maximum of 200,
    // the next entry makes 501 and the loop drops the 301 oldest.
    s.bufferedEntries.push_back(std::move(entry));
    while (static_cast<std::int64_t>(s.bufferedEntries.size()) > s.maxBufferedCount) s.bufferedEntries.pop_front();
}

std::vector<QORStructuredLogEntry> QORLogger::recentEntries(std::int64_t limit) {
    return queue_->sync([&] {
        std::vector<QORStructuredLogEntry> entries;
        const State& s = *state_;
        if (!s.enableInMemoryBuffer) return entries;
        const auto available = static_cast<std::int64_t>(s.bufferedEntries.size());
        // With three entries held, a limit of 10 gives three, and a limit of 0 or less gives one.
        // An empty buffer gives none.
        const std::int64_t count = std::min(std::max<std::int64_t>(1, limit), available);
        // Copies the newest entries, oldest of them first.
        entries.assign(s.bufferedEntries.end() - count, s.bufferedEntries.end());
        return entries;
    });
}

std::string QORLogger::sanitize(std::string_view text) const { return QORLogSanitizer::sanitize(text); }

void QORLogger::setSink(Sink sink) {
    // Messages queued earlier still reach the old sink. An empty sink brings back standard output.
    queue_->sync([&] { state_->sink = std::move(sink); });
}

void QORLogger::flush() {
    // The empty task runs after the work queued before it, so when this returns those messages
    // have been written.
    queue_->sync([] {});
}

// Takes effect at the callers' check without passing through the queue, so entries already queued
// are still written.
void QORLogger::setDiscardingAll(bool discarding) { discardingAll_.store(discarding, std::memory_order_release); }

void QORLogger::resetForTesting() {
    discardingAll_.store(false, std::memory_order_release);
    // Messages already queued are written first, then the settings, sink, buffer and cached time
    // return to their defaults.
    queue_->sync([&] {
        *state_ = State{};
        publishGate();
    });
}

// Free text is escaped, so a line break inside a field can't start a new line. The time, level, ad
// type and stage are appended as they are, since the logger produces their text itself.
std::string QORLogger::formatLine(std::string_view timeText, QORLogLevel level, std::string_view module,
                                  std::string_view operation, std::string_view trace, std::string_view request,
                                  std::string_view adType, std::string_view placement, std::string_view stage,
                                  std::string_view event, std::string_view message) {
    std::string line;
    // The constant leaves room for the fixed labels and short fields; a low estimate costs only a
    // reallocation.
    line.reserve(160 + operation.size() + trace.size() + request.size() + placement.size() + event.size() +
                 message.size());
    line += "[RIRADUZozAVE][";
    line += timeText;
    line += "][";
    line += label(level);
    line += "][module=";
    appendEscapingControlCharacters(line, module);
    line += "][op=";
    appendEscapingControlCharacters(line, operation);
    line += "][trace=";
    appendEscapingControlCharacters(line, trace);
    line += "][req=";
    appendEscapingControlCharacters(line, request);
    line += "][adType=";
    line += adType;
    line += "][placement=";
    appendEscapingControlCharacters(line, placement);
    line += "][stage=";
    line += stage;
    line += "][event=";
    appendEscapingControlCharacters(line, event);
    line += "] ";
    appendEscapingControlCharacters(line, message);
    return line;
}

// C0 controls, DEL and the Unicode line breaks U+0085, U+2028 and U+2029 are escaped, so that no tool that splits
// lines on any of them sees a line forged by a message.
void appendEscapingControlCharacters(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Ordinary bytes stay in the pending run. 0xC2 and 0xE2 are stopped at because in UTF-8
        // U+0085 is C2 85, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2) continue;
        std::string_view escape;
        std::size_t length = 1;
        if (c == 0xC2) {
            // Another character, or a sequence cut off at the end of the text, stays in the run
            // because start has not moved.
            if (i + 1 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0x85) continue;
            escape = "\\u0085";
            length = 2;
        } else if (c == 0xE2) {
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0x80) continue;
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last != 0xA8 && last != 0xA9) continue;
            escape = last == 0xA8 ? "\\u2028" : "\\u2029";
            length = 3;
        }
        // Copies the run of ordinary bytes before the escape, which keeps the output in order.
        out.append(text.substr(start, i - start));
        if (!escape.empty()) {
            out += escape;
        } else {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    break;
            }
        }
        // The loop adds the last step itself. For a three-byte break at 10, i becomes 12 and the
        // next run starts at 13.
        i += length - 1;
        start = i + 1;
    }
    // Copies the rest after the last escape, or the whole text when nothing needed one.
    out.append(text.substr(start));
}

std::string escapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapingControlCharacters(out, text);
    return out;
}

}  // namespace qor
