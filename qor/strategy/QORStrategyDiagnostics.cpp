/*
 * Records strategy decisions and failures in a mutex-guarded ring and turns them into snapshots or
 * text lines on request. A decision comes in through record, which looks for an equal stored basis
 * to share, and append then places both the entry and its basis. A failure comes in through
 * recordError as a finished snapshot and goes through the same append. Readers copy the newest
 * entries under the lock, then build the summaries after releasing it. The static text helpers
 * hold no state, so they need no lock.
 */
#include "qor/strategy/QORStrategyDiagnostics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "qor/platform/date/Iso8601.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

QORStrategyDiagnostics& QORStrategyDiagnostics::shared() {
    // The instance is created on the first call, which the language makes thread-safe, and it is
    // never deleted. Code that still records while static objects are being destroyed at exit
    // therefore finds a live object.
    static QORStrategyDiagnostics* const instance = new QORStrategyDiagnostics();
    return *instance;
}

std::string QORStrategyDiagnostics::numberText(std::optional<double> value) {
    // The finite check comes first so that NaN and infinities end here and never reach the number
    // formatting below.
    if (!value || !std::isfinite(*value)) return "-";
    // Whole values take this path, so 3.0 gives "3", while 0.5 falls through and gives "0.50".
    if (const auto whole = platform::text::exactInt64(*value)) return std::to_string(*whole);
    // As "%.2f" writes it (to_chars rounds as printf does in the C locale), without a format string to read.
    char text[400];
    // The buffer fits any finite double: the largest has 309 integer digits, and a sign, a point
    // and two decimals bring that to 313 characters.
    const auto written = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed, 2);
    if (written.ec != std::errc()) return platform::text::formatC("%.2f", *value);
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    return std::string(text, written.ptr);
}

namespace {

std::string integerText(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; }
// An unset optional does not compare equal to false, so unset and true both give "true"; only an
// explicit false gives "false".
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
    return supplierSummary(decision.selectedSupplier.get(), decision.ignoredSuppliers);
}

// Works on the separate parts so that a live decision and a stored basis give the same text. A
// null selected is allowed and shows as "-".
std::string QORStrategyDiagnostics::supplierSummary(const QORStrategySupplier* selected,
                                                    const std::vector<QORIgnoredSupplier>& ignored) {
    std::string text = "selectedSupplier=";
    text += selected != nullptr ? channelText(*selected) : "-";
    text += " ignoredSuppliers=";
    if (ignored.empty()) return text + "-";
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        if (i > 0) text += "|";
        text += channelText(ignored[i].supplier) + ":" + ignored[i].reason;
    }
    return text;
}

std::string QORStrategyDiagnostics::mapText(const std::map<std::string, std::string>& map) {
    if (map.empty()) return "-";
    std::string text;
    for (const auto& [key, value] : map) {
        // Testing the text instead of a counter is enough, because each pair adds at least "=",
        // even with an empty key and value.
        if (!text.empty()) text += ";";
        text += key + "=" + value;
    }
    return text;
}

// Copies out the fields that built needs, so the basis does not depend on the decision staying
// alive. placementEnabled ends up unset both when there is no placement strategy and when the
// strategy leaves the switch unset. A field added here must also be compared in matches.
QORStrategyDiagnostics::DecisionBasis QORStrategyDiagnostics::DecisionBasis::of(const QORAdLoadDecision& decision) {
    return DecisionBasis{
        .source = decision.strategySource,
        .version = decision.strategyVersion,
        .fetchedAt = decision.fetchedAt,
        .expiresAt = decision.expiresAt,
        .mediaSiteId = decision.mediaSiteId,
        .adType = decision.adType,
        .placementEnabled = decision.placementStrategy ? decision.placementStrategy->enabled : std::nullopt,
        .requestPolicy = decision.requestPolicy,
        .displayPolicy = decision.displayPolicy,
        .reportPolicy = decision.reportPolicy,
        .selectedSupplier = decision.selectedSupplier.toOptional(),
        .ignoredSuppliers = decision.ignoredSuppliers,
        .unitNormalizationSummary = decision.unitNormalizationSummary,
        .policyResolutionTrace = decision.policyResolutionTrace,
        .decisionReason = decision.decisionReason};
}

// True means the stored basis may stand in for this decision, so every field that of copies has to
// be compared. If one were left out, a new record would show the older decision's value for it.
bool QORStrategyDiagnostics::DecisionBasis::matches(const QORAdLoadDecision& decision) const {
    // Derived exactly as in of, including the missing strategy; otherwise equal decisions could
    // compare as different.
    const std::optional<bool> enabled = decision.placementStrategy ? decision.placementStrategy->enabled : std::nullopt;
    return source == decision.strategySource && adType == decision.adType && placementEnabled == enabled &&
           fetchedAt == decision.fetchedAt && expiresAt == decision.expiresAt && mediaSiteId == decision.mediaSiteId &&
           decisionReason == decision.decisionReason && version == decision.strategyVersion &&
           requestPolicy == decision.requestPolicy && displayPolicy == decision.displayPolicy &&
           reportPolicy == decision.reportPolicy && selectedSupplier == decision.selectedSupplier &&
           ignoredSuppliers == decision.ignoredSuppliers && policyResolutionTrace == decision.policyResolutionTrace &&
           unitNormalizationSummary == decision.unitNormalizationSummary;
}

// Takes the lock twice, once to fetch the candidate basis and once in append, and does the
// comparing and copying in between. Another thread may replace the slot meanwhile; that only costs
// some sharing, since each entry holds its own reference to its basis.
void QORStrategyDiagnostics::record(const QORAdLoadDecision& decision, std::string frequencyResult,
                                    std::optional<std::string> lastError) {
    std::shared_ptr<const DecisionBasis> basis;
    {
        std::lock_guard lock(mutex_);
        // The shared pointer itself is copied while locked. The slot address points into
        // recentBases_, which another thread's append may change or reallocate as soon as the lock
        // is released.
        if (const auto* slot = basisSlotLocked(decision.mediaSiteId, decision.adType)) basis = *slot;
    }
    // Compared outside the lock: a basis never changes once recorded.
    if (!basis || !basis->matches(decision)) basis = std::make_shared<const DecisionBasis>(DecisionBasis::of(decision));
    append(RecordedDecision{std::move(basis), std::move(frequencyResult), std::move(lastError)});
}

QORStrategySnapshot QORStrategyDiagnostics::built(const RecordedDecision& recorded) {
    const DecisionBasis& decision = *recorded.basis;
    // The search is case-sensitive and matches anywhere in the reason: "remote_fallback" counts,
    // "Fallback" does not.
    const bool fallback = decision.source == QORStrategySource::localDefault ||
                          decision.decisionReason.find("fallback") != std::string::npos;
    return QORStrategySnapshot{
        .source = decision.source,
        .version = decision.version,
        .fetchedAt = decision.fetchedAt,
        .expiresAt = decision.expiresAt,
        .mediaSiteId = decision.mediaSiteId,
        .adType = decision.adType,
        .placementEnabled = decision.placementEnabled,
        .requestPolicySummary = requestPolicySummary(decision.requestPolicy),
        .displayPolicySummary = displayPolicySummary(decision.displayPolicy),
        .reportPolicySummary = reportPolicySummary(decision.reportPolicy),
        .supplierSummary = supplierSummary(decision.selectedSupplier ? &*decision.selectedSupplier : nullptr,
                                           decision.ignoredSuppliers),
        .unitSummary = mapText(decision.unitNormalizationSummary),
        .policyResolutionTrace = mapText(decision.policyResolutionTrace),
        .frequencyResult = recorded.frequencyResult,
        .fallbackUsed = fallback,
        .decisionReason = decision.decisionReason,
        .lastError = recorded.lastError};
}

// Stores a finished snapshot instead of a RecordedDecision, so append leaves the recent bases
// untouched. The version, both dates and placementEnabled are not given here and keep their
// defaults.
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

// Linear search over at most kMaxBases slots. append searches before it adds, so a pair of site
// and type has at most one slot. The returned pointer is good only while the mutex stays held.
std::shared_ptr<const QORStrategyDiagnostics::DecisionBasis>* QORStrategyDiagnostics::basisSlotLocked(
    const std::string& mediaSiteId, QORAdType adType) {
    for (auto& slot : recentBases_) {
        // Slots are dereferenced unchecked: record always passes a non-null basis, and append
        // stores nothing else.
        if (slot->adType == adType && slot->mediaSiteId == mediaSiteId) return &slot;
    }
    return nullptr;
}

void QORStrategyDiagnostics::append(Entry entry) {
    // What the new entry replaces is freed after the lock is let go: loads that start together record at once.
    std::shared_ptr<const DecisionBasis> replacedBasis;
    // The lock must be declared after replacedBasis: locals are destroyed in reverse order, so the
    // mutex is released before the old basis can be freed.
    std::lock_guard lock(mutex_);
    // recorded points into entry, so its last use has to come before entry is moved or swapped
    // into the ring below.
    if (const auto* recorded = std::get_if<RecordedDecision>(&entry)) {
        replacedBasis = recorded->basis;
        if (auto* slot = basisSlotLocked(recorded->basis->mediaSiteId, recorded->basis->adType)) {
            // The slot now holds the new basis and replacedBasis the former one. The slot keeps
            // its position, so a refresh does not delay its eviction.
            slot->swap(replacedBasis);
        } else if (recentBases_.size() < kMaxBases) {
            recentBases_.push_back(std::move(replacedBasis));
        } else {
            // With all slots taken, the one filled longest ago gives way, however recently it was
            // refreshed. Entries that still refer to the evicted basis keep it alive.
            recentBases_[oldestBasis_].swap(replacedBasis);
            oldestBasis_ = (oldestBasis_ + 1) % kMaxBases;
        }
    }
    // While the ring is filling, entries are in arrival order and oldest_ stays 0.
    if (entries_.size() < kMaxCount) {
        entries_.push_back(std::move(entry));
    } else {
        // `entry` now holds the oldest, freed when this call returns.
        std::swap(entries_[oldest_], entry);
        // With 120 entries and oldest_ at 119, the new entry lands in slot 119 and oldest_ wraps
        // to 0.
        oldest_ = (oldest_ + 1) % kMaxCount;
    }
}

void QORStrategyDiagnostics::resetForTesting() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Both indexes must return to 0 along with the vectors. A leftover oldest_ of 5 with ten new
    // entries would make snapshot start reading in the middle.
    oldest_ = 0;
    recentBases_.clear();
    oldestBasis_ = 0;
}

std::vector<QORStrategySnapshot> QORStrategyDiagnostics::snapshot(std::int64_t limit) const {
    std::vector<Entry> selected;
    {
        std::lock_guard lock(mutex_);
        const std::size_t size = entries_.size();
        // The limit is raised to 1 before the cast, since a negative value would turn into a huge
        // unsigned one. With 120 entries, -5 gives 1 and 500 gives 120; an empty ring gives 0.
        const auto n = std::min(static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)), size);
        selected.reserve(n);
        // Counts positions from the oldest entry and maps them to slots. With size 120, oldest_ 30
        // and n 2, i runs over 118 and 119 and reads slots 28 and 29, the newest being just before
        // oldest_. When the ring is empty the loop body never runs, so there is no modulo by zero.
        for (std::size_t i = size - n; i < size; ++i) selected.push_back(entries_[(oldest_ + i) % size]);
    }
    // Built outside the lock: the recorded decisions are immutable.
    std::vector<QORStrategySnapshot> snapshots;
    snapshots.reserve(selected.size());
    for (Entry& entry : selected) {
        if (auto* recorded = std::get_if<RecordedDecision>(&entry)) {
            snapshots.push_back(built(*recorded));
        } else {
            // Moves out of the local copy, so the ring keeps its own snapshot for later readers.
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
    // Three states are kept apart here: unset prints "-", unlike the report switches, where unset
    // reads as true.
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
    // A missing error prints "none", not the "-" used for other unset fields.
    out += " lastError=" + s.lastError.value_or("none");
    return out;
}

}  // namespace qor
