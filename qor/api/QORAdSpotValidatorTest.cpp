/*
 * Runs the validator against a scripted preload manager and compares its results, log lines and
 * full report text. The fixture clears the global ad spot id around each test, because an id left
 * behind would fail the parameter check of tests that use another one. Its helper passes a valid
 * configuration unless told otherwise, so a test states only what it is about. The batch tests
 * call the validator directly, and one test fills a report by hand to check its arithmetic.
 */
#include "qor/api/QORAdSpotValidator.h"

#include <gtest/gtest.h>

#include <map>

#include "qor/diagnostics/QORAdGlobalConfig.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// Answers the two preload queries from a table and counts the calls.
class ScriptedPreLoadManager : public QORAdPreLoadManager {
public:
    // Both default to false, so an id without a scripted answer behaves like a spot that was never
    // preloaded.
    struct Answer {
        bool preloaded = false;
        bool cacheValid = false;
    };
    std::map<std::string, Answer> answers;
    // Kept in call order, so a test can require both queries in sequence or no query at all.
    std::vector<std::string> calls;

    bool isAdPreLoaded(const std::string& id) override {
        calls.push_back("isAdPreLoaded:" + id);
        // The lookup inserts a default answer for an unknown id instead of failing; the
        // never-preloaded splash test relies on this.
        return answers[id].preloaded;
    }
    bool isCacheValid(const std::string& id) override {
        calls.push_back("isCacheValid:" + id);
        return answers[id].cacheValid;
    }
};

// Fills in the two values that the missing-configuration test sees reported as empty.
QORConfiguration validConfiguration() {
    QORConfiguration config;
    config.appId = "app1";
    config.authToken = "tk";
    return config;
}

class AdSpotValidatorTest : public ::testing::Test {
protected:
    // The global configuration is shared by the whole process. Clearing before the test guards
    // against an id set elsewhere, and clearing after it keeps this test's id from reaching
    // others.
    void SetUp() override { QORAdGlobalConfig::shared().clearAdSpotId(); }
    void TearDown() override { QORAdGlobalConfig::shared().clearAdSpotId(); }

    // The configuration is optional so that a test can pass std::nullopt to check a host that has
    // none.
    QORAdSpotValidationResult validate(const std::string& id, QORAdSpotValidationType type,
                                       std::optional<QORConfiguration> config = validConfiguration()) {
        return QORAdSpotValidator::shared().validateSingleAdSpot(id, type, config, manager_);
    }

    ScriptedPreLoadManager manager_;
    testkit::LogCapture capture_;
};

// Compares the whole result, so a change to any one field shows up here. The empty call list
// proves that a banner never reaches the preload manager.
TEST_F(AdSpotValidatorTest, BannerWithValidParametersPassesWithoutAskingForPreload) {
    const auto result = validate("12345", QORAdSpotValidationType::banner);
    const QORAdSpotValidationResult expected{.adSpotId = "12345",
                                             .adSpotType = QORAdSpotValidationType::banner,
                                             .priority = QORAdSpotValidationPriority::low,
                                             .parameterPassed = true,
                                             .parameterMessage = "参数传递正确",
                                             .preLoadSuccess = true,
                                             .preLoadMessage = "该广告类型无需预加载",
                                             .renderSuccess = true,
                                             .renderMessage = "渲染条件满足",
                                             .problemDescription = "无",
                                             .fixSolution = "无需修复"};
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result.getOverallStatus(), "成功");
    EXPECT_TRUE(manager_.calls.empty());
}

// Covers all four combinations of the two answers, using the two kinds that need a preload. The
// last row shows that a valid cache does not make up for a missing preload.
TEST_F(AdSpotValidatorTest, PreloadAnswersTable) {
    struct Case {
        QORAdSpotValidationType type;
        ScriptedPreLoadManager::Answer answer;
        bool success;
        std::string message;
    };
    for (const Case& c : {Case{QORAdSpotValidationType::splash, {false, false}, false, "未预加载或预加载失败"},
                          Case{QORAdSpotValidationType::splash, {true, false}, false, "预加载成功但缓存已过期"},
                          Case{QORAdSpotValidationType::native, {true, true}, true, "预加载成功且缓存有效"},
                          Case{QORAdSpotValidationType::native, {false, true}, false, "未预加载或预加载失败"}}) {
        // The manager is shared by all rows, so the calls of the previous row must go before the
        // exact comparison below.
        manager_.calls.clear();
        manager_.answers["7"] = c.answer;
        const auto result = validate("7", c.type);
        EXPECT_EQ(result.preLoadSuccess, c.success);
        EXPECT_EQ(result.preLoadMessage, c.message);
        // Id 7 passes the parameter check, which leaves preload alone to decide the render
        // outcome.
        EXPECT_EQ(result.renderSuccess, c.success);
        // The second query is expected even where the first answered false.
        EXPECT_EQ(manager_.calls, (std::vector<std::string>{"isAdPreLoaded:7", "isCacheValid:7"}));
    }
}

// No answer is scripted for 100, so the default applies. Parameters pass, and the status names
// just preload and the render check that depends on it.
TEST_F(AdSpotValidatorTest, NeverPreloadedSplashFailsPreloadAndRender) {
    const auto result = validate("100", QORAdSpotValidationType::splash);
    EXPECT_EQ(result.priority, QORAdSpotValidationPriority::medium);
    EXPECT_EQ(result.getOverallStatus(), "失败(预加载,渲染)");
    EXPECT_EQ(result.problemDescription, "预加载失败; 渲染失败");
    EXPECT_EQ(result.fixSolution, "调用预加载接口并确保回调成功; 确保前置条件满足后调用展示接口");
    EXPECT_EQ(result.renderMessage, "渲染前置条件不满足");
}

// Six digits exceed the limit of five. A poster needs no preload, so the status lists parameters
// and render but not preload.
TEST_F(AdSpotValidatorTest, SixDigitIdFailsParametersAndRender) {
    const auto result = validate("123456", QORAdSpotValidationType::poster);
    EXPECT_EQ(result.getOverallStatus(), "失败(参数传递,渲染)");
    EXPECT_EQ(result.parameterMessage, "广告位ID=123456(广告位ID格式错误，仅支持1-5位纯数字)");
    EXPECT_EQ(result.problemDescription, "参数传递失败; 渲染失败");
    EXPECT_EQ(result.fixSolution, "检查广告位ID格式和 SDK 初始化配置; 确保前置条件满足后调用展示接口");
}

TEST_F(AdSpotValidatorTest, DifferentGlobalIdFailsOtherwiseValidParameters) {
    QORAdGlobalConfig::shared().setAdSpotId("999");
    // Trimmed to 12, the id is valid in itself, so the mismatch with 999 is the sole reason for
    // the failure. The message keeps its first part and gains the second, and the result keeps the
    // id with its spaces.
    const auto result = validate(" 12 ", QORAdSpotValidationType::interstitial);
    EXPECT_FALSE(result.parameterPassed);
    EXPECT_EQ(result.parameterMessage, "参数传递正确; 与全局配置不一致");
    EXPECT_EQ(result.adSpotId, " 12 ");
    // The global id is still set here: the same check passes once the ids agree.
    EXPECT_TRUE(validate("999", QORAdSpotValidationType::interstitial).parameterPassed);
}

// A missing configuration is reported as an empty app id and an empty token, both in one message,
// rather than stopping at the first.
TEST_F(AdSpotValidatorTest, MissingConfigurationFailsParameters) {
    const auto result = validate("12", QORAdSpotValidationType::fullVideo, std::nullopt);
    EXPECT_EQ(result.parameterMessage, "应用ID=(应用ID为空); 授权Token=(授权Token为空)");
    EXPECT_EQ(result.getOverallStatus(), "失败(参数传递,渲染)");
}

// Ties each kind to its display name, ad type and priority in one table. Native and splash fail
// their preload check here, as nothing is scripted for id 1, but priority is set from the kind
// alone and is not affected.
TEST_F(AdSpotValidatorTest, KindsMapToTheirNamesAdTypesAndPriorities) {
    struct Case {
        QORAdSpotValidationType type;
        std::string name;
        QORAdType adType;
        QORAdSpotValidationPriority priority;
    };
    for (const Case& c :
         {Case{QORAdSpotValidationType::native, "信息流类", QORAdType::native, QORAdSpotValidationPriority::high},
          Case{QORAdSpotValidationType::splash, "开屏类", QORAdType::splash, QORAdSpotValidationPriority::medium},
          Case{QORAdSpotValidationType::interstitial, "插屏类", QORAdType::interstitial,
               QORAdSpotValidationPriority::medium},
          Case{QORAdSpotValidationType::banner, "横幅类", QORAdType::banner, QORAdSpotValidationPriority::low},
          Case{QORAdSpotValidationType::fullVideo, "全屏视频类", QORAdType::fullScreenVideo,
               QORAdSpotValidationPriority::low},
          Case{QORAdSpotValidationType::rewardVideo, "激励视频类", QORAdType::rewardedVideo,
               QORAdSpotValidationPriority::low},
          Case{QORAdSpotValidationType::poster, "图文类", QORAdType::poster, QORAdSpotValidationPriority::low}}) {
        EXPECT_EQ(displayName(c.type), c.name);
        EXPECT_EQ(adType(c.type), c.adType);
        EXPECT_EQ(validate("1", c.type).priority, c.priority) << c.name;
    }
    EXPECT_EQ(displayName(QORAdSpotValidationPriority::high), "高");
    EXPECT_EQ(displayName(QORAdSpotValidationPriority::medium), "中");
    EXPECT_EQ(displayName(QORAdSpotValidationPriority::low), "低");
}

TEST_F(AdSpotValidatorTest, EachValidationLogsItsStatus) {
    // The validator writes its line at info level, so the logger is set to that level first.
    QORLogger::shared().configure(true, QORLogLevel::info, false, true, false, 200);
    validate("12345", QORAdSpotValidationType::banner);
    validate("100", QORAdSpotValidationType::splash);
    const auto lines = capture_.lines();
    std::vector<std::string> statusLines;
    for (const auto& line : lines) {
        if (line.find("[op=adSpotValidator]") != std::string::npos)
            statusLines.push_back(line.substr(line.rfind("] ") + 2));
    }
    EXPECT_EQ(statusLines,
              (std::vector<std::string>{"adSpot validation complete adSpotId=12345 status=成功",
                                        "adSpot validation complete adSpotId=100 status=失败(预加载,渲染)"}));
}

TEST(QORAdSpotValidationReport, SuccessRateAndSummary) {
    QORAdSpotValidationReport report;
    // An empty report gives a plain 0% with no decimal place, and no division by zero.
    EXPECT_EQ(report.getSuccessRate(), "0%");
    QORAdSpotValidationResult ok;
    ok.parameterPassed = ok.preLoadSuccess = ok.renderSuccess = true;
    QORAdSpotValidationResult preload = ok;
    // Fails two checks at once, so this one spot adds to two summary entries while the failure
    // count rises by one.
    preload.preLoadSuccess = preload.renderSuccess = false;
    report.addResult(ok);
    report.addResult(ok);
    report.addResult(preload);
    // Two of three is 66.66…%, rounded to one decimal place.
    EXPECT_EQ(report.getSuccessRate(), "66.7%");
    EXPECT_EQ(report.totalCount, 3);
    EXPECT_EQ(report.successCount, 2);
    EXPECT_EQ(report.failureCount, 1);
    // The parameter check never failed and has no entry at all, not an entry of zero.
    EXPECT_EQ(report.problemSummary, (std::map<std::string, std::int64_t>{{"预加载", 1}, {"渲染", 1}}));
}

// With no spots, the headings and the table's column line still appear, and the text ends right
// after the last heading without a newline.
TEST_F(AdSpotValidatorTest, EmptyBatchReportText) {
    const auto report = QORAdSpotValidator::shared().validateMultipleAdSpots({}, validConfiguration(), manager_);
    EXPECT_EQ(report, QORAdSpotValidationReport{});
    EXPECT_EQ(QORAdSpotValidator::getInstance().generateReportText(report),
              "《iOS端全量广告位验证报告》\n"
              "==================================\n"
              "\n"
              "一、验证概览\n"
              "覆盖数量: 0\n"
              "成功数量: 0\n"
              "失败数量: 0\n"
              "成功率: 0%\n"
              "\n"
              "二、明细表格\n"
              "广告位ID\t类型\t优先级\t参数传递\t预加载\t渲染\t问题描述\t修复方案\n"
              "\n"
              "三、问题汇总");
}

// 900001 has six digits and fails its parameters, while its preload column reads 成功 because an
// interstitial needs none. 42 comes first since "4" sorts before "9". One success in two gives
// 50.0%.
TEST_F(AdSpotValidatorTest, TwoSpotBatchReportText) {
    const std::unordered_map<std::string, QORAdSpotValidationType> spots{
        {"900001", QORAdSpotValidationType::interstitial}, {"42", QORAdSpotValidationType::banner}};
    const auto report = QORAdSpotValidator::shared().validateMultipleAdSpots(spots, validConfiguration(), manager_);
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_EQ(report.results[0].adSpotId, "42");
    EXPECT_EQ(QORAdSpotValidator::shared().generateReportText(report),
              "《iOS端全量广告位验证报告》\n"
              "==================================\n"
              "\n"
              "一、验证概览\n"
              "覆盖数量: 2\n"
              "成功数量: 1\n"
              "失败数量: 1\n"
              "成功率: 50.0%\n"
              "\n"
              "二、明细表格\n"
              "广告位ID\t类型\t优先级\t参数传递\t预加载\t渲染\t问题描述\t修复方案\n"
              "42\t横幅类\t低\t成功\t成功\t成功\t无\t无需修复\n"
              "900001\t插屏类\t中\t失败\t成功\t失败\t参数传递失败; 渲染失败\t"
              "检查广告位ID格式和 SDK 初始化配置; 确保前置条件满足后调用展示接口\n"
              "\n"
              "三、问题汇总\n"
              "参数传递问题: 1个\n"
              "渲染问题: 1个");
}

// The last id is a non-ASCII digit whose UTF-8 form starts with a byte above those of 0 to 9, so
// it sorts last. All four spots pass, which shows that the parameter check accepts it as a digit.
TEST_F(AdSpotValidatorTest, BatchOrderIsByCodePointWhateverTheInputOrder) {
    const std::unordered_map<std::string, QORAdSpotValidationType> spots{{"9", QORAdSpotValidationType::banner},
                                                                         {"10", QORAdSpotValidationType::banner},
                                                                         {"\u0661", QORAdSpotValidationType::banner},
                                                                         {"1", QORAdSpotValidationType::banner}};
    const auto report = QORAdSpotValidator::shared().validateMultipleAdSpots(spots, validConfiguration(), manager_);
    std::vector<std::string> ids;
    for (const auto& r : report.results) ids.push_back(r.adSpotId);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "10", "9", "\u0661"}));
    EXPECT_EQ(report.successCount, 4);
}

// One native spot fails everything: six digits break the parameter check, and the unscripted
// preload answers false. The summary order follows the first characters 参, 渲 and 预 by code point,
// not the order in which the checks run.
TEST_F(AdSpotValidatorTest, SummaryListsAllThreeChecksInCodePointOrder) {
    const std::unordered_map<std::string, QORAdSpotValidationType> spots{{"123456", QORAdSpotValidationType::native}};
    const auto text = QORAdSpotValidator::shared().generateReportText(
        QORAdSpotValidator::shared().validateMultipleAdSpots(spots, validConfiguration(), manager_));
    EXPECT_TRUE(text.ends_with("三、问题汇总\n参数传递问题: 1个\n渲染问题: 1个\n预加载问题: 1个")) << text;
}

}  // namespace
}  // namespace qor
