/*
 * Pins the exact findings, texts and log lines that PriceComplianceValidator gives for bidding
 * results and bid floors. The table tests build a result with result(), run it through findings(),
 * which flattens each report into one string, and compare whole lists, so an extra, missing or
 * reordered finding fails as much as a wrong text. Later tests cover bid floors, violation type
 * names, the grouped report and the logging, and reuse prices whose findings the first table
 * fixes: 0 for two findings, 123 for one and 1501 for none.
 */
#include "qor/bidding/PriceComplianceValidator.h"

#include <gtest/gtest.h>

#include <limits>

#include "qor/bidding/BiddingResult.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::supplier;
using Type = PriceComplianceValidator::ViolationType;

// The defaults satisfy the identifier and marker rules, so a test that gives a price alone sees
// price findings alone. The platform goes into the extra data and may be absent, while tag sets
// the supplier, under which reports and logs name the result.
std::shared_ptr<BiddingResult> result(double price, std::optional<JsonValue> platform = JsonValue("KS"),
                                      std::optional<std::string> requestId = "r-1", const std::string& tag = "KS") {
    auto made = std::make_shared<BiddingResult>(nullptr, std::move(requestId), price, 0);
    made->supplier = supplier(tag);
    made->putExtraData("platform", std::move(platform));
    return made;
}

// Each finding as "TYPE|price|details".
std::vector<std::string> findings(const std::shared_ptr<BiddingResult>& checked) {
    std::vector<std::string> out;
    for (const auto& report : PriceComplianceValidator::validateBiddingResult(checked)) {
        // std::to_string prints a double with six decimals, so the middle field shows the price
        // the report kept: 99.9 comes back as 99.000000, cut to a whole number.
        out.push_back(std::string(toString(report.getType())) + "|" + std::to_string(report.getPrice()) + "|" +
                      report.getDetails());
    }
    return out;
}

using Findings = std::vector<std::string>;

TEST(PriceComplianceValidatorTest, PriceRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double price;
        Findings expected;
    };
    // The range includes 100000, and a price can break two rules: 0 and -200 are out of range and
    // whole hundreds too. 1100 and 1500, though whole hundreds, are reported as multiples (440 *
    // 2.5, 500 * 3.0), and 99.9 is judged as 99, which is 90 * 1.1. Digit runs count upward
    // without wrapping, so 890 and 321 give nothing. 1e300 is reported at the 64-bit limit, which
    // prints as 9223372036854775808 once held in a double; NaN and infinity are reported as 0 but
    // without the whole-hundred finding of a real 0.
    const Case cases[] = {
        {0, {"INVALID_RANGE|0.000000|价格必须在1-100000分范围内", "SIMULATED_PRICE|0.000000|检测到整百数测试价格"}},
        {99.9, {"SIMULATED_PRICE|99.000000|疑似倍数关系价格: 90.0 * 1.1"}},
        {132, {"SIMULATED_PRICE|132.000000|疑似倍数关系价格: 120.0 * 1.1"}},
        {123, {"SUSPICIOUS_PATTERN|123.000000|递增序列价格"}},
        {111, {"SUSPICIOUS_PATTERN|111.000000|连续相同数字价格"}},
        {99999, {"SUSPICIOUS_PATTERN|99999.000000|连续相同数字价格"}},
        {12345, {"SUSPICIOUS_PATTERN|12345.000000|递增序列价格"}},
        {890, {}},
        {321, {}},
        {135, {"SIMULATED_PRICE|135.000000|疑似倍数关系价格: 90.0 * 1.5"}},
        {100000, {}},
        {100001, {"INVALID_RANGE|100001.000000|价格必须在1-100000分范围内"}},
        {1000, {"SIMULATED_PRICE|1000.000000|检测到整百数测试价格"}},
        {1100, {"SIMULATED_PRICE|1100.000000|疑似倍数关系价格: 440.0 * 2.5"}},
        {1500, {"SIMULATED_PRICE|1500.000000|疑似倍数关系价格: 500.0 * 3.0"}},
        {1501, {}},
        {-200,
         {"INVALID_RANGE|-200.000000|价格必须在1-100000分范围内", "SIMULATED_PRICE|-200.000000|检测到整百数测试价格"}},
        {-111, {"INVALID_RANGE|-111.000000|价格必须在1-100000分范围内"}},
        {1e300, {"INVALID_RANGE|9223372036854775808.000000|价格必须在1-100000分范围内"}},
        {nan, {"INVALID_RANGE|0.000000|价格必须在1-100000分范围内"}},
        {inf, {"INVALID_RANGE|0.000000|价格必须在1-100000分范围内"}},
    };
    // One loop runs all rows, so the streamed price is what names the failing one.
    for (const Case& c : cases) EXPECT_EQ(findings(result(c.price)), c.expected) << c.price;
}

TEST(PriceComplianceValidatorTest, IdentifierAndMarkerRules) {
    struct Case {
        std::optional<JsonValue> platform;
        std::optional<std::string> requestId;
        Findings expected;
    };
    // 1501 draws no price finding, so each list here comes from the identifier and marker rules
    // alone.
    const std::string missingPlatform = "MISSING_SDK_SOURCE|1501.000000|缺少platform标识";
    // Markers match inside longer words and regardless of case: "latest" contains "test", and
    // "SIMULATED" contains "simulate". A platform that is a number, blank or absent counts as
    // missing, and when the request id is missing too, only the platform is reported.
    const Case cases[] = {
        {JsonValue("Test-KS"), "abc", {"MISSING_SDK_SOURCE|1501.000000|检测到测试标识: test"}},
        {JsonValue("KS"), "Mock_1", {"MISSING_SDK_SOURCE|1501.000000|检测到测试标识: mock"}},
        {JsonValue("demo"), "mock", {"MISSING_SDK_SOURCE|1501.000000|检测到测试标识: mock"}},  // list order wins
        {JsonValue("latest"), "r", {"MISSING_SDK_SOURCE|1501.000000|检测到测试标识: test"}},
        {JsonValue("KS"), "SIMULATED", {"MISSING_SDK_SOURCE|1501.000000|检测到测试标识: simulate"}},
        {JsonValue(7), std::nullopt, {missingPlatform}},
        {JsonValue("  "), std::nullopt, {missingPlatform}},
        {std::nullopt, "r", {missingPlatform}},
        {JsonValue("KS"), " \n", {"MISSING_SDK_SOURCE|1501.000000|缺少requestId标识"}},
        {JsonValue("KS"), std::nullopt, {"MISSING_SDK_SOURCE|1501.000000|缺少requestId标识"}},
        {JsonValue("KS"), "r-1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findings(result(1501, c.platform, c.requestId)), c.expected) << c.requestId.value_or("-");
    }

    // With a supplier, price 0 gives two findings, so the empty list shows that a missing supplier
    // keeps even the price rules from reporting.
    auto noSupplier = result(0);
    noSupplier->supplier = nullptr;
    EXPECT_TRUE(PriceComplianceValidator::validateBiddingResult(noSupplier).empty());
    EXPECT_TRUE(PriceComplianceValidator::validateBiddingResult(nullptr).empty());
}

TEST(PriceComplianceValidatorTest, BidFloors) {
    // The hardcoded-default finding needs both the amount and the source: 100 with
    // "default_config" is reported, but 100 with "Default" is not, as the source match is
    // case-sensitive, nor is 150 with "default".
    const auto defaulted = PriceComplianceValidator::validateBidFloor(100, "default_config");
    // Ends the test on an empty optional, because the lines below dereference it.
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(defaulted->getType(), Type::bidFloorViolation);
    EXPECT_EQ(defaulted->getSupplierTag(), "system");
    EXPECT_EQ(defaulted->getDetails(), "疑似使用硬编码默认底价，来源: default_config");
    EXPECT_FALSE(PriceComplianceValidator::validateBidFloor(100, "Default"));
    EXPECT_FALSE(PriceComplianceValidator::validateBidFloor(150, "default"));
    // Zero and negative floors break the positive rule even with a source that does not mention a
    // default, and the report keeps the amount as given, -5 included.
    const auto zero = PriceComplianceValidator::validateBidFloor(0, "x");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->getPrice(), 0);
    EXPECT_EQ(zero->getDetails(), "底价必须为正数，来源: x");
    EXPECT_EQ(PriceComplianceValidator::validateBidFloor(-5, "y")->getPrice(), -5);
}

TEST(PriceComplianceValidatorTest, ViolationTypesAndTextForm) {
    EXPECT_EQ(getDescription(Type::invalidRange), "价格超出合理范围");
    EXPECT_EQ(getDescription(Type::hardcodedPrice), "使用硬编码价格");
    EXPECT_EQ(fromString<Type>("SUSPICIOUS_PATTERN"), Type::suspiciousPattern);
    // Names must match in case as well; the lower-case spelling gives nullopt and not a fallback
    // type.
    EXPECT_EQ(fromString<Type>("suspicious_pattern"), std::nullopt);
    const PriceComplianceValidator::ViolationReport report(Type::invalidRange, "KS", 0, "价格必须在1-100000分范围内");
    EXPECT_EQ(report.toString(), "[KS] 价格超出合理范围: 价格=0.00, 详情=价格必须在1-100000分范围内");
}

TEST(PriceComplianceValidatorTest, ReportListsFindingsPerSupplier) {
    EXPECT_EQ(PriceComplianceValidator::generateComplianceReport({}),
              "=== SDK竞价价格合规性检查报告 ===\n检查结果数量: 0\n\n所有竞价价格均符合规范要求\n=== 报告结束 ===");
    // The count covers all three results, but the KS result at 1501 adds no line. GDT is listed
    // before KS although a KS result came first in the input, and the total of 3 is one finding
    // for 123 plus two for 0.
    EXPECT_EQ(PriceComplianceValidator::generateComplianceReport(
                  {result(1501), result(123, JsonValue("GDT"), "q", "GDT"), result(0)}),
              "=== SDK竞价价格合规性检查报告 ===\n"
              "检查结果数量: 3\n"
              "\n"
              "供应商: GDT\n"
              "  [GDT] 疑似算法生成价格: 价格=123.00, 详情=递增序列价格\n"
              "\n"
              "供应商: KS\n"
              "  [KS] 价格超出合理范围: 价格=0.00, 详情=价格必须在1-100000分范围内\n"
              "  [KS] 使用模拟价格: 价格=0.00, 详情=检测到整百数测试价格\n"
              "\n"
              "发现 3 个价格规范违规问题\n"
              "=== 报告结束 ===");
}

TEST(PriceComplianceValidatorTest, EachFindingIsLoggedAsAnError) {
    DebugLogs logs;
    // An empty list must log nothing: the two lines expected below both come from price 0.
    PriceComplianceValidator::logViolations({});
    PriceComplianceValidator::logViolations(PriceComplianceValidator::validateBiddingResult(result(0)));
    EXPECT_EQ(logs.linesOf("priceCompliance"),
              (std::vector<std::string>{
                  "[ERROR][module=sdk][op=priceCompliance] price compliance violation [KS] 价格超出合理范围: "
                  "价格=0.00, 详情=价格必须在1-100000分范围内",
                  "[ERROR][module=sdk][op=priceCompliance] price compliance violation [KS] 使用模拟价格: 价格=0.00, "
                  "详情=检测到整百数测试价格",
              }));
}

}  // namespace
}  // namespace qor
