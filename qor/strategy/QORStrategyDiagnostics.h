// Internal: the bounded record of recent strategy decisions and failures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategySnapshot.h"

namespace qor {

// Process-wide, bounded, in-memory record of recent strategy decisions and failures as compact snapshots, read
// by the debug dump and the host. A decision is kept as recorded and its summaries are built when it is read:
// loads record far more often than anyone reads. Nothing is persisted.
class QORStrategyDiagnostics {
public:
    static constexpr std::size_t kMaxCount = 120;

    static QORStrategyDiagnostics& shared();

    // Appends a snapshot of a decision with the caller's frequency result and last error. A decision counts as
    // a fallback when it is the local default or its reason contains "fallback".
    void record(const QORAdLoadDecision& decision, std::string frequencyResult, std::optional<std::string> lastError);

    // Appends a snapshot of a failure: local default, every summary "-", frequency "error", the error's code as
    // the reason and its debug text as the last error.
    void recordError(const std::string& mediaSiteId, QORAdType adType, const QORError& error);

    // The last max(1, limit) snapshots, oldest first.
    std::vector<QORStrategySnapshot> snapshot(std::int64_t limit) const;
    // The same selection, one text line per snapshot.
    std::vector<std::string> dump(std::int64_t limit) const;

    static std::string line(const QORStrategySnapshot& snapshot);

    // "-" when unset or not finite; a whole number in the 64-bit range without decimals; else two decimals.
    static std::string numberText(std::optional<double> value);
    // "timeout=3s bidfloor=0.50 count=1"
    static std::string requestPolicySummary(const QORRequestPolicy& policy);
    // "exposure=0.50@1000ms refresh=30s skip=5s"
    static std::string displayPolicySummary(const QORDisplayPolicy& policy);
    // "show=true click=true video=false dedupe=-s"; an unset switch reads true.
    static std::string reportPolicySummary(const QORReportPolicy& policy);
    // "selectedSupplier=api ignoredSuppliers=other:unsupported_iOS_sdk_supplier|api:not_selected"
    static std::string supplierSummary(const QORAdLoadDecision& decision);
    static std::string supplierSummary(const QORStrategySupplier* selected,
                                       const std::vector<QORIgnoredSupplier>& ignored);
    // "-" when empty; else key=value in ascending key order, joined by ";".
    static std::string mapText(const std::map<std::string, std::string>& map);

    // Forgets every snapshot (for tests; the SDK itself never clears the store).
    void resetForTesting();

private:
    // What a decision's snapshot is built from: the decision less what changes with every load (its request
    // context). Loads of one placement usually resolve to equal ones, which then share one.
    struct DecisionBasis {
        QORStrategySource source = QORStrategySource::localDefault;
        std::optional<std::string> version;
        std::optional<platform::Date> fetchedAt;
        std::optional<platform::Date> expiresAt;
        std::string mediaSiteId;
        QORAdType adType = QORAdType::custom;
        std::optional<bool> placementEnabled;
        QORRequestPolicy requestPolicy;
        QORDisplayPolicy displayPolicy;
        QORReportPolicy reportPolicy;
        std::optional<QORStrategySupplier> selectedSupplier;
        std::vector<QORIgnoredSupplier> ignoredSuppliers;
        QORSharedTextMap unitNormalizationSummary;
        QORSharedTextMap policyResolutionTrace;
        std::string decisionReason;

        static DecisionBasis of(const QORAdLoadDecision& decision);
        bool matches(const QORAdLoadDecision& decision) const;
    };
    // A decision as recorded, its snapshot not built yet.
    struct RecordedDecision {
        std::shared_ptr<const DecisionBasis> basis;
        std::string frequencyResult;
        std::optional<std::string> lastError;
    };
    using Entry = std::variant<QORStrategySnapshot, RecordedDecision>;

    QORStrategyDiagnostics() = default;
    void append(Entry entry);
    // Caller holds mutex_.
    std::shared_ptr<const DecisionBasis>* basisSlotLocked(const std::string& mediaSiteId, QORAdType adType);
    static QORStrategySnapshot built(const RecordedDecision& recorded);

    mutable std::mutex mutex_;
    // A ring once full: oldest_ is where the oldest entry sits and the next one goes.
    std::vector<Entry> entries_;
    std::size_t oldest_ = 0;
    // The newest recorded basis of each of the last placements, for the next equal decision of that placement to
    // share: loads of many placements in flight together interleave their records. As many as the records kept, so
    // a hundred placements loading together still share theirs; fewer would rebuild a basis for every load.
    static constexpr std::size_t kMaxBases = kMaxCount;
    std::vector<std::shared_ptr<const DecisionBasis>> recentBases_;
    std::size_t oldestBasis_ = 0;
};

}  // namespace qor
