// Public: the source of identifiers for hosts of the Android-style API.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonObject.h"

namespace qor {

// The process-wide source of identifiers for hosts of the Android-style API. Most ids are MD5 texts (32 lower-case
// hexadecimal digits) of their inputs, so the same inputs always give the same id; only the request id, the
// bidding-session id and the upstream-request id depend on the clock, and only the bidding-session id on a sequence
// counter. Absent texts are written as the id format says per operation. Any thread may call.
class GlobalUniqueIdGenerator {
public:
    GlobalUniqueIdGenerator();
    GlobalUniqueIdGenerator(const GlobalUniqueIdGenerator&) = delete;
    GlobalUniqueIdGenerator& operator=(const GlobalUniqueIdGenerator&) = delete;

    static GlobalUniqueIdGenerator& shared();
    static GlobalUniqueIdGenerator& getInstance() { return shared(); }

    // The device id the status text shows: a non-blank text context as given, any other context
    // "fallback_device", no context "no_context_device".
    void initialize(const std::optional<platform::JsonValue>& context);

    // Now in milliseconds, in decimal.
    std::string generateRequestId() const;
    // The hash of a_b_c_n_d, absent texts as "null".
    std::string generateStableEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                      std::optional<std::string_view> c, std::int64_t n,
                                      std::optional<std::string_view> d) const;
    // "bid_<now ms>_<ad spot>_<8 hex digits>", the digits from the ad spot, the time and a sequence number that
    // no two calls share.
    std::string generateBiddingSessionId(std::optional<std::string_view> adSpot);
    // The hash of "rpt_t" n "_" a "_" b "_" c; an absent a is "unknown", absent b and c are empty.
    std::string generateReportEventId(std::int64_t n, std::optional<std::string_view> a,
                                      std::optional<std::string_view> b, std::optional<std::string_view> c) const;
    // The hash of "up_req_" a "_" b "_" now in milliseconds; absent texts are empty.
    std::string generateUpstreamRequestEventId(std::optional<std::string_view> a,
                                               std::optional<std::string_view> b) const;
    // a_b_n as it is, not hashed; absent texts are empty.
    std::string generateGenericEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                       std::int64_t n) const;

    // The hash of a_b_c_<event code>_SDK, absent texts as "null".
    std::string generateRequestUpEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                         std::optional<std::string_view> c) const;
    std::string generateFillEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                    std::optional<std::string_view> c) const;
    std::string generateExposureEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                        std::optional<std::string_view> c) const;
    std::string generateCloseEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                     std::optional<std::string_view> c) const;
    std::string generateClickEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                     std::optional<std::string_view> c) const;
    std::string generateDownloadStartEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                             std::optional<std::string_view> c) const;
    std::string generateDownloadCompleteEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                                std::optional<std::string_view> c) const;
    std::string generateVideoPlayStartEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                              std::optional<std::string_view> c) const;
    std::string generateVideoCompleteEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                             std::optional<std::string_view> c) const;

    // "DeviceId: no_conte..., AppStartTime: 1700000000000, CurrentSequence: 0".
    std::string getGeneratorStatus() const;
    std::string getStatistics() const { return getGeneratorStatus(); }
    // The sequence number back to 0.
    void clearAllSessions();

private:
    std::string typedEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                             std::optional<std::string_view> c, int eventCode) const;

    const std::int64_t appStartTime_;
    mutable std::mutex mutex_;
    std::int64_t sequenceNumber_ = 0;
    std::string deviceId_ = "no_context_device";
};

// Accessors named after each outside ad network and the API path; all give the one shared generator.
class SdkIdGeneratorConfig {
public:
    SdkIdGeneratorConfig() = delete;

    static GlobalUniqueIdGenerator& getGlobalIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getBdIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getYlhIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getCsjIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getKsIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getJdIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static GlobalUniqueIdGenerator& getApiIdGenerator() { return GlobalUniqueIdGenerator::shared(); }
    static std::string getConfigStatistics() { return GlobalUniqueIdGenerator::shared().getGeneratorStatus(); }
    static void clearAllActiveSessions() { GlobalUniqueIdGenerator::shared().clearAllSessions(); }
};

}  // namespace qor
