// Internal: lets a reporter send each event at most once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Lets a reporter send each event at most once: a process-wide set of event ids already reported, which forgets its
// oldest half once it holds 10,000, and short request ids with the placement each was made for. By convention the
// event ids of one request begin with the request id and "_". Ids are compared after trimming. Any thread may call.
class UniqueEventIdManager {
public:
    UniqueEventIdManager() = delete;

    static constexpr std::size_t kCapacity = 10000;

    // 16 lower-case hexadecimal digits of a new random UUID; a given placement (even empty, untrimmed) is remembered
    // for it.
    static std::string generateRequestId(std::optional<std::string_view> mediaSiteId = std::nullopt);

    // False for a blank id.
    static bool isEventReported(std::optional<std::string_view> eventId);
    // Whether the id was newly recorded; a blank id is not recorded.
    static bool markEventAsReported(std::optional<std::string_view> eventId);
    // Whether the event may be reported now, recording it; one step, so of concurrent callers with one id exactly
    // one is told yes. A blank id may always be reported and is never recorded.
    static bool tryReportEvent(std::optional<std::string_view> eventId);

    static std::optional<std::string> getMediaSiteId(std::optional<std::string_view> requestId);
    // Forgets the request's placement and every recorded event id that begins with the request id and "_".
    static void clearRequestData(std::optional<std::string_view> requestId);
    // "事件ID缓存: 3, 请求映射: 1".
    static std::string getCacheStats();
    static void clearAllCache();
};

}  // namespace qor
