#include "qor/strategy/QORStrategyDiagnostics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "qor/platform/date/Iso8601.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

QORStrategyDiagnostics& QORStrategyDiagnostics::shared() {
    static QORStrategyDiagnostics* const instance = new QORStrategyDiagnostics();
    return *instance;
}

std::string QORStrategyDiagnostics::numberText(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "-";
    if (const auto whole = platform::text::exactInt64(*value)) return std::to_string(*whole);
    // As "%.2f" writes it (to_chars rounds as printf does in the C locale), without a format string to read.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed, 2);
    if (written.ec != std::errc()) return platform::text::formatC("%.2f", *value);
    return std::string(text, written.ptr);
}

namespace {

std::string integerText(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; }
std::string switchText(const std::optional<bool>& value) { return value == false ? "false" : "true"; }
std::string channelText(const QORStrategySupplier& supplier) { return supplier.channelCode.value_or("-"); }

}  // namespace

std::string QORStrategyDiagnostics::requestPolicySummary(const QORRequestPolicy& policy) {
    return "timeout=" + numberText(policy.requestTimeoutSeconds) + "s bidfloor=" + numberText(policy.bidfloor) +
           " count=" + integerText(policy.adCount);
}

std::string QORStrategyDiagnostics::displayPolicySummary(const QORDisplayPolicy& policy) {
    return "exposure=" + numberText(policy.exposureRatio) + "@" + integerText(policy.exposureDurationMs) +
           "ms refresh=" + numberText(policy.refreshIntervalSeconds) + "s skip=" + numberText(policy.skipAfterSeconds) +
           "s";
}

std::string QORStrategyDiagnostics::reportPolicySummary(const QORReportPolicy& policy) {
    return "show=" + switchText(policy.enableExposure) + " click=" + switchText(policy.enableClick) +
           " video=" + switchText(policy.enableVideoEvents) + " dedupe=" + numberText(policy.dedupeWindowSeconds) + "s";
}

std::string QORStrategyDiagnostics::supplierSummary(const QORAdLoadDecision& decision) {
    std::string text = "selectedSupplier=";
    text += decision.selectedSupplier ? channelText(*decision.selectedSupplier) : "-";
    text += " ignoredSuppliers=";
    if (decision.ignoredSuppliers.empty()) return text + "-";
    for (std::size_t i = 0; i < decision.ignoredSuppliers.size(); ++i) {
        if (i > 0) text += "|";
        text += channelText(decision.ignoredSuppliers[i].supplier) + ":" + decision.ignoredSuppliers[i].reason;
    }
    return text;
}

std::string QORStrategyDiagnostics::mapText(const std::map<std::string, std::string>& map) {
    if (map.empty()) return "-";
    std::string text;
    for (const auto& [key, value] : map) {
        if (!text.empty()) text += ";";
        text += key + "=" + value;
    }
    return text;
}

void QORStrategyDiagnostics::record(const QORAdLoadDecision& decision, std::string frequencyResult,
                                    std::optional<std::string> lastError) {
    append(RecordedDecision{std::make_shared<const QORAdLoadDecision>(decision), std::move(frequencyResult),
                            std::move(lastError)});
}

QORStrategySnapshot QORStrategyDiagnostics::built(const RecordedDecision& recorded) {
    const QORAdLoadDecision& decision = *recorded.decision;
    const bool fallback = decision.strategySource == QORStrategySource::localDefault ||
                          decision.decisionReason.find("fallback") != std::string::npos;
    return QORStrategySnapshot{
        .source = decision.strategySource,
        .version = decision.strategyVersion,
        .fetchedAt = decision.fetchedAt,
        .expiresAt = decision.expiresAt,
        .mediaSiteId = decision.mediaSiteId,
        .adType = decision.adType,
        .placementEnabled = decision.placementStrategy ? decision.placementStrategy->enabled : std::nullopt,
        .requestPolicySummary = requestPolicySummary(decision.requestPolicy),
        .displayPolicySummary = displayPolicySummary(decision.displayPolicy),
        .reportPolicySummary = reportPolicySummary(decision.reportPolicy),
        .supplierSummary = supplierSummary(decision),
        .unitSummary = mapText(decision.unitNormalizationSummary),
        .policyResolutionTrace = mapText(decision.policyResolutionTrace),
        .frequencyResult = recorded.frequencyResult,
        .fallbackUsed = fallback,
        .decisionReason = decision.decisionReason,
        .lastError = recorded.lastError};
}

void QORStrategyDiagnostics::recordError(const std::string& mediaSiteId, QORAdType adType, const QORError& error) {
    QORStrategySnapshot snapshot{.source = QORStrategySource::localDefault,
                                 .mediaSiteId = mediaSiteId,
                                 .adType = adType,
                                 .requestPolicySummary = "-",
                                 .displayPolicySummary = "-",
                                 .reportPolicySummary = "-",
                                 .supplierSummary = "-",
                                 .unitSummary = "-",
                                 .policyResolutionTrace = "-",
                                 .frequencyResult = "error",
                                 .fallbackUsed = true,
                                 .decisionReason = std::string(toString(error.code)),
                                 .lastError = error.debugDescription};
    append(std::move(snapshot));
}

void QORStrategyDiagnostics::append(Entry entry) {
    std::lock_guard lock(mutex_);
    snapshots_.push_back(std::move(entry));
    while (snapshots_.size() > kMaxCount) snapshots_.pop_front();
}

void QORStrategyDiagnostics::resetForTesting() {
    std::lock_guard lock(mutex_);
    snapshots_.clear();
}

std::vector<QORStrategySnapshot> QORStrategyDiagnostics::snapshot(std::int64_t limit) const {
    std::vector<Entry> selected;
    {
        std::lock_guard lock(mutex_);
        const auto n = std::min(static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)), snapshots_.size());
        selected.assign(snapshots_.end() - static_cast<std::ptrdiff_t>(n), snapshots_.end());
    }
    // Built outside the lock: the recorded decisions are immutable.
    std::vector<QORStrategySnapshot> snapshots;
    snapshots.reserve(selected.size());
    for (Entry& entry : selected) {
        if (auto* recorded = std::get_if<RecordedDecision>(&entry)) {
            snapshots.push_back(built(*recorded));
        } else {
            snapshots.push_back(std::move(std::get<QORStrategySnapshot>(entry)));
        }
    }
    return snapshots;
}

std::vector<std::string> QORStrategyDiagnostics::dump(std::int64_t limit) const {
    std::vector<std::string> lines;
    for (const QORStrategySnapshot& s : snapshot(limit)) lines.push_back(line(s));
    return lines;
}

std::string QORStrategyDiagnostics::line(const QORStrategySnapshot& s) {
    auto date = [](const std::optional<platform::Date>& d) { return d ? platform::formatIso8601(*d) : "-"; };
    std::string out = "source=" + std::string(toString(s.source));
    out += " version=" + s.version.value_or("-");
    out += " fetchedAt=" + date(s.fetchedAt);
    out += " expiresAt=" + date(s.expiresAt);
    out += " mediaSiteId=" + s.mediaSiteId;
    out += " adType=" + std::string(toString(s.adType));
    out += " placementEnabled=" + std::string(!s.placementEnabled ? "-" : *s.placementEnabled ? "true" : "false");
    out += " supplier=" + s.supplierSummary;
    out += " units=" + s.unitSummary;
    out += " request=" + s.requestPolicySummary;
    out += " display=" + s.displayPolicySummary;
    out += " report=" + s.reportPolicySummary;
    out += " frequency=" + s.frequencyResult;
    out += " fallback=" + std::string(s.fallbackUsed ? "true" : "false");
    out += " policyTrace=" + s.policyResolutionTrace;
    out += " decisionReason=" + s.decisionReason;
    out += " lastError=" + s.lastError.value_or("none");
    return out;
}

}  // namespace qor
