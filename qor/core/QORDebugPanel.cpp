/*
 * Builds a plain-text picture of the SDK's state from shared objects: the logger, ad tracker,
 * event recorder, metrics collector and strategy diagnostics. dump() reads each source, collects
 * one string per output line and joins them at the end. The first five lines are there even when
 * nothing was recorded, while the later sections appear with their heading just when their source
 * returned something.
 */
#include "qor/core/QORDebugPanel.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogSanitizer.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

namespace qor {

namespace {

// Upper bound for the strategy part: a limit of 100 asks for 8 and a limit of 3 for 3.
constexpr std::int64_t kMaxStrategySnapshots = 8;

std::string number(std::int64_t value) { return std::to_string(value); }

// Appends rather than chaining operator+, which also keeps GCC 12's -Wrestrict false positive away.
std::string concat(std::initializer_list<std::string_view> parts) {
    // Sums the sizes first, so that appending does not have to reallocate. The parts are views and
    // must stay alive until this returns its own copy.
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out += part;
    return out;
}

// Texts that come from outside the dump's own wording are escaped, so that none can start a line of its own.
std::string safe(std::string_view text) { return escapeControlCharacters(text); }
// Error texts may carry identifiers or addresses: redacted like a log message, then escaped.
std::string redacted(std::string_view text) { return escapeControlCharacters(QORLogSanitizer::sanitize(text)); }

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Newlines go between lines only, so the result does not end in one and an empty list
        // gives an empty text.
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string QORDebugPanel::dump(std::int64_t limit) {
    // The sources are read one after another, not under a common lock, so numbers from different
    // ones may be out of step if events arrive meanwhile.
    const std::vector<QORStructuredLogEntry> logs = QORLogger::shared().recentEntries(limit);
    const QORAdTrackerSnapshot tracker = QORAdTracker::shared().snapshot(limit);
    const QORAdEventRecorderSnapshot recorder = QORAdEventRecorder::shared().snapshot(limit);
    const QORMetricsSnapshot metrics = QORMetricsCollector::shared().snapshot();
    // Reads the local metrics snapshot, so all counters below come from the same call.
    auto count = [&](QORMetricKey key) { return number(metrics.valueFor(key)); };

    std::vector<std::string> lines;
    lines.push_back("=== QOR Debug Dump ===");
    lines.push_back("tracker.activeTrace=" + number(tracker.activeTraceCount) +
                    " inFlightRequest=" + number(tracker.activeRequestCount) +
                    " inFlightPresentation=" + number(tracker.activePresentationCount));
    lines.push_back("metrics request=" + count(QORMetricKey::request) + " fill=" + count(QORMetricKey::fill) +
                    " show=" + count(QORMetricKey::show) + " click=" + count(QORMetricKey::click) + " videoCompleted=" +
                    count(QORMetricKey::videoCompleted) + " reward=" + count(QORMetricKey::reward));
    lines.push_back("metrics.strategy fetchSuccess=" + count(QORMetricKey::strategyFetchSuccess) + " fetchFailed=" +
                    count(QORMetricKey::strategyFetchFailed) + " cacheHit=" + count(QORMetricKey::strategyCacheHit) +
                    " cacheMiss=" + count(QORMetricKey::strategyCacheMiss) +
                    " staleUsed=" + count(QORMetricKey::strategyCacheStaleUsed) +
                    " decisionSuccess=" + count(QORMetricKey::strategyDecisionSuccess) +
                    " decisionFailed=" + count(QORMetricKey::strategyDecisionFailed) +
                    " fallback=" + count(QORMetricKey::strategyFallbackUsed) +
                    " frequencyLimited=" + count(QORMetricKey::strategyFrequencyLimited));
    // The total is the recorder's own counter, while the other two numbers count what this
    // snapshot returned.
    lines.push_back("events.total=" + number(recorder.totalRecorded) +
                    " recent=" + number(static_cast<std::int64_t>(recorder.recentEvents.size())) +
                    " errors=" + number(static_cast<std::int64_t>(recorder.recentErrors.size())));

    // A strategy line ends with the last error's debug text.
    const std::vector<std::string> strategy =
        QORStrategyDiagnostics::shared().dump(std::min(limit, kMaxStrategySnapshots));
    // A zero or negative limit was passed on unchanged above, as std::min picks the smaller value.
    if (!strategy.empty()) {
        lines.push_back("[Strategy]");
        for (const std::string& line : strategy) lines.push_back(redacted(line));
    }

    if (!tracker.recentTraces.empty()) {
        lines.push_back("--- recent traces ---");
        // The sign is tested before the cast: -1 as size_t would be a huge number, and std::min
        // would then pick all the traces. With limit 5 and 20 traces, 5 are shown; with limit 0,
        // traces that were returned leave just the heading.
        const std::size_t shown =
            limit <= 0 ? 0 : std::min(static_cast<std::size_t>(limit), tracker.recentTraces.size());
        // shown is at most the vector's size, so the start stays in range. The last traces are
        // listed in stored order.
        for (auto it = tracker.recentTraces.end() - static_cast<std::ptrdiff_t>(shown);
             it != tracker.recentTraces.end(); ++it) {
            const QORAdTraceSnapshot& trace = *it;
            // safe(), number() and value_or() give temporaries that live until the end of this
            // statement, long enough for concat() to copy them through its views. back() is called
            // only when there is an event.
            lines.push_back(concat({"trace=", safe(trace.traceId), " req=", safe(trace.requestId), " adType=",
                                    toString(trace.adType), " placement=", safe(trace.placementId.value_or("-")),
                                    " events=", number(static_cast<std::int64_t>(trace.events.size())),
                                    " last=", trace.events.empty() ? "none" : toString(trace.events.back().stage)}));
        }
    }

    if (!logs.empty()) {
        lines.push_back("--- recent logs ---");
        for (const QORStructuredLogEntry& entry : logs) {
            // Entries are escaped but not redacted at this point, so masking has to happen before
            // an entry is stored.
            lines.push_back(concat({"[", label(entry.level), "][", safe(entry.module), "][", safe(entry.operation),
                                    "] trace=", safe(entry.traceId.value_or("-")),
                                    " req=", safe(entry.requestId.value_or("-")), " ", safe(entry.message)}));
        }
    }

    if (!recorder.recentErrors.empty()) {
        lines.push_back("--- recent errors ---");
        for (const QORError& error : recorder.recentErrors) {
            // The bracketed parts are names of enum values and go in as they are; the debug text
            // is free text, so it is redacted as well as escaped.
            lines.push_back(concat({"[", toString(error.code), "][", toString(error.errorLevel), "][",
                                    toString(error.errorStage), "] ", redacted(error.debugDescription)}));
        }
    }
    return joinLines(lines);
}

}  // namespace qor
