// Internal: checks a report record of the older service interface before it is sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qor {

// Checks a report record of the older service interface before it is sent: a record must exist and name its
// event type. Stateless.
class QORDataValidationManager {
public:
    struct ReportData {
        std::string eventType;
        std::string mediaSiteId;
        std::map<std::string, std::string> params;
        std::int64_t timestamp = 0;

        bool operator==(const ReportData&) const = default;
    };

    struct ValidationResult {
        bool valid = false;
        std::string message;

        bool isValid() const { return valid; }
        const std::string& getMessage() const { return message; }
        bool operator==(const ValidationResult&) const = default;
    };

    QORDataValidationManager() = default;

    // The one process-wide instance; an instance of one's own behaves the same.
    static QORDataValidationManager& shared();
    static QORDataValidationManager& getInstance() { return shared(); }

    // "ReportData不能为空" without a record, "事件类型不能为空" for a blank event type, else valid "验证通过".
    ValidationResult validateReportData(const std::optional<ReportData>& data) const;
};

}  // namespace qor
