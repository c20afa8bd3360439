#include "qor/strategy/QORStrategyDiagnostics.h"

#include <algorithm>

#include "qor/platform/date/Iso8601.h"

namespace qor {

QORStrategyDiagnostics& QORStrategyDiagnostics::shared() {
    static QORStrategyDiagnostics* const instance = new QORStrategyDiagnostics();
    return *instance;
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

void QORStrategyDiagnostics::append(QORStrategySnapshot snapshot) {
    std::lock_guard lock(mutex_);
    snapshots_.push_back(std::move(snapshot));
    while (snapshots_.size() > kMaxCount) snapshots_.pop_front();
}

void QORStrategyDiagnostics::resetForTesting() {
    std::lock_guard lock(mutex_);
    snapshots_.clear();
}

std::vector<QORStrategySnapshot> QORStrategyDiagnostics::snapshot(std::int64_t limit) const {
    std::lock_guard lock(mutex_);
    const auto n = std::min(static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)), snapshots_.size());
    return {snapshots_.end() - static_cast<std::ptrdiff_t>(n), snapshots_.end()};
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
