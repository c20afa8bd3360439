/*
 * Maps the ad service's answer to and from JSON. Each record type has one static table that serves
 * both directions, so reading and writing use the same keys. The fromJson overloads share that
 * table and differ only in the context they pass on. decode takes another path for the bids,
 * handing them to a stream during parsing instead of waiting for the whole tree. The rules for
 * prices, skip delays and no-fill answers are applied here too.
 */
#include "qor/response/AdResponse.h"

#include "qor/base/JsonCoder.h"
#include "qor/base/JsonRecord.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

namespace {

// A price of 0 or less is no price.
JsonTolerant<std::int64_t> positivePrice(const platform::JsonValue& value) {
    auto price = json_tolerant::decodeTrimmedLenientInt(value);
    // A price sent as 0 or -5 becomes a miss, while a reading that already failed passes through
    // unchanged. This holds for JSON only: Bid::make keeps a price of 0 as given.
    if (price && *price <= 0) return std::unexpected(JsonMiss::none);
    return price;
}

// A negative delay reads as no delay.
JsonTolerant<std::int64_t> skipDelay(const platform::JsonValue& value) {
    auto seconds = json_tolerant::decodeTrimmedLenientInt(value);
    // A delay of -3 becomes a present 0, not an absent one; an unreadable delay stays a miss.
    if (seconds && *seconds < 0) return 0;
    return seconds;
}

const JsonRecord<TrackingEvent>& trackingCoding() {
    // Built on the first call and shared afterwards; the language makes that first initialization
    // happen once even when threads race.
    static const JsonRecord<TrackingEvent> coding{
        {"event", &TrackingEvent::event},
        {"urls", &TrackingEvent::urls},
    };
    return coding;
}

// Texts, lists and nested records strictly; the numbers a server may send as text tolerantly.
const JsonRecord<Bid>& bidCoding() {
    // For actionType, w and h, which take the number as read, without the limits that price and
    // skipAfterSeconds have.
    constexpr auto integer = json_tolerant::decodeTrimmedLenientInt;
    // A third entry in a row replaces the reader for that field; rows without one are read by the
    // field's own type. A field with no row is neither read nor written, which is how vastMetadata
    // stays out of JSON. A new field therefore needs a row here as well as its member.
    static const JsonRecord<Bid> coding{
        {"id", &Bid::id},
        {"auctionId", &Bid::auctionId},
        {"bidId", &Bid::bidId},
        {"impid", &Bid::impid},
        {"adid", &Bid::adid},
        {"us", &Bid::us},
        {"price", &Bid::price, positivePrice},
        {"title", &Bid::title},
        {"desc", &Bid::desc},
        {"advertiser", &Bid::advertiser},
        {"logo", &Bid::logo},
        {"icon", &Bid::icon},
        {"actionType", &Bid::actionType, integer},
        {"actionText", &Bid::actionText},
        {"images", &Bid::images},
        {"w", &Bid::w, integer},
        {"h", &Bid::h, integer},
        {"video", &Bid::video},
        {"skipAfterSeconds", &Bid::skipAfterSeconds, skipDelay},
        {"htmlMraid", &Bid::htmlMraid},
        {"omMeasurement", &Bid::omMeasurement},
        {"app", &Bid::app},
        {"clickurl", &Bid::clickurl},
        {"showMurls", &Bid::showMurls},
        {"closeMurls", &Bid::closeMurls},
        {"clickMurls", &Bid::clickMurls},
        {"openAppMurls", &Bid::openAppMurls},
        {"dstartMurls", &Bid::dstartMurls},
        {"dendMurls", &Bid::dendMurls},
        {"installMurls", &Bid::installMurls},
        {"inendMurls", &Bid::inendMurls},
        {"videoCloseMurls", &Bid::videoCloseMurls},
        {"videoStartMurls", &Bid::videoStartMurls},
        {"videoEndMurls", &Bid::videoEndMurls},
        {"videoSkipMurls", &Bid::videoSkipMurls},
        {"deeplink", &Bid::deeplink},
        {"deeplinkSucc", &Bid::deeplinkSucc},
        {"deeplinkFail", &Bid::deeplinkFail},
        {"tracking", &Bid::tracking},
        {"lossUrls", &Bid::lossUrls},
        {"winUrls", &Bid::winUrls},
    };
    return coding;
}

const JsonRecord<SeatBid>& seatCoding() {
    static const JsonRecord<SeatBid> coding{{"bid", &SeatBid::bid}};
    return coding;
}

const JsonRecord<AdResponse>& responseCoding() {
    // strategyDecision and resolvedDisplayStyle have no row, so whoever decodes an answer has to
    // attach them afterwards.
    static const JsonRecord<AdResponse> coding{
        {"id", &AdResponse::id},
        {"nbr", &AdResponse::nbr},
        {"seatbid", &AdResponse::seatbid},
    };
    return coding;
}

}  // namespace

platform::JsonValue TrackingEvent::toJson() const { return trackingCoding().encode(*this); }

std::expected<TrackingEvent, JsonDecodingError> TrackingEvent::fromJson(const platform::JsonValue& value) {
    return trackingCoding().decode(value);
}

std::expected<TrackingEvent, JsonDecodingError> TrackingEvent::fromJson(const platform::JsonValue& value,
                                                                        const JsonDecodeContext& context) {
    // When the context takes texts, `value` may be left without them, so the caller must not read
    // it again.
    return trackingCoding().decode(value, context.strictTakingTexts());
}

Bid Bid::make(Bid fields) {
    // The same limit as skipDelay, for bids built in code: -5 becomes 0 and an absent delay stays
    // absent. A Bid initialized directly, without make, does not pass through here.
    if (fields.skipAfterSeconds && *fields.skipAfterSeconds < 0) fields.skipAfterSeconds = 0;
    return fields;
}

platform::JsonValue Bid::toJson() const { return bidCoding().encode(*this); }

std::expected<Bid, JsonDecodingError> Bid::fromJson(const platform::JsonValue& value) {
    return bidCoding().decode(value);
}

std::expected<void, JsonDecodingError> Bid::fromJsonInto(const platform::JsonValue& value, Bid& into,
                                                         const JsonDecodeContext& context) {
    return bidCoding().decodeOver(into, value, context.strictTakingTexts());
}

platform::JsonValue SeatBid::toJson() const { return seatCoding().encode(*this); }

std::expected<SeatBid, JsonDecodingError> SeatBid::fromJson(const platform::JsonValue& value) {
    return seatCoding().decode(value);
}

std::expected<SeatBid, JsonDecodingError> SeatBid::fromJson(const platform::JsonValue& value,
                                                            const JsonDecodeContext& context) {
    return seatCoding().decode(value, context.strictTakingTexts());
}

AdResponse::AdResponse(std::optional<std::string> id, std::optional<std::int64_t> nbr,
                       std::optional<std::vector<SeatBid>> seatbid, SharedOptional<QORAdLoadDecision> strategyDecision)
    : id(std::move(id)), nbr(nbr), seatbid(std::move(seatbid)), strategyDecision(std::move(strategyDecision)) {}

// Compares the decision and the display style too, so two answers with equal JSON can still be
// unequal.
bool AdResponse::operator==(const AdResponse&) const = default;

bool AdResponse::isNoFill() const {
    // A non-zero nbr decides alone, even when seats with bids came along.
    if (nbr && *nbr != 0) return true;
    // Without a seat list, nbr 0 is a no-fill, but an answer with neither field is not.
    if (!seatbid) return nbr.has_value();
    for (const auto& seat : *seatbid) {
        // One bid in one seat is enough for a fill.
        if (seat.bid && !seat.bid->empty()) return false;
    }
    // Also reached for an empty seat list, whatever nbr says: {"seatbid": []} is a no-fill, while
    // {} is not.
    return true;
}

platform::JsonValue AdResponse::toJson() const { return responseCoding().encode(*this); }

std::expected<AdResponse, JsonDecodingError> AdResponse::fromJson(const platform::JsonValue& value) {
    return responseCoding().decode(value);
}

std::expected<AdResponse, JsonDecodingError> AdResponse::fromJson(const platform::JsonValue& value,
                                                                  const JsonDecodeContext& context) {
    return responseCoding().decode(value, context.strictTakingTexts());
}

std::expected<AdResponse, NetworkError> AdResponse::decode(const platform::Bytes& json) {
    // Each bid is read as soon as it is parsed, while its tree is in the cache: an answer of a thousand bids is
    // megabytes of tree, which read whole would be cold by the time its bids are reached.
    static constexpr platform::JsonPathStep kBids[] = {{"seatbid"}, {}, {"bid"}};
    // The context the seats read their bid lists with in decodeTakingTexts.
    JsonListStream<std::vector<Bid>> bids(JsonDecodeContext{JsonReading::strict, nullptr, /*takesTexts=*/true});
    // The path leads through seatbid and its elements to each seat's bid list. The stream must
    // read bids just as the seats would, or the same bid could pass on one route and fail on the
    // other.
    return JsonCoder::decodeTakingTexts<AdResponse>(json, kBids, bids);
}

std::expected<platform::Bytes, NetworkError> AdResponse::encode() const { return JsonCoder::encode(*this); }

}  // namespace qor
