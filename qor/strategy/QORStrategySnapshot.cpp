/*
 * Converts a strategy snapshot to and from JSON through one shared field table. Encoding and
 * decoding both walk that table, so a key renamed there changes what is written and what is
 * accepted together. Decoding reports a mismatch through the returned error value.
 */
#include "qor/strategy/QORStrategySnapshot.h"

#include "qor/base/JsonRecord.h"
#include "qor/strategy/QORAdTypeCoding.h"

namespace qor {

namespace {

const JsonRecord<QORStrategySnapshot>& strategySnapshotCoding() {
    using S = QORStrategySnapshot;
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // thread-safe. The ad type is the one entry given its own coding, all others use the default
    // for their field type.
    static const JsonRecord<S> coding{
        {"source", &S::source},
        {"version", &S::version},
        {"fetchedAt", &S::fetchedAt},
        {"expiresAt", &S::expiresAt},
        {"mediaSiteId", &S::mediaSiteId},
        {"adType", &S::adType, strategyAdTypeCoding()},
        {"placementEnabled", &S::placementEnabled},
        {"requestPolicySummary", &S::requestPolicySummary},
        {"displayPolicySummary", &S::displayPolicySummary},
        {"reportPolicySummary", &S::reportPolicySummary},
        {"supplierSummary", &S::supplierSummary},
        {"unitSummary", &S::unitSummary},
        {"policyResolutionTrace", &S::policyResolutionTrace},
        {"frequencyResult", &S::frequencyResult},
        {"fallbackUsed", &S::fallbackUsed},
        {"decisionReason", &S::decisionReason},
        {"lastError", &S::lastError},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORStrategySnapshot::toJson() const { return strategySnapshotCoding().encode(*this); }

std::expected<QORStrategySnapshot, JsonDecodingError> QORStrategySnapshot::fromJson(const platform::JsonValue& json) {
    return strategySnapshotCoding().decode(json);
}

}  // namespace qor
