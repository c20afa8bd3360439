/*
 * Turns tagged log calls into lines of the shared QORLogger. Debug, info and warning calls, and
 * the three shortcuts, pass through writeIfDebug, which drops them while debug mode is off; the
 * error overloads go straight to write. The debug flag is one value for the whole process, guarded
 * by a mutex.
 */
#include "qor/diagnostics/LogUtils.h"

#include <mutex>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

struct QORLogUtilsState {
    std::mutex lock;
    bool debugMode = true;
};

QORLogUtilsState& state() { return platform::processSingleton<QORLogUtilsState>(); }

// Copies the flag and frees the lock before anything is logged, so the lock is not held during the
// logger call. A line already past this check is still written if another thread then turns debug
// mode off.
bool debugMode() {
    QORLogUtilsState& s = state();
    std::lock_guard guard(s.lock);
    return s.debugMode;
}

// Only an absent message becomes "null"; an empty one stays empty.
std::string messageText(const std::optional<std::string>& message) { return message ? *message : "null"; }

// Trims first, so "  Tag " gives "Tag", and a tag of blanks falls back to "QorAds" like an absent
// one.
std::string operationText(const std::optional<std::string>& tag) {
    if (!tag) return "QorAds";
    std::string trimmed = platform::text::trimmed(*tag);
    return trimmed.empty() ? "QorAds" : trimmed;
}

void write(QORLogLevel level, const std::optional<std::string>& tag, std::string message) {
    QORLogger::shared().log(level, std::move(message), std::nullopt, operationText(tag));
}

void writeIfDebug(QORLogLevel level, const std::optional<std::string>& tag, const std::optional<std::string>& message) {
    // Checked before the tag and message are prepared, so a silenced call builds no text.
    if (!debugMode()) return;
    write(level, tag, messageText(message));
}

}  // namespace

void LogUtils::setDebugMode(bool enabled) {
    QORLogUtilsState& s = state();
    std::lock_guard guard(s.lock);
    s.debugMode = enabled;
}

void LogUtils::d(const std::optional<std::string>& tag, const std::optional<std::string>& message) {
    writeIfDebug(QORLogLevel::debug, tag, message);
}

void LogUtils::i(const std::optional<std::string>& tag, const std::optional<std::string>& message) {
    writeIfDebug(QORLogLevel::info, tag, message);
}

void LogUtils::w(const std::optional<std::string>& tag, const std::optional<std::string>& message) {
    writeIfDebug(QORLogLevel::warning, tag, message);
}

void LogUtils::e(const std::optional<std::string>& tag, const std::optional<std::string>& message) {
    write(QORLogLevel::error, tag, messageText(message));
}

void LogUtils::e(const std::optional<std::string>& tag, const std::optional<std::string>& message,
                 const std::optional<QORError>& error) {
    // Passing two arguments selects the plain overload, so no " error=" suffix is added.
    if (!error) return e(tag, message);
    write(QORLogLevel::error, tag, messageText(message) + " error=" + error->userDescription);
}

void LogUtils::e(const std::optional<std::string>& tag, const std::optional<std::string>& message,
                 const std::exception& error) {
    write(QORLogLevel::error, tag, messageText(message) + " error=" + error.what());
}

void LogUtils::logBidding(const std::optional<std::string>& message) { d("Bidding", message); }
void LogUtils::logExposure(const std::optional<std::string>& message) { d("Exposure", message); }
void LogUtils::logReport(const std::optional<std::string>& message) { d("Report", message); }

}  // namespace qor
