// Public: whether an ad event may be reported now or repeats a recent one.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Owned.h"
#include "qor/reporting/ReportEventType.h"

namespace qor {

// Decides whether an ad event may be reported now or repeats one reported moments ago. Download and install
// events pass once per key for the life of the process; error and timeout always pass and are not recorded;
// clicks repeat after 1 s, closes after 5 s, everything else after 3 s. The key is the event's upper-case
// name, media site, ad spot and tag joined by "_", so cases that share a name (play and videoStart) share keys.
// Time-window records stay until cleanupExpiredDeduplicationRecords() drops those older than an hour.
class UniversalEventDeduplicationManager {
public:
    ~UniversalEventDeduplicationManager();
    UniversalEventDeduplicationManager();

    static UniversalEventDeduplicationManager& shared();
    static UniversalEventDeduplicationManager& getInstance() { return shared(); }

    static constexpr std::int64_t kClickWindowMs = 1000;
    static constexpr std::int64_t kCloseWindowMs = 5000;
    static constexpr std::int64_t kDefaultWindowMs = 3000;
    static constexpr std::int64_t kRecordLifetimeMs = 3'600'000;

    // True when the event may be reported; false for a duplicate. The extra parameters are not read.
    // Two forms rather than a defaulted argument, whose empty map would be built and destroyed in every host.
    bool reportEventWithDeduplication(ReportEventType type, std::optional<std::string_view> mediaSiteId,
                                      std::optional<std::string_view> adSpotId, std::optional<std::string_view> tag);
    bool reportEventWithDeduplication(ReportEventType type, std::optional<std::string_view> mediaSiteId,
                                      std::optional<std::string_view> adSpotId, std::optional<std::string_view> tag,
                                      const std::optional<std::map<std::string, std::any>>& extraParams);
    void cleanupExpiredDeduplicationRecords();
    std::string getStatistics() const;
    // Counters only; the records stay.
    void resetStatistics();

    // "CLICK_m1_s1_" for a click on media site m1, ad spot s1 without a tag.
    static std::string eventKey(ReportEventType type, std::optional<std::string_view> mediaSiteId,
                                std::optional<std::string_view> adSpotId, std::optional<std::string_view> tag);

private:
    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

}  // namespace qor
