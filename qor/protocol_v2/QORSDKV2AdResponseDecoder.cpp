/*
 * Turns the protobuf bytes of an SDK V2 ad response into an AdResponse holding at most one bid.
 * decodeAdsResponse walks the top-level fields, and nested messages go to their own decode
 * functions, which collect into a ParsedCreative. Once its fields are read, decodeCreative fills
 * gaps from native assets and judges VAST, HTML and measurement data; makeBid then moves the
 * result into a Bid. There are two ways to refuse a response: a wire error stops decoding at once,
 * while an unsupported payload is only noted and reported after the server's own error code has
 * been looked at.
 */
#include <map>
#include <string>
#include <vector>

#include "qor/display/QORCreativeSafety.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/reporting/QOROpenMeasurement.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVASTInlineParser.h"

namespace qor::QORSDKV2AdCodec {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Status = QORProtoWireStatus;

// Arrives as an error code but means that there is no ad, so it becomes a normal response with no
// seats instead of an error.
constexpr std::int64_t kNoFillCode = 1210;

struct ParsedImage {
    std::string url;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct ParsedNativeAsset {
    std::string id;
    std::string type;
    std::string text;
    std::string imageURL;
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    bool required = false;
};

// Collects a creative while its fields arrive in whatever order the message has them. Rules that
// compare several fields wait until the whole message has been read.
struct ParsedCreative {
    std::string adId;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string title;
    std::string description;
    std::string advertiser;
    std::string iconURL;
    std::vector<std::string> imageURLs;
    std::optional<VideoAsset> video;
    // Absent and 0 are different here: absent lets the VAST document supply the value, while 0
    // counts as given by the server.
    std::optional<std::int64_t> skipAfterSeconds;
    std::string htmlMraid;
    std::int64_t interactionType = 0;
    std::string callToAction;
    std::string landingURL;
    std::string deepLinkURL;
    std::optional<RespApp> app;
    std::vector<ParsedNativeAsset> nativeAssets;
    std::string vastXML;
    // Only the fact that a non-empty VAST URL was sent is kept; the URL itself is not used.
    bool hasVastURL = false;
    // Empty means supported. Otherwise it holds a short reason, and decodeAdsResponse refuses the
    // creative with it. A later reason replaces an earlier one.
    std::string unsupportedPayload;
    // Keyed by the numeric event code. Being an ordered map, it also fixes the order of the bid's
    // tracking events.
    std::map<std::int64_t, std::vector<std::string>> tracking;
    std::optional<QOROpenMeasurementConfig> omMeasurement;
    std::optional<QORVASTInlineDocument> vastMetadata;
};

// Fields missing from the message keep their defaults, so an image without a size comes out as 0
// by 0. Unknown fields are skipped, which lets the server add new ones.
QORProtoWireResult<ParsedImage> decodeImage(Bytes bytes) {
    ParsedImage image;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readString(image.url);
            case 2: return r.readInt64(image.width);
            case 3: return r.readInt64(image.height);
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    return image;
}

// Reads an image message and hands it to `use`.
template <class Use>
Status readImage(QORProtoWireReader& reader, Use&& use) {
    // The callback runs only after the whole image has been decoded, so a broken image changes
    // nothing in the caller's data and its error is passed on.
    return reader.readMessage([&](Bytes inner) -> Status {
        auto image = decodeImage(inner);
        if (!image) return std::unexpected(image.error());
        use(std::move(*image));
        return {};
    });
}

QORProtoWireResult<VideoAsset> decodeVideo(Bytes bytes) {
    std::string url;
    std::string type;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t duration = 0;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readString(url);
            case 3: return r.readInt64(width);
            case 4: return r.readInt64(height);
            case 5: return r.readString(type);
            case 6: return r.readInt64(sizeBytes);
            case 7: return r.readInt64(duration);
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    VideoAsset video;
    video.url = std::move(url);
    video.w = width;
    video.h = height;
    video.type = std::move(type);
    // Bytes become whole units of 1024, as text and rounded down: 1572864 gives "1536" and 1023
    // gives "0". A negative size gives "0" too.
    video.size = std::to_string(sizeBytes < 0 ? 0 : sizeBytes / 1024);
    video.duration = VideoAsset::knownDuration(duration);
    return video;
}

QORProtoWireResult<RespApp> decodeApp(Bytes bytes) {
    RespApp app;
    // Assigns only after a successful read. A field that was sent empty therefore becomes an empty
    // string, while one that was not sent stays without a value.
    auto text = [](QORProtoWireReader& r, std::optional<std::string>& into) -> Status {
        std::string value;
        if (auto status = r.readString(value); !status) return status;
        into = std::move(value);
        return {};
    };
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> Status {
        switch (tag.fieldNumber) {
            case 1: return text(r, app.name);
            case 2: return text(r, app.bundle);
            case 3: return text(r, app.appVersion);
            case 4: {
                std::int64_t size = 0;
                if (auto read = r.readInt64(size); !read) return read;
                app.size = size;
                return {};
            }
            case 5: return text(r, app.developer);
            case 6: return text(r, app.privacyPolicy);
            case 7: return text(r, app.permission);
            // Only the address of the icon is kept; its size is dropped.
            case 8: return readImage(r, [&](ParsedImage image) { app.icon = std::move(image.url); });
            case 9: return text(r, app.url);
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    return app;
}

QORProtoWireResult<ParsedNativeAsset> decodeNativeAsset(Bytes bytes) {
    ParsedNativeAsset asset;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readString(asset.id);
            case 2: return r.readString(asset.type);
            case 3: return r.readString(asset.text);
            case 4:
                // Address and size are taken over together, because fillFromNativeAssets may later
                // use this size for the whole creative.
                return readImage(r, [&](ParsedImage image) {
                    asset.imageURL = std::move(image.url);
                    asset.imageWidth = image.width;
                    asset.imageHeight = image.height;
                });
            case 5: return r.readFlag(asset.required);
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    return asset;
}

// The interaction message fills the creative directly: a later one overwrites only the fields it carries.
Status decodeInteraction(Bytes bytes, ParsedCreative& creative) {
    return decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> Status {
        switch (tag.fieldNumber) {
            case 1: return r.readInt64(creative.interactionType);
            case 2: return r.readString(creative.landingURL);
            case 3: return r.readString(creative.deepLinkURL);
            case 8:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto app = decodeApp(inner);
                    if (!app) return std::unexpected(app.error());
                    // The app is decoded separately and replaces an earlier one as a whole, so its
                    // fields are not merged the way the fields around it are.
                    creative.app = std::move(*app);
                    return {};
                });
            case 10: return r.readString(creative.callToAction);
            default: return r.skipField(tag.wireType);
        }
    });
}

Status decodeTracking(Bytes bytes, ParsedCreative& creative) {
    // Code and addresses may come in either order, so they are gathered locally and stored once
    // the message is complete.
    std::int64_t code = 0;
    std::vector<std::string> urls;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readInt64(code);
            case 2: return r.appendString(urls);
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return status;
    // Entries without a positive code or without addresses are ignored and do not count as errors.
    // A second message with the same code replaces the earlier list and does not extend it.
    if (code >= 1 && !urls.empty()) creative.tracking[code] = std::move(urls);
    return {};
}

std::optional<QOROpenMeasurementVerificationResource> decodeMeasurementResource(Bytes bytes) {
    std::string vendorKey;
    std::string scriptURL;
    std::string parameters;
    bool browserOptional = false;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readString(vendorKey);
            case 2: return r.readString(scriptURL);
            case 3: return r.readString(parameters);
            case 4: return r.readFlag(browserOptional);
            default: return r.skipField(tag.wireType);
        }
    });
    // A wire error and a resource refused by make() look the same to the caller, which turns both
    // into unsafeOpenMeasurement.
    if (!status) return std::nullopt;
    // Trims, turns blanks into absent and applies the limits (128 characters, 8192 bytes, a safe https URL).
    auto resource = QOROpenMeasurementVerificationResource::make(std::move(vendorKey), std::move(scriptURL),
                                                                 std::move(parameters), browserOptional);
    if (!resource) return std::nullopt;
    return std::move(*resource);
}

// Any failure inside the message, a wire error included, is reported as unsafeOpenMeasurement.
QORProtoWireResult<QOROpenMeasurementConfig> decodeOpenMeasurement(Bytes bytes) {
    std::string version;
    std::vector<QOROpenMeasurementVerificationResource> resources;
    bool resourceFailed = false;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> Status {
        switch (tag.fieldNumber) {
            case 1: return r.readString(version);
            case 2:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto resource = decodeMeasurementResource(inner);
                    if (!resource) {
                        resourceFailed = true;
                        // One bad resource rejects the whole measurement message; the remaining
                        // good ones are not kept.
                        return std::unexpected(QORProtoWireError::unsafeOpenMeasurement());
                    }
                    resources.push_back(std::move(*resource));
                    return {};
                });
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status || resourceFailed) return std::unexpected(QORProtoWireError::unsafeOpenMeasurement());
    auto config = QOROpenMeasurementConfig::make(std::move(version), std::move(resources));
    if (!config) return std::unexpected(QORProtoWireError::unsafeOpenMeasurement());
    return std::move(*config);
}

// Exact comparison, so addresses that differ only in letter case count as different.
bool containsText(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& entry : texts) {
        if (entry == text) return true;
    }
    return false;
}

// Runs after all fields of the creative have been read, so directly sent values win and assets
// only fill what is still empty. An asset with an image address is used as an image and its text
// is ignored. Ids and types are compared trimmed and in lower case, so "Main_Icon" counts as an
// icon.
void fillFromNativeAssets(ParsedCreative& creative) {
    for (const auto& asset : creative.nativeAssets) {
        const std::string id = platform::text::lowercased(platform::text::trimmedView(asset.id));
        const std::string type = platform::text::lowercased(platform::text::trimmedView(asset.type));
        const std::string text = platform::text::trimmed(asset.text);
        const std::string url = platform::text::trimmed(asset.imageURL);
        if (!url.empty()) {
            if (id.find("icon") != std::string::npos || type == "icon") {
                // The first icon wins. Further icons are dropped and do not become ordinary
                // images.
                if (creative.iconURL.empty()) creative.iconURL = url;
            } else if (!containsText(creative.imageURLs, url)) {
                // Duplicates were filtered out above, so an image already listed in the creative
                // adds neither a second entry nor a size.
                creative.imageURLs.push_back(url);
                // Width and height are filled independently, each only while it is below 1. A
                // creative with width 640 and height 0 keeps 640 and takes just the height from
                // the asset.
                if (creative.width < 1) creative.width = asset.imageWidth;
                if (creative.height < 1) creative.height = asset.imageHeight;
            }
        } else if (!text.empty()) {
            // When the title is already set, the asset falls through to the description test. One
            // with id "title" and type "data" can thus still become the description.
            if ((type == "title" || id == "title") && creative.title.empty()) {
                creative.title = text;
            } else if (creative.description.empty() &&
                       (type == "data" || id.find("description") != std::string::npos || id == "desc")) {
                creative.description = text;
            }
        }
    }
}

// Decides whether parsing is worthwhile by searching for text, not by reading the XML. Lower case
// makes "skipOffset" and "<CompanionAds" match, and the words count wherever they occur. A match
// has consequences, since a document that then fails to parse makes the creative unsupported.
bool needsVastMetadata(const std::string& vastXML) {
    if (vastXML.empty()) return false;
    const std::string lower = platform::text::lowercased(vastXML);
    return lower.find("skipoffset") != std::string::npos || lower.find("<companion") != std::string::npos ||
           lower.find("sequence") != std::string::npos;
}

QORProtoWireResult<ParsedCreative> decodeCreative(Bytes bytes) {
    // Single values take the last occurrence in the message, while images and native assets are
    // collected in the order they arrive.
    ParsedCreative c;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> Status {
        switch (tag.fieldNumber) {
            case 1: return r.readString(c.adId);
            case 6: return r.readInt64(c.width);
            case 7: return r.readInt64(c.height);
            case 12: return r.readString(c.title);
            case 13: return r.readString(c.description);
            case 14: return r.readString(c.advertiser);
            case 15: return readImage(r, [&](ParsedImage image) { c.iconURL = std::move(image.url); });
            case 16:
                return readImage(r, [&](ParsedImage image) {
                    // An image without an address is dropped without failing the creative.
                    if (!image.url.empty()) c.imageURLs.push_back(std::move(image.url));
                });
            case 17:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto video = decodeVideo(inner);
                    if (!video) return std::unexpected(video.error());
                    c.video = std::move(*video);
                    return {};
                });
            case 18: return r.readString(c.htmlMraid);
            case 19: return r.readString(c.vastXML);
            case 20: {
                std::string url;
                if (auto read = r.readString(url); !read) return read;
                // As with other single values the last occurrence decides, so an empty one resets
                // the flag.
                c.hasVastURL = !url.empty();
                return {};
            }
            case 21:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto asset = decodeNativeAsset(inner);
                    if (!asset) return std::unexpected(asset.error());
                    c.nativeAssets.push_back(std::move(*asset));
                    return {};
                });
            case 22: return r.readMessage([&](Bytes inner) { return decodeInteraction(inner, c); });
            case 23: return r.readMessage([&](Bytes inner) { return decodeTracking(inner, c); });
            case 25: {
                std::int64_t skip = 0;
                if (auto read = r.readInt64(skip); !read) return read;
                // Zero and negative values both become 0, and the value still counts as given.
                c.skipAfterSeconds = skip < 1 ? 0 : skip;
                return {};
            }
            case 28:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto measurement = decodeOpenMeasurement(inner);
                    // Fails the whole response, not just the measurement part.
                    if (!measurement) return std::unexpected(measurement.error());
                    c.omMeasurement = std::move(*measurement);
                    return {};
                });
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());

    // Has to come after the field loop, because an asset may precede the title or image it would
    // otherwise override.
    fillFromNativeAssets(c);

    // Trimmed only for the check below, so an address made of blanks counts as no video. The
    // stored address is left as it was.
    const std::string videoURL = c.video && c.video->url ? platform::text::trimmed(*c.video->url) : std::string();
    if (needsVastMetadata(c.vastXML)) {
        auto document = QORVASTInlineParser::parse(c.vastXML);
        if (!document) {
            c.unsupportedPayload = "vast_metadata";
        } else {
            // The document's value, taken from its first ad, is used only when the message had no
            // skip field. A skip field of 0 therefore stays 0.
            if (!c.skipAfterSeconds && !document->ads.empty())
                c.skipAfterSeconds = document->ads.front().skipAfterSeconds;
            c.vastMetadata = std::move(*document);
        }
    }
    // VAST is accepted only next to a directly sent video address. Without one the creative is
    // unsupported, and this reason replaces a "vast_metadata" noted above. If both XML and a VAST
    // URL were sent, the XML is the one named.
    if (videoURL.empty()) {
        if (!c.vastXML.empty()) {
            c.unsupportedPayload = "vast_xml";
        } else if (c.hasVastURL) {
            c.unsupportedPayload = "vast_url";
        }
    }
    // Returned as a wire error and not noted as an unsupported payload, so decoding ends here.
    if (!c.htmlMraid.empty() && !isSafeCreativeHTML(c.htmlMraid)) {
        return std::unexpected(QORProtoWireError::unsafeHTMLMraid());
    }
    // A single resource that is not optional for browsers is enough to require the measurement
    // registry. With only optional resources, or none, its availability does not matter.
    if (c.omMeasurement) {
        bool required = false;
        for (const auto& resource : c.omMeasurement->resources) {
            if (!resource.browserOptional) {
                required = true;
                break;
            }
        }
        if (required && !QOROpenMeasurementRegistry::shared().isAvailable()) c.unsupportedPayload = "omid_required";
    }
    return c;
}

// Takes the ids from the response's own meta data, so meta must be decoded before this is called.
QORError decodeError(const QORSDKV2ResponseMeta& meta, std::string message) {
    QORErrorContext context;
    context.module = QORErrorModule::ad;
    context.operation = "sdkV2AdDecode";
    context.requestId = meta.requestId;
    context.traceId = meta.traceId;
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    std::move(message), QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

std::optional<std::vector<std::string>> trackingList(ParsedCreative& creative, std::int64_t code) {
    auto entry = creative.tracking.find(code);
    if (entry == creative.tracking.end()) return std::nullopt;
    // Hands out a copy, because makeBid moves the same addresses into the event list later on.
    return entry->second;
}

// Empties the creative by moving most of it into the bid, so c must not be used afterwards. The
// price goes from millionths of a yuan to fen: 259999 gives 25, -5000 gives 0 by truncation, and
// from -10000 downwards the explicit check gives 0 where the division would be negative.
Bid makeBid(ParsedCreative& c, std::string auctionId, std::string bidId, std::int64_t priceMicros,
            std::string_view placementId) {
    Bid bid;
    // Copied first, because the next line moves the same string away.
    bid.id = c.adId;
    bid.adid = std::move(c.adId);
    bid.auctionId = std::move(auctionId);
    bid.bidId = std::move(bidId);
    bid.impid = std::string(placementId);
    bid.us = std::string(placementId);
    // Millionths of a yuan to fen, truncated toward zero; nothing below zero.
    bid.price = priceMicros <= -10000 ? 0 : priceMicros / 10000;
    bid.title = std::move(c.title);
    bid.desc = std::move(c.description);
    bid.advertiser = std::move(c.advertiser);
    bid.icon = std::move(c.iconURL);
    // 3 stays 3 and 4 becomes 5; everything else, including a missing interaction type, becomes 2.
    bid.actionType = c.interactionType == 3 ? 3 : c.interactionType == 4 ? 5 : 2;
    bid.actionText = std::move(c.callToAction);
    bid.images = std::move(c.imageURLs);
    bid.w = c.width;
    bid.h = c.height;
    bid.video = std::move(c.video);
    bid.skipAfterSeconds = c.skipAfterSeconds;
    bid.htmlMraid = std::move(c.htmlMraid);
    bid.omMeasurement = std::move(c.omMeasurement);
    bid.vastMetadata = std::move(c.vastMetadata);
    bid.app = std::move(c.app);
    bid.clickurl = std::move(c.landingURL);
    bid.deeplink = std::move(c.deepLinkURL);
    // These lists must be filled before the loop below moves the addresses out of c.tracking.
    // Codes without a list of their own, such as 18 to 20 for the video quartiles, reach the bid
    // only through the events.
    bid.showMurls = trackingList(c, 12);
    bid.clickMurls = trackingList(c, 14);
    bid.closeMurls = trackingList(c, 15);
    bid.videoSkipMurls = trackingList(c, 16);
    bid.videoStartMurls = trackingList(c, 17);
    bid.videoEndMurls = trackingList(c, 21);
    bid.deeplinkSucc = trackingList(c, 27);
    bid.deeplinkFail = trackingList(c, 28);
    bid.dstartMurls = trackingList(c, 29);
    bid.dendMurls = trackingList(c, 30);
    std::vector<TrackingEvent> events;
    events.reserve(c.tracking.size());
    for (auto& [code, urls] : c.tracking) {
        // Codes without a name, such as 13, are dropped here without an error. The rest follow in
        // ascending order of code.
        if (auto name = eventName(code)) events.push_back(TrackingEvent{std::string(*name), std::move(urls)});
    }
    bid.tracking = std::move(events);
    return Bid::make(std::move(bid));
}

}  // namespace

// The names point to string literals, so a returned view remains valid for as long as the program
// runs.
std::optional<std::string_view> eventName(std::int64_t code) {
    switch (code) {
        case 12: return "show";
        case 14: return "click";
        case 15: return "close";
        case 16: return "videoSkip";
        case 17: return "videoStart";
        case 18: return "videoFirstQuartile";
        case 19: return "videoMidpoint";
        case 20: return "videoThirdQuartile";
        case 21: return "videoEnd";
        case 22: return "videoError";
        case 23: return "videoMute";
        case 24: return "videoUnmute";
        case 25: return "videoPause";
        case 26: return "videoResume";
        case 27: return "deeplinkSucc";
        case 28: return "deeplinkFail";
        case 29: return "download";
        case 30: return "downloaded";
        case 31: return "rewardEarned";
        default: return std::nullopt;
    }
}

std::expected<AdResponse, QORSDKV2Error> decodeAdsResponse(std::span<const std::uint8_t> data,
                                                           std::string_view placementId) {
    QORSDKV2ResponseMeta meta;
    std::string auctionId;
    std::string bidId;
    std::int64_t price = 0;
    std::optional<ParsedCreative> creative;
    // Only collects. Nothing is judged until the loop has ended, since the meta message may come
    // after the creative.
    auto status = decodeProtoFields(data, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> Status {
        switch (tag.fieldNumber) {
            case 1:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto decoded = QORSDKV2ResponseMeta::decode(inner);
                    if (!decoded) return std::unexpected(decoded.error());
                    meta = std::move(*decoded);
                    return {};
                });
            case 2: return r.readString(auctionId);
            case 3: return r.readString(bidId);
            case 4: return r.readInt64(price);
            case 10:
                return r.readMessage([&](Bytes inner) -> Status {
                    auto decoded = decodeCreative(inner);
                    if (!decoded) return std::unexpected(decoded.error());
                    // A later creative replaces an earlier one completely, so the response yields
                    // one bid at most.
                    creative = std::move(*decoded);
                    return {};
                });
            default: return r.skipField(tag.wireType);
        }
    });
    // Comes before the server's error code, so a malformed message is reported as such even if it
    // also carries an error or the no-fill code.
    if (!status) return std::unexpected(status.error());

    // Must precede the general check below, which would turn no-fill into an error.
    if (meta.errorCode == kNoFillCode) {
        return AdResponse(meta.requestId, kNoFillCode, std::vector<SeatBid>{}, std::nullopt);
    }
    if (meta.errorCode != 0) {
        // Falls back to the number when the server sends no text, for example "SDK V2 error 1300".
        std::string message = meta.message.empty() ? "SDK V2 error " + std::to_string(meta.errorCode) : meta.message;
        return std::unexpected(decodeError(meta, std::move(message)));
    }
    // Success without a creative is also a response with no seats, but with code 0 instead of the
    // no-fill code.
    if (!creative) return AdResponse(meta.requestId, 0, std::vector<SeatBid>{}, std::nullopt);
    // Checked only now, so that a server error or no-fill takes precedence over a payload that
    // cannot be shown.
    if (!creative->unsupportedPayload.empty()) {
        return std::unexpected(
            decodeError(meta, "SDK V2 unsupported creative payload: " + creative->unsupportedPayload));
    }
    // Built by moving: a braced list would copy the bid.
    std::vector<SeatBid> seats(1);
    // The bid list is optional and starts without a value, so it has to be created before anything
    // is pushed into it.
    seats.front().bid.emplace();
    seats.front().bid->push_back(makeBid(*creative, std::move(auctionId), std::move(bidId), price, placementId));
    // The ids in meta are moved only here, after the last point where decodeError could need them.
    return AdResponse(std::move(meta.requestId), std::nullopt, std::move(seats), std::nullopt);
}

}  // namespace qor::QORSDKV2AdCodec
