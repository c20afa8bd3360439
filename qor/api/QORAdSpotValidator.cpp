/*
 * Checks ad spots one at a time or as a batch and turns the outcomes into a plain-text report. A
 * single check goes through parameters, then preload, then render, where the render outcome is
 * derived from the first two and not measured. The batch form sorts the spots, runs the single
 * check on each and gives the results to the report, whose counts and summary the text form
 * prints. The validator stores nothing itself, but a check reads the ad spot id in the shared
 * global configuration, so its outcome can change with that id.
 */
#include "qor/api/QORAdSpotValidator.h"

#include <algorithm>
#include <vector>

#include "qor/diagnostics/QORAdGlobalConfig.h"
#include "qor/diagnostics/QORAdParameterValidator.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// Kinds without a case of their own, such as banner and poster, fall to low, and so would a kind
// added to the enum later.
QORAdSpotValidationPriority priorityOf(QORAdSpotValidationType type) {
    switch (type) {
        case QORAdSpotValidationType::native: return QORAdSpotValidationPriority::high;
        case QORAdSpotValidationType::splash:
        case QORAdSpotValidationType::interstitial: return QORAdSpotValidationPriority::medium;
        default: return QORAdSpotValidationPriority::low;
    }
}

// Independent of priority: interstitial ranks medium like splash, yet it is not asked for a
// preload.
bool needsPreload(QORAdSpotValidationType type) {
    return type == QORAdSpotValidationType::native || type == QORAdSpotValidationType::splash;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator, std::string_view whenEmpty) {
    return parts.empty() ? std::string(whenEmpty) : platform::text::joined(parts, separator);
}

const char* outcome(bool passed) { return passed ? "成功" : "失败"; }

}  // namespace

// Created on first use and never deleted, so it can still be used while other static objects are
// destroyed at exit.
QORAdSpotValidator& QORAdSpotValidator::shared() {
    static QORAdSpotValidator* const instance = new QORAdSpotValidator();
    return *instance;
}

QORAdSpotValidationResult QORAdSpotValidator::validateSingleAdSpot(const std::string& adSpotId,
                                                                   QORAdSpotValidationType adSpotType,
                                                                   const std::optional<QORConfiguration>& configuration,
                                                                   QORAdPreLoadManager& preLoadManager) const {
    QORAdSpotValidationResult result;
    result.adSpotId = adSpotId;
    result.adSpotType = adSpotType;
    result.priority = priorityOf(adSpotType);

    const QORAdParameterValidationResult parameters =
        QORAdParameterValidator::validateAdSpotParameters(adSpotId, "广告位验证", configuration, true);
    result.parameterPassed = parameters.valid;
    result.parameterMessage = parameters.valid ? "参数传递正确" : parameters.errorMessage;
    // An empty stored id means there is nothing to compare, so the check is skipped. Only the
    // passed id is trimmed: with 999 stored, " 12 " becomes 12 and fails.
    const std::string stored = QORAdGlobalConfig::shared().getAdSpotId();
    if (!stored.empty() && stored != platform::text::trimmed(adSpotId)) {
        result.parameterPassed = false;
        result.parameterMessage += result.parameterMessage.empty() ? "与全局配置不一致" : "; 与全局配置不一致";
    }

    if (needsPreload(adSpotType)) {
        // Both queries run before they are combined, because the message tells an expired cache
        // from a missing preload. A valid cache without a preload counts as not preloaded.
        const bool preloaded = preLoadManager.isAdPreLoaded(adSpotId);
        const bool cacheValid = preLoadManager.isCacheValid(adSpotId);
        result.preLoadSuccess = preloaded && cacheValid;
        result.preLoadMessage = result.preLoadSuccess ? "预加载成功且缓存有效"
                                : preloaded           ? "预加载成功但缓存已过期"
                                                      : "未预加载或预加载失败";
    } else {
        // Counts as passed, since a false here would also fail the render check below.
        result.preLoadSuccess = true;
        result.preLoadMessage = "该广告类型无需预加载";
    }

    result.renderSuccess = result.parameterPassed && result.preLoadSuccess;
    result.renderMessage = result.renderSuccess ? "渲染条件满足" : "渲染前置条件不满足";

    // The two lists grow in step, so the nth fix answers the nth problem. A failed parameter or
    // preload check also brings the render entry with it.
    std::vector<std::string> problems;
    std::vector<std::string> fixes;
    if (!result.parameterPassed) {
        problems.emplace_back("参数传递失败");
        fixes.emplace_back("检查广告位ID格式和 SDK 初始化配置");
    }
    if (!result.preLoadSuccess) {
        problems.emplace_back("预加载失败");
        fixes.emplace_back("调用预加载接口并确保回调成功");
    }
    if (!result.renderSuccess) {
        problems.emplace_back("渲染失败");
        fixes.emplace_back("确保前置条件满足后调用展示接口");
    }
    result.problemDescription = join(problems, "; ", "无");
    result.fixSolution = join(fixes, "; ", "无需修复");

    QORLogger::shared().log(QORLogLevel::info,
                            "adSpot validation complete adSpotId=" + adSpotId + " status=" + result.getOverallStatus(),
                            QORErrorModule::sdk, "adSpotValidator");
    return result;
}

QORAdSpotValidationReport QORAdSpotValidator::validateMultipleAdSpots(
    const std::unordered_map<std::string, QORAdSpotValidationType>& adSpots,
    const std::optional<QORConfiguration>& configuration, QORAdPreLoadManager& preLoadManager) const {
    // UTF-8 byte order is code point order.
    std::vector<std::pair<std::string, QORAdSpotValidationType>> ordered(adSpots.begin(), adSpots.end());
    // The map has no fixed iteration order; sorting makes reports repeatable. Ids compare as text,
    // so 10 comes before 9.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QORAdSpotValidationReport report;
    for (const auto& [id, type] : ordered)
        report.addResult(validateSingleAdSpot(id, type, configuration, preLoadManager));
    return report;
}

std::string QORAdSpotValidator::generateReportText(const QORAdSpotValidationReport& report) const {
    std::vector<std::string> lines{
        "《iOS端全量广告位验证报告》",
        "==================================",
        "",
        "一、验证概览",
        "覆盖数量: " + std::to_string(report.totalCount),
        "成功数量: " + std::to_string(report.successCount),
        "失败数量: " + std::to_string(report.failureCount),
        "成功率: " + report.getSuccessRate(),
        "",
        "二、明细表格",
        "广告位ID\t类型\t优先级\t参数传递\t预加载\t渲染\t问题描述\t修复方案",
    };
    for (const QORAdSpotValidationResult& r : report.results) {
        // The eight fields must keep the order of the tab-separated heading line above.
        lines.push_back(r.adSpotId + "\t" + std::string(displayName(r.adSpotType)) + "\t" +
                        std::string(displayName(r.priority)) + "\t" + outcome(r.parameterPassed) + "\t" +
                        outcome(r.preLoadSuccess) + "\t" + outcome(r.renderSuccess) + "\t" + r.problemDescription +
                        "\t" + r.fixSolution);
    }
    lines.emplace_back("");
    lines.emplace_back("三、问题汇总");
    for (const auto& [check, count] : report.problemSummary) {
        lines.push_back(check + "问题: " + std::to_string(count) + "个");
    }
    // Newlines go between lines only, so the text does not end with one.
    return join(lines, "\n", "");
}

}  // namespace qor
