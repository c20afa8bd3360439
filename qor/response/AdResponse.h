// Public: the ad service's answer: seats, bids and their tracking.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/NetworkError.h"
#include "qor/base/QORVASTInlineDocument.h"
#include "qor/base/SharedValue.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/network/RespApp.h"
#include "qor/network/VideoAsset.h"
#include "qor/platform/Bytes.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "qor/response/QORTrackingURLGroup.h"

#include "qor/base/JsonDecodingError.h"

namespace qor {

struct QORAdLoadDecision;

// Further URLs of a bid for one named event ("videostart", "deeplinksucc", ...).
struct TrackingEvent {
    std::string event;              // "event", required
    std::vector<std::string> urls;  // "urls", required

    bool operator==(const TrackingEvent&) const = default;
    platform::JsonValue toJson() const;
    static std::expected<TrackingEvent, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // The same reading, always strict; a context that takes texts lets it move them out of `value`.
    static std::expected<TrackingEvent, JsonDecodingError> fromJson(const platform::JsonValue& value,
                                                                    const JsonDecodeContext& context);
};

// One bid. Every JSON key equals the field name. Texts, lists and nested records are read strictly (a wrong
// type fails the whole answer); price, actionType, w, h and skipAfterSeconds tolerantly (unreadable is absent).
struct Bid {
    std::optional<std::string> id;
    std::optional<std::string> auctionId;
    std::optional<std::string> bidId;
    std::optional<std::string> impid;
    std::optional<std::string> adid;
    std::optional<std::string> us;
    // In the ad service's currency unit; read as absent when 0 or less.
    std::optional<std::int64_t> price;
    std::optional<std::string> title;
    std::optional<std::string> desc;
    std::optional<std::string> advertiser;
    std::optional<std::string> logo;
    std::optional<std::string> icon;
    std::optional<std::int64_t> actionType;
    std::optional<std::string> actionText;
    std::optional<std::vector<std::string>> images;
    std::optional<std::int64_t> w;
    std::optional<std::int64_t> h;
    std::optional<VideoAsset> video;
    // Never below 0.
    std::optional<std::int64_t> skipAfterSeconds;
    std::optional<std::string> htmlMraid;
    std::optional<QOROpenMeasurementConfig> omMeasurement;
    // Filled only by the second-generation client; never read from or written to JSON.
    std::optional<QORVASTInlineDocument> vastMetadata;
    std::optional<RespApp> app;
    std::optional<std::string> clickurl;
    std::optional<std::vector<std::string>> showMurls;
    std::optional<std::vector<std::string>> closeMurls;
    std::optional<std::vector<std::string>> clickMurls;
    std::optional<std::vector<std::string>> openAppMurls;
    std::optional<std::vector<std::string>> dstartMurls;
    std::optional<std::vector<std::string>> dendMurls;
    std::optional<std::vector<std::string>> installMurls;
    std::optional<std::vector<std::string>> inendMurls;
    std::optional<std::vector<std::string>> videoCloseMurls;
    std::optional<std::vector<std::string>> videoStartMurls;
    std::optional<std::vector<std::string>> videoEndMurls;
    std::optional<std::vector<std::string>> videoSkipMurls;
    std::optional<std::string> deeplink;
    std::optional<std::vector<std::string>> deeplinkSucc;
    std::optional<std::vector<std::string>> deeplinkFail;
    std::optional<std::vector<TrackingEvent>> tracking;
    std::optional<std::vector<std::string>> lossUrls;
    std::optional<std::vector<std::string>> winUrls;

    // The constructor: every field as given, except a skipAfterSeconds below 0, which is kept as 0.
    //     Bid bid = Bid::make({.id = "b1", .price = 120, .images = std::vector<std::string>{"https://..."}});
    static Bid make(Bid fields);

    // The tracking URLs per event: each event's own list, trimmed and without blank entries; only when that
    // leaves nothing, the URLs of the typed `tracking` entries whose name matches the event (underscores and case
    // ignored). The video close list falls back to the close list when the bid has no video close list at all.
    QORTrackingURLGroup trackingURLGroup() const;
    // The same lists written into a group built elsewhere (a shared block), each replacing what it held.
    void writeTrackingURLGroup(QORTrackingURLGroup& group) const;

    bool operator==(const Bid&) const = default;
    // Writes the 41 JSON keys (not vastMetadata), values as stored.
    platform::JsonValue toJson() const;
    static std::expected<Bid, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // As fromJson, read into a bid made with no fields set (a list's new element, so it is not moved there).
    static std::expected<void, JsonDecodingError> fromJsonInto(const platform::JsonValue& value, Bid& into,
                                                               const JsonDecodeContext& context = {});
};

struct SeatBid {
    std::optional<std::vector<Bid>> bid;  // "bid"

    bool operator==(const SeatBid&) const = default;
    platform::JsonValue toJson() const;
    static std::expected<SeatBid, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // The same reading, always strict; a context that takes texts lets it move them out of `value`.
    static std::expected<SeatBid, JsonDecodingError> fromJson(const platform::JsonValue& value,
                                                              const JsonDecodeContext& context);
};

// The ad service's answer to one ad request.
struct AdResponse {
    std::optional<std::string> id;                // "id"
    std::optional<std::int64_t> nbr;              // "nbr": no-bid reason; anything but 0 means no fill
    std::optional<std::vector<SeatBid>> seatbid;  // "seatbid"
    // The decision the ad was requested under; attached by the requester, never in JSON. Shared with every model
    // mapped from this answer; written through mutate().
    SharedOptional<QORAdLoadDecision> strategyDecision;
    // Internal to the SDK: the display style of the request that produced the answer; never in JSON.
    std::optional<QORSDKDisplayStyle> resolvedDisplayStyle;

    AdResponse() = default;
    AdResponse(std::optional<std::string> id, std::optional<std::int64_t> nbr,
               std::optional<std::vector<SeatBid>> seatbid, SharedOptional<QORAdLoadDecision> strategyDecision);

    // A non-zero nbr; or nbr 0 without seats; or seats none of which holds a bid. Bids are counted, not read.
    bool isNoFill() const;

    // Defaulted out of line: the decision is only declared here.
    bool operator==(const AdResponse&) const;
    platform::JsonValue toJson() const;
    static std::expected<AdResponse, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // The same reading, always strict; a context that takes texts lets it move them out of `value`.
    static std::expected<AdResponse, JsonDecodingError> fromJson(const platform::JsonValue& value,
                                                                 const JsonDecodeContext& context);

    // jsonDecode carrying the decoder's description when the bytes are not an ad response.
    static std::expected<AdResponse, NetworkError> decode(const platform::Bytes& json);
    std::expected<platform::Bytes, NetworkError> encode() const;
};

}  // namespace qor
