// Internal: flags bidding prices that did not come from a real supplier answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/EnumNames.h"

namespace qor {

class BiddingResult;

// Checks bidding results and configured bid floors for prices that did not come from a real supplier answer:
// out of range (1 to 100000 fen), made up (whole hundreds, simple multiples, repeated or ascending digits),
// without platform or request id or with a test marker, and hard-coded default floors. Renders the findings as a
// Chinese report and logs them. Stateless.
class PriceComplianceValidator {
public:
    enum class ViolationType {
        simulatedPrice,
        hardcodedPrice,
        invalidRange,
        missingSDKSource,
        suspiciousPattern,
        bidFloorViolation,
    };

    class ViolationReport {
    public:
        ViolationReport(ViolationType type, std::string supplierTag, double price, std::string details)
            : type_(type), supplierTag_(std::move(supplierTag)), price_(price), details_(std::move(details)) {}

        ViolationType getType() const { return type_; }
        const std::string& getSupplierTag() const { return supplierTag_; }
        double getPrice() const { return price_; }
        const std::string& getDetails() const { return details_; }

        // "[tag] type description: 价格=price with two decimals, 详情=details".
        std::string description() const;
        std::string toString() const { return description(); }

    private:
        ViolationType type_;
        std::string supplierTag_;
        double price_;
        std::string details_;
    };

    PriceComplianceValidator() = delete;

    // Up to four findings in rule order (range, made-up price, identifiers, digit pattern) on the winning price
    // cut toward zero; none without a result or a supplier. A winning price that is not finite is one range
    // finding at price 0, and no price pattern is looked for.
    static std::vector<ViolationReport> validateBiddingResult(const std::shared_ptr<BiddingResult>& result);
    // A floor of 0 or below, or a common default amount from a source naming "default".
    static std::optional<ViolationReport> validateBidFloor(std::int64_t bidFloor, std::string_view source);
    static std::string generateComplianceReport(const std::vector<std::shared_ptr<BiddingResult>>& results);
    // One error line per finding.
    static void logViolations(const std::vector<ViolationReport>& violations);
};

struct ViolationTypeRow {
    PriceComplianceValidator::ViolationType value;
    std::string_view name;
    // What getDescription() answers.
    std::string_view description;
};

template <>
struct EnumNames<PriceComplianceValidator::ViolationType> {
    using Type = PriceComplianceValidator::ViolationType;
    static constexpr std::array<ViolationTypeRow, 6> table{{
        {Type::simulatedPrice, "SIMULATED_PRICE", "使用模拟价格"},
        {Type::hardcodedPrice, "HARDCODED_PRICE", "使用硬编码价格"},
        {Type::invalidRange, "INVALID_RANGE", "价格超出合理范围"},
        {Type::missingSDKSource, "MISSING_SDK_SOURCE", "缺少SDK来源标识"},
        {Type::suspiciousPattern, "SUSPICIOUS_PATTERN", "疑似算法生成价格"},
        {Type::bidFloorViolation, "BID_FLOOR_VIOLATION", "底价配置违规"},
    }};
};

// The type's Chinese description.
constexpr std::string_view getDescription(PriceComplianceValidator::ViolationType type) {
    return enumRow(type).description;
}

}  // namespace qor
