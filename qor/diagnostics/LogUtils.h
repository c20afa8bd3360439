// Internal: Android-style tagged logging for hosts, through the SDK's logger.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "qor/diagnostics/QORError.h"

namespace qor {

// Android-style tagged logging for hosts. Every call becomes one QORLogger line (module "general", the tag as
// its operation), so it passes the logger's gate and redaction like any other line. All calls except `e` are
// also silenced by the facade's own debug mode, which starts on.
class LogUtils {
public:
    LogUtils() = delete;

    static void setDebugMode(bool enabled);

    static void d(const std::optional<std::string>& tag, const std::optional<std::string>& message);
    static void i(const std::optional<std::string>& tag, const std::optional<std::string>& message);
    static void w(const std::optional<std::string>& tag, const std::optional<std::string>& message);
    static void e(const std::optional<std::string>& tag, const std::optional<std::string>& message);
    // The message followed by " error=" and the error's text for the user; without an error, as `e(tag, message)`.
    static void e(const std::optional<std::string>& tag, const std::optional<std::string>& message,
                  const std::optional<QORError>& error);
    static void e(const std::optional<std::string>& tag, const std::optional<std::string>& message,
                  const std::exception& error);

    static void logBidding(const std::optional<std::string>& message);
    static void logExposure(const std::optional<std::string>& message);
    static void logReport(const std::optional<std::string>& message);
};

}  // namespace qor
