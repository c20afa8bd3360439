// Internal: collects the shared logger's lines for a test.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORLogger.h"

namespace qor::testkit {

// Puts the shared logger back to the settings it had when created and collects its lines for the lifetime of
// the object; afterwards the logger is reset again and writes to standard output.
class LogCapture {
public:
    LogCapture() {
        QORLogger::shared().resetForTesting();
        QORLogger::shared().setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { QORLogger::shared().resetForTesting(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far, after waiting for the lines already queued.
    std::vector<std::string> lines() {
        QORLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The message part of each line (what follows the bracketed fields).
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            const auto event = line.find("][event=");
            const auto end = line.find("] ", event == std::string::npos ? 0 : event + 1);
            out.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return out;
    }
    bool anyLineContains(std::string_view text) {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void clear() {
        QORLogger::shared().flush();
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qor::testkit
