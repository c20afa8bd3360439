// Internal: Kuaishou's server-to-server bidding, prepared and read for the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Kuaishou's server-to-server bidding, prepared and read for the host: the request body, the answer's first bid
// and the win notice URL with its price. Sends nothing itself. The endpoints live on a host that is a setting
// (QORSettings::kuaishouOpenApiHost); without it they are absent. Stateless; any thread.
class KSBiddingUtils {
public:
    KSBiddingUtils() = delete;

    static constexpr std::string_view serverBiddingPath = "/rest/e/v4/open/univ";
    static constexpr std::string_view serverBiddingPathV2 = "/rest/e/v4/open/univ/bidding";
    static constexpr std::string_view defaultADXId = "100023";

    // "https://<host>" followed by the path, or absent when no host is set.
    static std::optional<std::string> serverBiddingURL();
    static std::optional<std::string> serverBiddingURLV2();

    // One answer: the root's fields and the first bid's. A new record holds 0, false and empty texts.
    class BidResponseData {
    public:
        std::int64_t llsid = 0;
        std::int64_t result = 0;
        std::string errorMsg;
        std::string egid;
        std::string cookie;
        bool hasMore = false;
        std::string extra;
        std::string impAdInfo;
        std::string adxId;
        std::int64_t creativeId = 0;
        std::int64_t ecpm = 0;
        std::int64_t bidEcpm = 0;
        std::string winNoticeUrl;
        std::string materialId;

        std::int64_t getLlsid() const { return llsid; }
        void setLlsid(std::int64_t value) { llsid = value; }
        std::int64_t getResult() const { return result; }
        void setResult(std::int64_t value) { result = value; }
        const std::string& getErrorMsg() const { return errorMsg; }
        void setErrorMsg(std::string value) { errorMsg = std::move(value); }
        const std::string& getEgid() const { return egid; }
        void setEgid(std::string value) { egid = std::move(value); }
        const std::string& getCookie() const { return cookie; }
        void setCookie(std::string value) { cookie = std::move(value); }
        bool isHasMore() const { return hasMore; }
        void setHasMore(bool value) { hasMore = value; }
        const std::string& getExtra() const { return extra; }
        void setExtra(std::string value) { extra = std::move(value); }
        const std::string& getImpAdInfo() const { return impAdInfo; }
        void setImpAdInfo(std::string value) { impAdInfo = std::move(value); }
        const std::string& getAdxId() const { return adxId; }
        void setAdxId(std::string value) { adxId = std::move(value); }
        std::int64_t getCreativeId() const { return creativeId; }
        void setCreativeId(std::int64_t value) { creativeId = value; }
        std::int64_t getEcpm() const { return ecpm; }
        void setEcpm(std::int64_t value) { ecpm = value; }
        std::int64_t getBidEcpm() const { return bidEcpm; }
        void setBidEcpm(std::int64_t value) { bidEcpm = value; }
        const std::string& getWinNoticeUrl() const { return winNoticeUrl; }
        void setWinNoticeUrl(std::string value) { winNoticeUrl = std::move(value); }
        const std::string& getMaterialId() const { return materialId; }
        void setMaterialId(std::string value) { materialId = std::move(value); }

        // A positive ecpm and a positive creative id.
        bool isValid() const { return ecpm > 0 && creativeId > 0; }
        std::string description() const;
        std::string toString() const { return description(); }
    };

    // Compact JSON, keys in ascending order, "/" escaped: {"adImpInfos":[{"adCount":1,"cpmBidFloor":..,"posId":..}],
    // "adxId":"100023","ip":"127.0.0.1","sdkToken":..}; bytes of the token that are no UTF-8 become U+FFFD.
    static std::string buildPostData(std::string_view sdkToken, std::int64_t posId, std::int64_t cpmBidFloor);

    // Absent for anything but a JSON object with a non-empty "adBids" list of objects. Numbers and texts are
    // read leniently into each field (see the source); a value of another kind leaves the field's default.
    static std::shared_ptr<BidResponseData> parseBidResponse(std::optional<std::string_view> response);

    // The object's "trace-context" as text, when not empty.
    static std::optional<std::string> extractTraceContext(std::optional<std::string_view> json);

    // Every "WIN_PRICE" replaced by the price; absent for an absent or empty URL.
    static std::optional<std::string> sendWinNoticeURL(std::optional<std::string_view> url, std::int64_t price);
    // Prepares the same URL and logs it at debug level; sends nothing.
    static void sendWinNotice(std::optional<std::string_view> url, std::int64_t price);
};

}  // namespace qor
