// Public: the SDK's one logger.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORLogLevel.h"
#include "qor/diagnostics/QORErrorModule.h"
#include "qor/diagnostics/QORLogMetadata.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORStructuredLogEntry.h"
#include "qor/platform/Owned.h"

namespace qor {

namespace platform {
class DispatchQueue;
}

// The SDK's one logger. Every message is gated by level, redacted, formatted as one line of fixed layout and
// handed to the sink from the logger's serial queue; recent entries may be kept in memory for the debug dump.
// `log` only queues the work; configuration and queries wait for the queue.
class QORLogger {
public:
    // Receives one finished line, without its line feed, on the logger's queue.
    using Sink = std::function<void(std::string_view line)>;

    static constexpr std::int64_t kMinBufferedCount = 50;

    static QORLogger& shared();

    QORLogger(const QORLogger&) = delete;
    QORLogger& operator=(const QORLogger&) = delete;

    void configure(bool isDebugEnabled, QORLogLevel level, bool enableVerboseNetworkLog, bool enableResponseSummaryLog,
                   bool enableInMemoryBuffer, std::int64_t maxBufferedCount);
    void setEnabled(bool isDebugEnabled);
    // Warnings and errors always pass; lower levels only with debug logging on and at or above the set level.
    bool canLog(QORLogLevel level);
    bool shouldLogVerboseNetwork();
    // Whether a line of this level passes the settings applied so far: lets a caller skip building a message that
    // would be dropped. Cheap, and callable from any thread; `log` checks again when the line is written.
    bool wouldLog(QORLogLevel level) const;
    bool shouldLogResponseSummary();

    void log(QORLogLevel level, std::string message, std::optional<QORErrorModule> module = std::nullopt,
             std::optional<std::string> operation = std::nullopt,
             std::optional<QORRequestContext> context = std::nullopt,
             std::optional<QORLogMetadata> metadata = std::nullopt);

    // The last max(1, limit) retained entries, oldest first; none while buffering is off.
    std::vector<QORStructuredLogEntry> recentEntries(std::int64_t limit);

    std::string sanitize(std::string_view text) const;

    // Replaces where lines go; an empty sink restores standard output. Lines queued before the call that have
    // not been written yet go to the new sink.
    void setSink(Sink sink);
    // Waits until every line queued before the call has been written.
    void flush();
    // Restores the settings, buffer and sink the logger had when it was created (for tests).
    void resetForTesting();
    // While on, `log` drops every line, warnings and errors too, before anything is queued (for the fuzz programs:
    // a line written on the logger's queue runs beside the next input, whose coverage it would change).
    void setDiscardingAll(bool discarding);

    const std::string& queueLabel() const;

    // One line in the fixed layout; fields given here are already resolved. Control characters in the texts are
    // escaped so that the line stays one line.
    static std::string formatLine(std::string_view timeText, QORLogLevel level, std::string_view module,
                                  std::string_view operation, std::string_view trace, std::string_view request,
                                  std::string_view adType, std::string_view placement, std::string_view stage,
                                  std::string_view event, std::string_view message);

private:
    struct State;

    QORLogger();
    ~QORLogger();
    void writeEntry(QORLogLevel level, std::string message, std::optional<QORErrorModule> module,
                    std::optional<std::string> operation, std::optional<QORRequestContext> context,
                    std::optional<QORLogMetadata> metadata);

    // The gate's settings as last applied on the queue, for `log` to drop a line that cannot pass without
    // queueing it. Settings change only on the queue, in order with the lines, so a line dropped here is one the
    // queued write would have dropped too.
    void publishGate();

    std::shared_ptr<platform::DispatchQueue> queue_;
    platform::Owned<State> state_;  // read and written only on queue_
    std::atomic<bool> gateDebugEnabled_{false};
    std::atomic<int> gateLevel_{0};
    std::atomic<bool> discardingAll_{false};
};

// Escapes CR, LF, tab and the other C0 control characters as "\r", "\n", "\t" and "\u00XX", and DEL, U+0085,
// U+2028 and U+2029 as "\u007F", "\u0085", "\u2028" and "\u2029", so that a text can never start a new line of
// its own.
std::string escapeControlCharacters(std::string_view text);
void appendEscapingControlCharacters(std::string& out, std::string_view text);

}  // namespace qor
