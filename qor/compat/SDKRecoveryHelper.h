// Public: the Android-style recovery resets of retry records and reports.
#pragma once

#include <optional>
#include <string_view>

namespace qor {

// Resets the SDK's in-memory bookkeeping after the host decided things went wrong. Each step locks only the
// object it resets, so the steps are not atomic as a whole.
namespace SDKRecoveryHelper {

// Clears every retry record and mode, every recorded report, every metric and the frequency history.
void emergencyRecovery();
// Resets the retry record of the site and forgets every recorded report (of all sites); a blank id does nothing.
void softRecovery(std::optional<std::string_view> mediaSiteId);
// Never recovers anything by itself: always false.
bool checkAndAutoRecover(std::optional<std::string_view> mediaSiteId);

}  // namespace SDKRecoveryHelper

}  // namespace qor
