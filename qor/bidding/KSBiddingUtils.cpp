/*
 * Builds the JSON body for a Kuaishou bid request, reads the answer into a flat record and fills
 * the price into the win notice URL. Reading goes through one gate that accepts only a JSON
 * object, then through three converters that accept several JSON kinds for a number, text or flag.
 * A value that does not convert becomes 0, empty or false and does not fail the answer. No state
 * is kept between calls.
 */
#include "qor/bidding/KSBiddingUtils.h"

#include "qor/base/QORSettings.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

namespace {

using platform::JsonValue;

// Both endpoints come through here, and the host setting is asked for on each call, so the URL
// follows a later change of it.
std::optional<std::string> ksBiddingURL(std::string_view path) {
    const std::optional<std::string> host = QORSettings::kuaishouOpenApiHost();
    if (!host) return std::nullopt;
    return "https://" + *host + std::string(path);
}

// Numbers read as the platform's number objects do: a fraction dropped, a flag as 1 or 0; texts only as a
// whole signed decimal integer; 0 for everything else.
std::int64_t ksBiddingInteger(const JsonValue* value) {
    if (value == nullptr) return 0;
    // Integers are taken before the double branch so that large ids keep all their digits;
    // 9223372036854775807 comes out exactly.
    if (value->isInteger()) return *value->asInt64();
    if (const auto flag = value->asBool()) return *flag ? 1 : 0;
    // 12.9 gives 12 and -3.99 gives -3; a number beyond the 64-bit range, such as 1e30, gives 0.
    if (const auto raw = value->rawDouble()) return platform::text::truncatedInt64(*raw).value_or(0);
    if (const std::string* raw = value->ifString()) return platform::text::parseInt64(*raw).value_or(0);
    return 0;
}

// Reads a scalar as text: 100023 becomes "100023", 5.5 becomes "5.5" and false becomes "0". Null,
// lists and objects give an empty text, the same as a missing key.
std::string ksBiddingText(const JsonValue* value) {
    if (value == nullptr) return {};
    if (const std::string* raw = value->ifString()) return *raw;
    if (const auto flag = value->asBool()) return *flag ? "1" : "0";
    if (value->isInteger()) return std::to_string(*value->asInt64());
    if (const auto raw = value->rawDouble()) {
        // The second form is used when the first yields nothing, so a fractional number does not
        // end up as an empty text.
        return platform::text::numberText(*raw).value_or(platform::text::doubleDescription(*raw));
    }
    return {};
}

// Any number but zero counts as true, so 2 and 0.5 do. Texts are compared exactly: "true" and "1"
// pass, "TRUE" does not.
bool ksBiddingFlag(const JsonValue* value) {
    if (value == nullptr) return false;
    if (const auto flag = value->asBool()) return *flag;
    if (value->isInteger()) return *value->asInt64() != 0;
    if (const auto raw = value->rawDouble()) return *raw != 0;
    if (const std::string* raw = value->ifString()) return *raw == "true" || *raw == "1";
    return false;
}

// A present result is always an object, which is why the callers dereference ifObject() without a
// check.
std::optional<JsonValue> ksBiddingObject(std::optional<std::string_view> json) {
    if (!json) return std::nullopt;
    auto parsed = JsonValue::parse(*json);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

std::optional<std::string> KSBiddingUtils::serverBiddingURL() { return ksBiddingURL(serverBiddingPath); }

std::optional<std::string> KSBiddingUtils::serverBiddingURLV2() { return ksBiddingURL(serverBiddingPathV2); }

std::string KSBiddingUtils::BidResponseData::description() const {
    return "BidResponseData{creativeId=" + std::to_string(creativeId) + ", ecpm=" + std::to_string(ecpm) +
           ", bidEcpm=" + std::to_string(bidEcpm) + ", materialId='" + materialId + "'}";
}

std::string KSBiddingUtils::buildPostData(std::string_view sdkToken, std::int64_t posId, std::int64_t cpmBidFloor) {
    // The calls below already follow the ascending key order the header promises, so a new key
    // belongs at its alphabetical place.
    platform::JsonTextWriter out(true);
    out.beginObject();
    out.key("adImpInfos");
    out.beginArray();
    out.beginObject();
    out.key("adCount");
    out.value(1);
    out.key("cpmBidFloor");
    out.value(cpmBidFloor);
    out.key("posId");
    out.value(posId);
    out.endObject();
    out.endArray();
    out.key("adxId");
    out.value(defaultADXId);
    out.key("ip");
    out.value("127.0.0.1");
    out.key("sdkToken");
    out.value(sdkToken);
    out.endObject();
    auto body = out.finish();
    // A body the writer could not finish is returned as an empty string, which is the caller's
    // only sign of it.
    return body ? std::move(*body) : std::string();
}

std::shared_ptr<KSBiddingUtils::BidResponseData> KSBiddingUtils::parseBidResponse(
    std::optional<std::string_view> response) {
    const std::optional<JsonValue> parsed = ksBiddingObject(response);
    if (!parsed) return nullptr;
    const platform::JsonObject& root = *parsed->ifObject();
    const JsonValue* bids = root.find("adBids");
    const platform::JsonArray* list = bids ? bids->ifArray() : nullptr;
    if (list == nullptr || list->empty()) return nullptr;
    // One element of another kind refuses the whole answer, even behind a good first bid: [{},2]
    // gives null. The loop also guarantees that the first element is an object for the dereference
    // below.
    for (const JsonValue& bid : *list) {
        if (!bid.isObject()) return nullptr;
    }
    const platform::JsonObject& first = *list->front().ifObject();

    auto data = std::make_shared<BidResponseData>();
    data->llsid = ksBiddingInteger(root.find("llsid"));
    // The result code is only copied. It does not decide whether a record is returned, so callers
    // look at it and at isValid() themselves.
    data->result = ksBiddingInteger(root.find("result"));
    data->errorMsg = ksBiddingText(root.find("errorMsg"));
    data->egid = ksBiddingText(root.find("egid"));
    data->cookie = ksBiddingText(root.find("cookie"));
    data->hasMore = ksBiddingFlag(root.find("hasMore"));
    data->extra = ksBiddingText(root.find("extra"));
    data->impAdInfo = ksBiddingText(root.find("impAdInfo"));
    data->adxId = ksBiddingText(root.find("adxId"));
    data->creativeId = ksBiddingInteger(first.find("creativeId"));
    data->ecpm = ksBiddingInteger(first.find("ecpm"));
    data->bidEcpm = ksBiddingInteger(first.find("bidEcpm"));
    data->winNoticeUrl = ksBiddingText(first.find("winNoticeUrl"));
    data->materialId = ksBiddingText(first.find("materialId"));
    return data;
}

std::optional<std::string> KSBiddingUtils::extractTraceContext(std::optional<std::string_view> json) {
    const std::optional<JsonValue> parsed = ksBiddingObject(json);
    if (!parsed) return std::nullopt;
    // A number is accepted too, so 42 gives "42"; an object converts to an empty text and is then
    // treated as absent.
    std::string context = ksBiddingText(parsed->ifObject()->find("trace-context"));
    if (context.empty()) return std::nullopt;
    return context;
}

std::optional<std::string> KSBiddingUtils::sendWinNoticeURL(std::optional<std::string_view> url, std::int64_t price) {
    if (!url || url->empty()) return std::nullopt;
    constexpr std::string_view macro = "WIN_PRICE";
    const std::string value = std::to_string(price);
    std::string out(*url);
    // The search resumes behind the inserted price. With "a=WIN_PRICE&b=WIN_PRICE" and 150, the
    // first hit at 2 leaves "a=150&b=WIN_PRICE" and the next search starts at 5.
    for (std::size_t at = out.find(macro); at != std::string::npos; at = out.find(macro, at + value.size())) {
        out.replace(at, macro.size(), value);
    }
    return out;
}

void KSBiddingUtils::sendWinNotice(std::optional<std::string_view> url, std::int64_t price) {
    const std::optional<std::string> prepared = sendWinNoticeURL(url, price);
    if (!prepared) return;
    QORLogger::shared().log(QORLogLevel::debug, "KS win notice prepared url=" + *prepared, QORErrorModule::sdk,
                            "ksBidding");
}

}  // namespace qor
