/*
 * Converts ad responses between JSON and nested records: a response holds seats, a seat holds
 * bids, and a bid holds its texts, link lists and smaller records. Reading starts in decode, which
 * parses the bytes and hands the tree to fromJson; each level then reads its children, and a
 * child's error travels back up with the key or index added until decode turns it into a
 * NetworkError. Writing follows the same levels through toJson and leaves absent record fields
 * out. The key names are spelled out separately in the reading and writing methods, so a renamed
 * key has to change in both. isNoFill interprets the finished record and plays no part in
 * decoding.
 */
#include "qor/network/AdResponse.h"

#include "qor/network/JsonFields.h"
#include "qor/network/LenientJson.h"

namespace qor {

using namespace wire;

namespace {

// Rule R: absent or null gives nothing, anything else must read as the record.
template <class T>
Decoded<std::optional<T>> optionalRecord(const JsonObject& object, std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<T>();
    auto record = T::fromJson(*value);
    // Passing the key along lets the message say where in the document the bad record sits, since
    // T::fromJson knows nothing of its parent.
    if (!record) return std::unexpected(nested(key, record.error()));
    return std::optional<T>(std::move(*record));
}

// Reads a list in which absent or null stays distinct from an empty array: the first gives no
// list, the second a list of size zero. isNoFill depends on that difference. One bad element fails
// the whole list, so callers never get a shortened one.
template <class T>
Decoded<std::optional<std::vector<T>>> optionalRecordList(const JsonObject& object, std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<std::vector<T>>();
    const JsonArray* array = value->ifArray();
    if (array == nullptr) {
        return std::unexpected(typeMismatch(key, std::string("an array, found ") + platform::toString(value->kind())));
    }
    std::vector<T> list;
    list.reserve(array->size());
    for (std::size_t index = 0; index < array->size(); ++index) {
        auto record = T::fromJson((*array)[index]);
        // The index counts from zero, so a fault in the second bid is reported under "bid[1]".
        if (!record) return std::unexpected(nested(std::string(key) + "[" + std::to_string(index) + "]", record.error()));
        list.push_back(std::move(*record));
    }
    return std::optional<std::vector<T>>(std::move(list));
}

// Keeps the order of the records and turns an empty list into an empty array, so a list that was
// present but empty reads back as present.
template <class T>
JsonValue recordList(const std::vector<T>& list) {
    JsonArray array;
    array.reserve(list.size());
    for (const auto& record : list) array.push_back(record.toJson());
    return array;
}

}  // namespace

JsonValue TrackingEvent::toJson() const { return JsonObject{{"event", event}, {"urls", stringList(urls)}}; }

// Unlike most of a bid's fields, both keys are required here, so an event without its name or its
// links is an error and not a partly filled entry.
std::expected<TrackingEvent, std::string> TrackingEvent::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "tracking event"));
    TrackingEvent entry;
    QOR_WIRE_READ(entry.event, requiredString(*object, "event"));
    QOR_WIRE_READ(entry.urls, requiredStringList(*object, "urls"));
    return entry;
}

// Raises a negative skip delay to 0, so -5 becomes 0, while an absent delay stays absent. fromJson
// applies the same bound, which keeps built and decoded bids alike.
Bid Bid::make(Bid fields) {
    if (fields.skipAfterSeconds && *fields.skipAfterSeconds < 0) fields.skipAfterSeconds = 0;
    return fields;
}

JsonValue Bid::toJson() const {
    JsonObject object;
    putOptional(object, "id", id);
    putOptional(object, "auctionId", auctionId);
    putOptional(object, "bidId", bidId);
    putOptional(object, "impid", impid);
    putOptional(object, "adid", adid);
    putOptional(object, "us", us);
    putOptional(object, "price", price);
    putOptional(object, "title", title);
    putOptional(object, "desc", desc);
    putOptional(object, "advertiser", advertiser);
    putOptional(object, "logo", logo);
    putOptional(object, "icon", icon);
    putOptional(object, "actionType", actionType);
    putOptional(object, "actionText", actionText);
    putOptional(object, "images", images);
    putOptional(object, "w", w);
    putOptional(object, "h", h);
    // Fields that are records of their own go through their toJson, so they need an explicit
    // presence test here instead of putOptional.
    if (video) object.set("video", video->toJson());
    putOptional(object, "skipAfterSeconds", skipAfterSeconds);
    putOptional(object, "htmlMraid", htmlMraid);
    if (omMeasurement) object.set("omMeasurement", omMeasurement->toJson());
    if (app) object.set("app", app->toJson());
    putOptional(object, "clickurl", clickurl);
    putOptional(object, "showMurls", showMurls);
    putOptional(object, "closeMurls", closeMurls);
    putOptional(object, "clickMurls", clickMurls);
    putOptional(object, "openAppMurls", openAppMurls);
    putOptional(object, "dstartMurls", dstartMurls);
    putOptional(object, "dendMurls", dendMurls);
    putOptional(object, "installMurls", installMurls);
    putOptional(object, "inendMurls", inendMurls);
    putOptional(object, "videoCloseMurls", videoCloseMurls);
    putOptional(object, "videoStartMurls", videoStartMurls);
    putOptional(object, "videoEndMurls", videoEndMurls);
    putOptional(object, "videoSkipMurls", videoSkipMurls);
    putOptional(object, "deeplink", deeplink);
    putOptional(object, "deeplinkSucc", deeplinkSucc);
    putOptional(object, "deeplinkFail", deeplinkFail);
    if (tracking) object.set("tracking", recordList(*tracking));
    putOptional(object, "lossUrls", lossUrls);
    putOptional(object, "winUrls", winUrls);
    return object;
}

// Texts, link lists and nested records are optional but strict: a value of the wrong type fails
// the bid, and through the lists above it the whole response. The numeric fields are read
// leniently and have no error path here.
std::expected<Bid, std::string> Bid::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "bid"));
    const JsonObject& o = *object;
    Bid bid;
    QOR_WIRE_READ(bid.id, optionalString(o, "id"));
    QOR_WIRE_READ(bid.auctionId, optionalString(o, "auctionId"));
    QOR_WIRE_READ(bid.bidId, optionalString(o, "bidId"));
    QOR_WIRE_READ(bid.impid, optionalString(o, "impid"));
    QOR_WIRE_READ(bid.adid, optionalString(o, "adid"));
    QOR_WIRE_READ(bid.us, optionalString(o, "us"));
    // The lenient reader's result is assigned directly, without QOR_WIRE_READ, so a number that
    // cannot be read does not reject the bid.
    bid.price = decodeTrimmedLenientInt(o, "price");
    // A price of zero or below counts as no price: 0 and -3 become absent, 1 is kept. Code that
    // finds a price on a decoded bid can rely on it being positive.
    if (bid.price && *bid.price <= 0) bid.price.reset();
    QOR_WIRE_READ(bid.title, optionalString(o, "title"));
    QOR_WIRE_READ(bid.desc, optionalString(o, "desc"));
    QOR_WIRE_READ(bid.advertiser, optionalString(o, "advertiser"));
    QOR_WIRE_READ(bid.logo, optionalString(o, "logo"));
    QOR_WIRE_READ(bid.icon, optionalString(o, "icon"));
    bid.actionType = decodeTrimmedLenientInt(o, "actionType");
    QOR_WIRE_READ(bid.actionText, optionalString(o, "actionText"));
    QOR_WIRE_READ(bid.images, optionalStringList(o, "images"));
    bid.w = decodeTrimmedLenientInt(o, "w");
    bid.h = decodeTrimmedLenientInt(o, "h");
    // A missing video is fine, but a malformed one rejects the bid rather than being dropped. The
    // same holds for omMeasurement and app below.
    QOR_WIRE_READ(bid.video, optionalRecord<VideoAsset>(o, "video"));
    bid.skipAfterSeconds = decodeTrimmedLenientInt(o, "skipAfterSeconds");
    // A negative delay is raised to 0 rather than dropped as a bad price is, so the bid still
    // carries a skip delay.
    if (bid.skipAfterSeconds && *bid.skipAfterSeconds < 0) bid.skipAfterSeconds = 0;
    QOR_WIRE_READ(bid.htmlMraid, optionalString(o, "htmlMraid"));
    QOR_WIRE_READ(bid.omMeasurement, optionalRecord<QOROpenMeasurementConfig>(o, "omMeasurement"));
    QOR_WIRE_READ(bid.app, optionalRecord<RespApp>(o, "app"));
    QOR_WIRE_READ(bid.clickurl, optionalString(o, "clickurl"));
    QOR_WIRE_READ(bid.showMurls, optionalStringList(o, "showMurls"));
    QOR_WIRE_READ(bid.closeMurls, optionalStringList(o, "closeMurls"));
    QOR_WIRE_READ(bid.clickMurls, optionalStringList(o, "clickMurls"));
    QOR_WIRE_READ(bid.openAppMurls, optionalStringList(o, "openAppMurls"));
    QOR_WIRE_READ(bid.dstartMurls, optionalStringList(o, "dstartMurls"));
    QOR_WIRE_READ(bid.dendMurls, optionalStringList(o, "dendMurls"));
    QOR_WIRE_READ(bid.installMurls, optionalStringList(o, "installMurls"));
    QOR_WIRE_READ(bid.inendMurls, optionalStringList(o, "inendMurls"));
    QOR_WIRE_READ(bid.videoCloseMurls, optionalStringList(o, "videoCloseMurls"));
    QOR_WIRE_READ(bid.videoStartMurls, optionalStringList(o, "videoStartMurls"));
    QOR_WIRE_READ(bid.videoEndMurls, optionalStringList(o, "videoEndMurls"));
    QOR_WIRE_READ(bid.videoSkipMurls, optionalStringList(o, "videoSkipMurls"));
    QOR_WIRE_READ(bid.deeplink, optionalString(o, "deeplink"));
    QOR_WIRE_READ(bid.deeplinkSucc, optionalStringList(o, "deeplinkSucc"));
    QOR_WIRE_READ(bid.deeplinkFail, optionalStringList(o, "deeplinkFail"));
    // Each entry must be a complete tracking event; a single incomplete one fails the bid.
    QOR_WIRE_READ(bid.tracking, optionalRecordList<TrackingEvent>(o, "tracking"));
    QOR_WIRE_READ(bid.lossUrls, optionalStringList(o, "lossUrls"));
    QOR_WIRE_READ(bid.winUrls, optionalStringList(o, "winUrls"));
    return bid;
}

JsonValue SeatBid::toJson() const {
    JsonObject object;
    if (bid) object.set("bid", recordList(*bid));
    return object;
}

// A seat without a bid list is valid and decodes to an empty optional. isNoFill treats it like a
// seat whose list is empty.
std::expected<SeatBid, std::string> SeatBid::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "seat"));
    SeatBid seat;
    QOR_WIRE_READ(seat.bid, optionalRecordList<Bid>(*object, "bid"));
    return seat;
}

// Tells an answer that carries no ad from one that does, in order of precedence. A nonzero nbr
// decides at once, even if bids are present; otherwise a single bid in any seat makes it a fill.
bool AdResponse::isNoFill() const {
    if (nbr && *nbr != 0) return true;
    // Without a seat list the answer hinges on nbr being there at all: an nbr of 0 alone is a
    // no-fill, while a response with neither key is not reported as one.
    if (!seatbid) return nbr.has_value();
    for (const auto& seat : *seatbid) {
        if (seat.bid && !seat.bid->empty()) return false;
    }
    // Reached when the seat list is empty or no seat holds a bid, whether nbr is 0 or absent.
    return true;
}

JsonValue AdResponse::toJson() const {
    JsonObject object;
    putOptional(object, "id", id);
    putOptional(object, "nbr", nbr);
    if (seatbid) object.set("seatbid", recordList(*seatbid));
    return object;
}

std::expected<AdResponse, std::string> AdResponse::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "ad response"));
    AdResponse response;
    QOR_WIRE_READ(response.id, optionalString(*object, "id"));
    // Read strictly, unlike the numbers inside a bid: a value that optionalInt refuses fails the
    // response, so isNoFill does not mistake a bad code for an absent one.
    QOR_WIRE_READ(response.nbr, optionalInt(*object, "nbr"));
    QOR_WIRE_READ(response.seatbid, optionalRecordList<SeatBid>(*object, "seatbid"));
    return response;
}

// Bytes that are not JSON and JSON of the wrong shape both end as jsonDecode; the text tells them
// apart. The first puts the parser's message in parentheses after a fixed sentence, the second
// passes on the message from fromJson unchanged.
std::expected<AdResponse, NetworkError> AdResponse::decode(const platform::Bytes& json) {
    auto value = JsonValue::parse(json);
    if (!value) {
        return std::unexpected(NetworkError::jsonDecode(
            "The data couldn't be read because it isn't in the correct format. (" + value.error() + ")"));
    }
    auto response = fromJson(*value);
    if (!response) return std::unexpected(NetworkError::jsonDecode(response.error()));
    return std::move(*response);
}

// Fails with jsonEncode, carrying the writer's message, when the tree holds a value that cannot be
// written. On success the text is copied into a new byte buffer.
std::expected<platform::Bytes, NetworkError> AdResponse::encode() const {
    auto text = toJson().write();
    if (!text) return std::unexpected(NetworkError::jsonEncode(text.error()));
    return platform::Bytes(text->begin(), text->end());
}

}  // namespace qor
