/*
 * Turns the loosely typed JSON object of an ad into a Bid. Small readers convert one value to text
 * or an integer, or to nothing when it is missing or of an unsuitable kind; the extract methods
 * build lists, video and app records from them. buildBid calls these in turn and fills some gaps
 * from the supplier or from the video it has just read. Unreadable input leaves a field unset
 * instead of failing the whole bid.
 */
#include "qor/bidding/APIAdDataReader.h"

#include <initializer_list>
#include <string_view>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// The order of the keys is their priority. A key that is present but blank does not block the next
// one: with "clickurl" blank and "clickUrl" set to "x", the result is "x".
std::optional<std::string> apiReaderFirstTrimmed(const JsonObject& map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (auto text = APIAdDataReader::readTrimmedText(map.find(key))) return text;
    }
    return std::nullopt;
}

// Untrimmed, as the app record keeps its texts: a second key only when the first gives nothing.
std::optional<std::string> apiReaderFirstText(const JsonObject& map, std::initializer_list<std::string_view> keys) {
    // An empty string counts as found here, because readText returns it as it is: "installUrl" set
    // to "" wins over a filled "install_url".
    for (std::string_view key : keys) {
        if (auto text = APIAdDataReader::readText(map.find(key))) return text;
    }
    return std::nullopt;
}

// Text that is no number lets the next key have its turn, but zero is a result: "w" 0 with "width"
// 640 gives 0.
std::optional<std::int64_t> apiReaderFirstInteger(const JsonObject& map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (auto number = APIAdDataReader::readInteger(map.find(key))) return number;
    }
    return std::nullopt;
}

// For texts from the supplier, so that a blank one counts as missing and the next source is tried.
std::optional<std::string> apiReaderNonBlank(const std::string& text) {
    return platform::text::trimmedNonEmpty(std::string_view(text));
}

}  // namespace

// Strings come back unchanged, blanks included; booleans become "1" or "0" and numbers their text.
// Other kinds, such as arrays and objects, give nothing, which lets callers try another form of
// the same value.
std::optional<std::string> APIAdDataReader::readText(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->kind()) {
        case JsonValue::Kind::string: return *value->ifString();
        case JsonValue::Kind::boolean: return std::string(*value->asBool() ? "1" : "0");
        case JsonValue::Kind::integer: return std::to_string(*value->asInt64());
        case JsonValue::Kind::floating: {
            // A number JSON cannot carry (NaN, infinity) has no text.
            const std::optional<double> number = value->asDouble();
            if (!number) return std::nullopt;
            return platform::text::numberText(*number);
        }
        default: return std::nullopt;
    }
}

// Accepts the same kinds as readText, so a number sent as a string or a boolean still counts: true
// gives 1.
std::optional<std::int64_t> APIAdDataReader::readInteger(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->kind()) {
        case JsonValue::Kind::boolean: return *value->asBool() ? 1 : 0;
        case JsonValue::Kind::integer: return value->asInt64();
        case JsonValue::Kind::floating: {
            const std::optional<double> number = value->rawDouble();
            if (!number) return std::nullopt;
            return platform::text::truncatedInt64(*number);
        }
        case JsonValue::Kind::string:
            // Trimmed before parsing, so " 42 " reads as 42.
            return platform::text::parseInt64(platform::text::trimmedView(*value->ifString()));
        default: return std::nullopt;
    }
}

// Built on readText, so numbers pass as well: an "id" of 12 becomes "12". Text that is blank after
// trimming counts as missing.
std::optional<std::string> APIAdDataReader::readTrimmedText(const JsonValue* value) {
    std::optional<std::string> text = readText(value);
    if (!text) return std::nullopt;
    return platform::text::trimmedNonEmpty(std::string_view(*text));
}

// Accepts a single value or a list whose elements are plain values or objects. Order and
// duplicates are kept and unreadable elements are dropped: ["a", {"src": "b"}, " "] gives "a" and
// "b".
std::optional<std::vector<std::string>> APIAdDataReader::extractURLList(const JsonValue* value) const {
    if (value == nullptr || value->isNull()) return std::nullopt;
    std::vector<std::string> urls;
    if (const JsonArray* list = value->ifArray()) {
        for (const JsonValue& element : *list) {
            std::optional<std::string> url;
            if (const JsonObject* map = element.ifObject()) {
                url = readTrimmedText(map->find("url"));
                // Tried when "url" is missing, blank or not readable as text.
                if (!url) url = readTrimmedText(map->find("src"));
            } else {
                url = readTrimmedText(&element);
            }
            if (url) urls.push_back(std::move(*url));
        }
    } else if (auto url = readTrimmedText(value)) {
        urls.push_back(std::move(*url));
    }
    // The result is never an empty list, so callers can take its presence to mean at least one
    // URL.
    if (urls.empty()) return std::nullopt;
    return urls;
}

// Takes only a list. An entry needs both a name and at least one URL; one that lacks either is
// skipped without affecting the others, and nothing is returned when no entry remains.
std::optional<std::vector<TrackingEvent>> APIAdDataReader::extractTrackingEvents(const JsonValue* value) const {
    const JsonArray* list = value ? value->ifArray() : nullptr;
    if (list == nullptr) return std::nullopt;
    std::vector<TrackingEvent> events;
    for (const JsonValue& element : *list) {
        const JsonObject* map = element.ifObject();
        if (map == nullptr) continue;
        std::optional<std::string> event = readTrimmedText(map->find("event"));
        // "key" is the second choice for the name, used when "event" gives no text.
        if (!event) event = readTrimmedText(map->find("key"));
        std::optional<std::vector<std::string>> urls = extractURLList(map->find("urls"));
        if (!event || !urls) continue;
        events.push_back(TrackingEvent{std::move(*event), std::move(*urls)});
    }
    if (events.empty()) return std::nullopt;
    return events;
}

std::vector<std::string> APIAdDataReader::extractImages(const JsonObject& adData) const {
    // The list is moved out of the optional; returning *images directly would copy it. A single
    // image key is consulted only when "images" yields nothing.
    if (auto images = extractURLList(adData.find("images"))) return std::move(*images);
    if (auto image = apiReaderFirstTrimmed(adData, {"image", "imageurl", "imageUrl"})) return {std::move(*image)};
    return {};
}

// Tries the forms in a fixed order: a ready VideoAsset, plain text taken as the URL, a nested
// object, then flat keys on the object itself. The first form that applies decides, and fields of
// different forms are never mixed.
std::optional<VideoAsset> APIAdDataReader::extractVideo(const JsonObject& adData) const {
    const JsonValue* video = adData.find("video");
    if (video != nullptr) {
        if (auto asset = video->asOpaque<VideoAsset>()) {
            // A ready asset without a usable URL is passed over, and the forms below get their
            // turn.
            if (asset->url && !platform::text::isBlank(*asset->url)) return *asset;
        }
        // Only the URL is filled in from plain text. Flat keys beside it, such as "videoW", are
        // not looked at.
        if (auto url = readTrimmedText(video)) {
            VideoAsset made;
            made.url = std::move(*url);
            return made;
        }
        if (const JsonObject* nested = video->ifObject()) {
            // The nested form decides alone: without a URL there is no video, whatever the flat keys say.
            std::optional<std::string> url = apiReaderFirstTrimmed(*nested, {"url", "videourl", "videoUrl"});
            if (!url) return std::nullopt;
            VideoAsset made;
            made.url = std::move(*url);
            made.w = apiReaderFirstInteger(*nested, {"w", "width"});
            made.h = apiReaderFirstInteger(*nested, {"h", "height"});
            made.type = readText(nested->find("type"));
            made.size = readText(nested->find("size"));
            made.duration = VideoAsset::knownDuration(readInteger(nested->find("duration")));
            return made;
        }
    }
    // Reached when "video" is missing or has none of the forms above, for example when it is null,
    // blank or a list.
    std::optional<std::string> url = apiReaderFirstTrimmed(adData, {"videourl", "videoUrl"});
    if (!url) return std::nullopt;
    VideoAsset made;
    made.url = std::move(*url);
    // The video's own key goes first because "w" on the same object also serves as the ad's width:
    // with "videoW" 640 and "w" 320, the video gets 640 and the bid 320.
    made.w = apiReaderFirstInteger(adData, {"videoW", "w"});
    made.h = apiReaderFirstInteger(adData, {"videoH", "h"});
    // A present "videoType" decides even when it holds nothing readable.
    const JsonValue* type = adData.find("videoType");
    made.type = readText(type != nullptr ? type : adData.find("type"));
    made.size = readText(adData.find("size"));
    made.duration = VideoAsset::knownDuration(readInteger(adData.find("duration")));
    return made;
}

// Without an "app" object there is no record; an empty object still gives one, with nothing read
// into it. Texts are kept untrimmed, unlike those of the bid itself.
std::optional<RespApp> APIAdDataReader::extractApp(const JsonObject& adData) const {
    const JsonValue* entry = adData.find("app");
    const JsonObject* app = entry ? entry->ifObject() : nullptr;
    if (app == nullptr) return std::nullopt;
    RespApp made;
    made.url = readText(app->find("url"));
    made.imageurl = apiReaderFirstText(*app, {"imageurl", "imageUrl"});
    made.exposureTime = readInteger(app->find("exposureTime"));
    // The same forms as for the ad, looked up inside the app object, flat keys included.
    made.video = extractVideo(*app);
    made.installUrl = apiReaderFirstText(*app, {"installUrl", "install_url"});
    made.name = readText(app->find("name"));
    made.icon = readText(app->find("icon"));
    made.bundle = readText(app->find("bundle"));
    made.size = readInteger(app->find("size"));
    made.developer = readText(app->find("developer"));
    made.permission = readText(app->find("permission"));
    made.privacyPolicy = apiReaderFirstText(*app, {"privacyPolicy", "privacy_policy"});
    made.appVersion = apiReaderFirstText(*app, {"appVersion", "app_version"});
    made.desc = readText(app->find("desc"));
    return made;
}

// The ad's own id goes before the supplier's. A null supplier is allowed and then gives nothing.
std::optional<std::string> APIAdDataReader::requestIdOf(const JsonObject& adData,
                                                        const std::shared_ptr<SdkSupplier>& supplier) {
    if (auto id = apiReaderFirstTrimmed(adData, {"requestId", "request_id"})) return id;
    if (supplier) return supplier->getRequestId();
    return std::nullopt;
}

// Unlike the request id, this has no supplier to fall back on.
std::optional<std::string> APIAdDataReader::traceIdOf(const JsonObject& adData) {
    return apiReaderFirstTrimmed(adData, {"traceId", "trace_id"});
}

// The ad's own data goes first; the supplier, which may be null, only fills gaps in the ids and
// the price.
Bid APIAdDataReader::buildBid(const JsonObject& adData, const std::shared_ptr<SdkSupplier>& supplier) const {
    Bid bid;
    bid.id = readTrimmedText(adData.find("id"));
    if (!bid.id) {
        bid.id = requestIdOf(adData, supplier);
        // Last resort, so that a bid always has an id. It is random: building the same ad twice
        // then gives two different ids.
        if (!bid.id) bid.id = platform::Uuid::random().lowerString();
    }
    bid.impid = apiReaderFirstTrimmed(adData, {"impid", "impId", "mediaSiteId", "ms"});
    if (!bid.impid && supplier) {
        bid.impid = apiReaderNonBlank(supplier->getMediaSiteId());
        // The ad spot id stands in when the media site id is blank.
        if (!bid.impid) bid.impid = apiReaderNonBlank(supplier->getAdSpotId());
    }
    bid.adid = apiReaderFirstTrimmed(adData, {"adid", "adId"});
    if (!bid.adid && supplier) bid.adid = supplier->getAdSpotId();
    bid.us = readTrimmedText(adData.find("us"));
    bid.price = readInteger(adData.find("price"));
    // A price of 0 in the ad is a value and stays; the supplier is asked only when no number could
    // be read.
    if (!bid.price && supplier) bid.price = supplier->getUnifiedPrice();
    bid.title = readTrimmedText(adData.find("title"));
    bid.desc = readTrimmedText(adData.find("desc"));
    bid.logo = readTrimmedText(adData.find("logo"));
    bid.icon = readTrimmedText(adData.find("icon"));
    bid.actionType = apiReaderFirstInteger(adData, {"actionType", "action_type"});
    std::vector<std::string> images = extractImages(adData);
    // Left unset when there are no images, as the URL lists below are when they hold nothing.
    if (!images.empty()) bid.images = std::move(images);
    bid.video = extractVideo(adData);
    bid.w = apiReaderFirstInteger(adData, {"w", "width"});
    // Needs the video read above. Width and height are filled separately, so a bid may take one
    // from the ad and the other from its video.
    if (!bid.w && bid.video) bid.w = bid.video->w;
    bid.h = apiReaderFirstInteger(adData, {"h", "height"});
    if (!bid.h && bid.video) bid.h = bid.video->h;
    bid.app = extractApp(adData);
    bid.clickurl = apiReaderFirstTrimmed(adData, {"clickurl", "clickUrl"});
    bid.showMurls = extractURLList(adData.find("showMurls"));
    bid.closeMurls = extractURLList(adData.find("closeMurls"));
    bid.clickMurls = extractURLList(adData.find("clickMurls"));
    bid.openAppMurls = extractURLList(adData.find("openAppMurls"));
    bid.dstartMurls = extractURLList(adData.find("dstartMurls"));
    bid.dendMurls = extractURLList(adData.find("dendMurls"));
    bid.installMurls = extractURLList(adData.find("installMurls"));
    bid.inendMurls = extractURLList(adData.find("inendMurls"));
    bid.videoCloseMurls = extractURLList(adData.find("videoCloseMurls"));
    bid.videoStartMurls = extractURLList(adData.find("videoStartMurls"));
    bid.videoEndMurls = extractURLList(adData.find("videoEndMurls"));
    bid.videoSkipMurls = extractURLList(adData.find("videoSkipMurls"));
    bid.deeplink = readTrimmedText(adData.find("deeplink"));
    bid.deeplinkSucc = extractURLList(adData.find("deeplinkSucc"));
    bid.deeplinkFail = extractURLList(adData.find("deeplinkFail"));
    // Named events stay beside the fixed URL lists and are not merged with them, so a URL sent in
    // both places is kept in both.
    bid.tracking = extractTrackingEvents(adData.find("tracking"));
    bid.lossUrls = extractURLList(adData.find("lossUrls"));
    bid.winUrls = extractURLList(adData.find("winUrls"));
    return bid;
}

}  // namespace qor
