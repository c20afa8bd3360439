/*
 * Judges winning prices and bid floors by fixed rules and turns each hit into a ViolationReport.
 * validateBiddingResult() runs the helpers of the unnamed namespace, where an empty optional means
 * that the rule found nothing and a string becomes the details of the report. The rules do not
 * exclude each other, so one price can break several. generateComplianceReport() feeds a whole
 * list through it and renders the text, while logViolations() takes reports already made. Nothing
 * is kept between calls.
 */
#include "qor/bidding/PriceComplianceValidator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qor/bidding/BiddingResult.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace text = platform::text;
using ViolationType = PriceComplianceValidator::ViolationType;
using ViolationReport = PriceComplianceValidator::ViolationReport;

namespace {

constexpr std::int64_t kMinPrice = 1;
constexpr std::int64_t kMaxPrice = 100000;
constexpr std::string_view kRangeDetails = "价格必须在1-100000分范围内";

// Whole hundreds up to 1000, else the first base × multiplier the price equals.
std::optional<std::string> madeUpPrice(std::int64_t price) {
    // Zero and negative hundreds match too, so a price of 0 is reported both as out of range and
    // as made up. Above 1000, whole hundreds are left to the multiples below: 1200 is caught as
    // 480.0 * 2.5, 2000 is not caught.
    if (price <= 1000 && price % 100 == 0) return "检测到整百数测试价格";
    constexpr std::array<double, 6> kMultipliers = {1.1, 1.2, 1.5, 2.0, 2.5, 3.0};
    const double value = static_cast<double>(price);
    for (double multiplier : kMultipliers) {
        for (int base = 10; base <= 500; base += 10) {
            // Products such as 30 * 1.1 are not exact in binary, hence a tolerance instead of ==.
            // The smallest matching multiplier is the one named: 150 fits no base at 1.1 or 1.2
            // and is reported as 100.0 * 1.5. The largest product is 500 * 3.0 = 1500, so a higher
            // price never matches.
            if (std::fabs(value - base * multiplier) < 0.01) {
                return "疑似倍数关系价格: " + text::formatC("%.1f * %.1f", static_cast<double>(base), multiplier);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> missingSource(const BiddingResult& result) {
    const std::optional<platform::JsonValue> platform = result.getExtraData("platform");
    const std::string* platformText = platform ? platform->ifString() : nullptr;
    if (platformText == nullptr || text::isBlank(*platformText)) return "缺少platform标识";
    if (!result.requestId || text::isBlank(*result.requestId)) return "缺少requestId标识";
    // The space keeps a marker from forming across the join of the two texts. Markers match
    // anywhere inside, and the first in list order is the one named: platform "Demo" with request
    // id "test-1" reports test.
    const std::string marked = text::lowercased(*platformText) + " " + text::lowercased(*result.requestId);
    for (std::string_view marker : {"mock", "test", "fake", "demo", "simulate"}) {
        if (marked.find(marker) != std::string::npos) return "检测到测试标识: " + std::string(marker);
    }
    return std::nullopt;
}

std::optional<std::string> digitPattern(std::int64_t price) {
    const std::string digits = std::to_string(price);
    if (digits.size() > 2 && digits.find_first_not_of(digits.front()) == std::string::npos) return "连续相同数字价格";
    // Without this exit 12 would count as ascending. Of the longer ones, 123 passes the loop, 124
    // fails at the 4, and a negative price fails at its minus sign.
    if (digits.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
        if (i > 0 && digits[i] != digits[i - 1] + 1) return std::nullopt;
    }
    return "递增序列价格";
}

}  // namespace

std::string ViolationReport::description() const {
    return "[" + supplierTag_ + "] " + std::string(getDescription(type_)) + ": 价格=" + text::formatC("%.2f", price_) +
           ", 详情=" + details_;
}

std::vector<ViolationReport> PriceComplianceValidator::validateBiddingResult(
    const std::shared_ptr<BiddingResult>& result) {
    std::vector<ViolationReport> reports;
    if (result == nullptr || result->supplier == nullptr) return reports;
    const std::string& tag = result->supplier->getTag();
    // A price that is not a number cannot be judged by its digits: it is out of range, and that is all.
    const bool finite = std::isfinite(result->winningPrice);
    // The rules work on whole numbers: a winning price of 100.9 becomes 100 and is then reported
    // as a whole hundred.
    const std::int64_t price = finite ? text::saturatingInt64(result->winningPrice) : 0;
    const double shown = static_cast<double>(price);
    if (!finite || price < kMinPrice || price > kMaxPrice) {
        reports.emplace_back(ViolationType::invalidRange, tag, shown, std::string(kRangeDetails));
    }
    if (finite) {
        if (auto details = madeUpPrice(price)) {
            reports.emplace_back(ViolationType::simulatedPrice, tag, shown, std::move(*details));
        }
    }
    if (auto details = missingSource(*result)) {
        reports.emplace_back(ViolationType::missingSDKSource, tag, shown, std::move(*details));
    }
    if (finite) {
        if (auto details = digitPattern(price)) {
            reports.emplace_back(ViolationType::suspiciousPattern, tag, shown, std::move(*details));
        }
    }
    return reports;
}

std::optional<ViolationReport> PriceComplianceValidator::validateBidFloor(std::int64_t bidFloor,
                                                                          std::string_view source) {
    const double shown = static_cast<double>(bidFloor);
    if (bidFloor <= 0) {
        return ViolationReport(ViolationType::bidFloorViolation, "system", shown,
                               "底价必须为正数，来源: " + std::string(source));
    }
    constexpr std::array<std::int64_t, 6> kDefaultFloors = {10, 50, 100, 200, 500, 1000};
    const bool commonAmount = std::find(kDefaultFloors.begin(), kDefaultFloors.end(), bidFloor) != kDefaultFloors.end();
    // Both conditions must hold: 100 from "default_config" is reported, while 100 from "server" or
    // 30 from "default_config" passes. The search is case-sensitive.
    if (commonAmount && source.find("default") != std::string_view::npos) {
        return ViolationReport(ViolationType::bidFloorViolation, "system", shown,
                               "疑似使用硬编码默认底价，来源: " + std::string(source));
    }
    return std::nullopt;
}

std::string PriceComplianceValidator::generateComplianceReport(
    const std::vector<std::shared_ptr<BiddingResult>>& results) {
    std::string report = "=== SDK竞价价格合规性检查报告 ===\n";
    report += "检查结果数量: " + std::to_string(results.size()) + "\n\n";
    std::size_t total = 0;
    for (const std::shared_ptr<BiddingResult>& result : results) {
        const std::vector<ViolationReport> found = validateBiddingResult(result);
        // Findings exist only for a result that has a supplier, so this skip also keeps null
        // pointers from the dereference below. Skipped entries still count in the number of
        // checked results above.
        if (found.empty()) continue;
        report += "供应商: " + result->supplier->getTag() + "\n";
        for (const ViolationReport& violation : found) report += "  " + violation.description() + "\n";
        report += "\n";
        total += found.size();
    }
    if (total > 0) {
        report += "发现 " + std::to_string(total) + " 个价格规范违规问题\n";
    } else {
        report += "所有竞价价格均符合规范要求\n";
    }
    report += "=== 报告结束 ===";
    return report;
}

void PriceComplianceValidator::logViolations(const std::vector<ViolationReport>& violations) {
    for (const ViolationReport& violation : violations) {
        QORLogger::shared().log(QORLogLevel::error, "price compliance violation " + violation.description(),
                                QORErrorModule::sdk, "priceCompliance");
    }
}

}  // namespace qor
