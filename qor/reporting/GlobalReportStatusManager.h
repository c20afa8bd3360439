// Internal: one user-request session id per placement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

// One user-request session id per placement, for the life of the process. Placement ids are trimmed; a blank one
// is the empty key. Any thread may call.
class GlobalReportStatusManager {
public:
    GlobalReportStatusManager() = delete;

    // The placement's session id, made on first use as "session_<placement>_<now in milliseconds>".
    static std::string getOrCreateUserRequestSessionId(std::optional<std::string_view> placementId);
    // These three end the placement's session; the next request makes a new id.
    static void clearReportStatusForMediaSite(std::optional<std::string_view> placementId);
    static void endUserRequestSession(std::optional<std::string_view> placementId);
    static void forceEndRequestCycle(std::optional<std::string_view> placementId);
    // Ends every session.
    static void emergencyReset();
};

}  // namespace qor
