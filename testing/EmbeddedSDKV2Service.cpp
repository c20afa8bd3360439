/*
 * Plays the V2 service on a loopback server: it reads signed protobuf requests by field number
 * alone and writes protobuf answers from adjustable settings. install registers handle for the
 * five paths; handle decodes a request, refuses a bad signature with 401, and otherwise picks the
 * answer body by the request's kind. received runs the same decode over the requests the server
 * has recorded, so tests see what the service saw. settings_ is shared between tests and handlers
 * under mutex_, and readers work on copies taken through settings().
 */
#include "testing/EmbeddedSDKV2Service.h"

#include <algorithm>
#include <map>

#include "qor/platform/Bytes.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/text/Hex.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"

namespace qor::testkit {

namespace {

// One message read by wire type alone, as the service sees it without any schema of the SDK.
struct RawMessage {
    // A multimap keeps entries of equal key in insertion order, so a repeated field reads back in
    // the order it had on the wire.
    std::multimap<std::uint64_t, std::string> bytes;
    std::multimap<std::uint64_t, std::uint64_t> varints;
    bool valid = true;

    // An absent field reads as empty, like a protobuf default, so callers cannot tell absent from
    // empty. Use texts for repeated fields, as find does not promise which of several entries it
    // returns.
    std::string text(std::uint64_t field) const {
        auto it = bytes.find(field);
        return it == bytes.end() ? std::string() : it->second;
    }
    // The cast restores negative int64 values, which travel as large unsigned varints:
    // 0xFFFFFFFFFFFFFFFF becomes -1. An absent field reads as 0.
    std::int64_t number(std::uint64_t field) const {
        auto it = varints.find(field);
        return it == varints.end() ? 0 : static_cast<std::int64_t>(it->second);
    }
    std::vector<std::string> texts(std::uint64_t field) const {
        std::vector<std::string> out;
        auto [from, to] = bytes.equal_range(field);
        for (auto it = from; it != to; ++it) out.push_back(it->second);
        return out;
    }
    RawMessage message(std::uint64_t field) const;
};

// Keeps varints (wire type 0) and length-delimited payloads (wire type 2) and steps over other
// types. The first read that fails clears valid and ends the loop, since the position of the next
// tag is then unknown; fields read before it stay in the message.
RawMessage parseRaw(std::string_view data) {
    RawMessage message;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data());
    QORProtoWireReader reader(std::span<const std::uint8_t>(begin, data.size()));
    while (!reader.isAtEnd()) {
        auto tag = reader.readTag();
        bool ok = tag.has_value();
        if (ok && tag->wireType == 0) {
            auto value = reader.readVarint();
            ok = value.has_value();
            if (ok) message.varints.emplace(tag->fieldNumber, *value);
        } else if (ok && tag->wireType == 2) {
            auto payload = reader.readLengthDelimited();
            ok = payload.has_value();
            if (ok) message.bytes.emplace(tag->fieldNumber, std::string(payload->begin(), payload->end()));
        } else if (ok) {
            ok = reader.skipField(tag->wireType).has_value();
        }
        if (!ok) {
            message.valid = false;
            break;
        }
    }
    return message;
}

// Defined after parseRaw because it calls it. A missing nested message is parsed from an empty
// string, so its fields read as defaults and callers need no presence check.
RawMessage RawMessage::message(std::uint64_t field) const { return parseRaw(text(field)); }

// The returned word is also the first line of the signing text, so changing one breaks the
// signature check for that path. An unknown path gives an empty kind.
std::string kindOf(const std::string& path) {
    if (path == EmbeddedSDKV2Service::kInitPath) return "INIT";
    if (path == EmbeddedSDKV2Service::kConfigPath) return "CONFIG";
    if (path == EmbeddedSDKV2Service::kAdsPath) return "ADS";
    if (path == EmbeddedSDKV2Service::kEventsPath) return "EVENTS";
    if (path == EmbeddedSDKV2Service::kDiagnosticsPath) return "DIAGNOSTIC";
    return {};
}

const char* bit(std::int64_t value) { return value != 0 ? "1" : "0"; }

// Field 1 of each answer holds this block. The callers that report success pass error code 0 with
// an empty message.
void writeMeta(QORProtoWireWriter& writer, const std::string& requestId, const std::string& traceId,
               std::int64_t errorCode, std::string_view message, bool retryable) {
    writer.appendMessageField(1, [&](QORProtoWireWriter& meta) {
        meta.appendStringField(1, requestId);
        meta.appendStringField(2, traceId);
        meta.appendInt64Field(4, errorCode);
        meta.appendStringField(5, message);
        meta.appendBoolField(6, retryable);
    });
}

// Copies raw bytes unchanged, zero bytes included; nothing is decoded, so the result may not be
// readable text.
std::string asText(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::vector<QORSDKV2PlacementSummary> EmbeddedSDKV2Service::defaultPlacements() {
    QORSDKV2PlacementSummary native;
    native.placementId = "ms-native-1";
    native.adFormat = 3;
    native.deepLinkAllowed = true;
    native.requestTimeoutMilliseconds = 2000;
    QORSDKV2PlacementSummary splash;
    splash.placementId = "ms-splash-1";
    splash.adFormat = 1;
    return {native, splash};
}

// HMAC-SHA-256 over 64-byte blocks. A 70-byte key is first hashed to 32 bytes and then padded with
// 32 zeros, while a 20-byte key just gets 44 zeros. The result is 64 lowercase hex digits, and
// decode compares it as text, so a signature in capitals does not match.
std::string EmbeddedSDKV2Service::hmacSha256Hex(std::string_view key, std::string_view text) {
    platform::Bytes block(key.begin(), key.end());
    if (block.size() > 64) block = platform::Digest::sha256(block);
    block.resize(64, 0);
    platform::Bytes inner(64), outer(64);
    for (std::size_t i = 0; i < 64; ++i) {
        inner[i] = block[i] ^ 0x36;
        outer[i] = block[i] ^ 0x5c;
    }
    // The text must follow the full 64-byte inner pad, and the outer hash takes the raw 32 bytes
    // of the inner hash, not its hex form.
    inner.insert(inner.end(), text.begin(), text.end());
    const platform::Bytes innerHash = platform::Digest::sha256(inner);
    outer.insert(outer.end(), innerHash.begin(), innerHash.end());
    return platform::hexLower(platform::Digest::sha256(outer));
}

// The callbacks hold this, so the service must outlive the server's use of these routes. received
// also depends on the pointer stored here.
void EmbeddedSDKV2Service::install(LoopbackServer& server) {
    server_ = &server;
    for (const char* path : {kInitPath, kConfigPath, kAdsPath, kEventsPath, kDiagnosticsPath}) {
        server.route("POST", path, [this](const LoopbackServer::Request& request) { return handle(request); });
    }
}

// Returns a copy, so an answer can be built without holding the lock and is not altered halfway by
// a test that changes the settings.
EmbeddedSDKV2Service::Settings EmbeddedSDKV2Service::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void EmbeddedSDKV2Service::setSettings(Settings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

// Lets a test change some fields in one locked step, with no gap between reading and writing back.
// The callback runs while mutex_ is held, so it should work through its reference and not call
// settings() or setSettings(), which lock the same mutex.
void EmbeddedSDKV2Service::update(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(mutex_);
    change(settings_);
}

// Turns a request into named fields and works out the signature it should carry. It rejects
// nothing itself: a malformed or wrongly signed request still comes back filled as far as it could
// be read, with signatureValid false.
EmbeddedSDKV2Service::Received EmbeddedSDKV2Service::decode(const LoopbackServer::Request& request) const {
    const Settings current = settings();
    Received r;
    r.path = request.path;
    r.kind = kindOf(request.path);
    r.body = request.body;
    const RawMessage message = parseRaw(request.body);
    const RawMessage header = message.message(1);
    const RawMessage app = message.message(2);
    r.requestId = header.text(1);
    r.traceId = header.text(2);
    r.messageId = header.text(3);
    r.sdkVersion = header.text(4);
    r.protocolVersion = header.text(5);
    r.timestampMilliseconds = header.number(6);
    r.nonce = header.text(7);
    r.signature = header.text(8);
    r.testMode = header.number(9);
    r.accessToken = header.text(10);
    r.appId = app.text(1);
    r.appName = app.text(2);
    r.appBundle = app.text(3);
    r.appVersion = app.text(4);
    r.platform = app.number(5);

    // Nine values joined by line breaks, in an order the client must reproduce exactly. The
    // platform line is fixed text and does not follow r.platform.
    r.signingText = r.kind + "\n" + r.appId + "\n" + r.appBundle + "\nPLATFORM_IOS\n" + r.requestId + "\n" + r.traceId +
                    "\n" + std::to_string(r.timestampMilliseconds) + "\n" + r.nonce + "\n" + r.accessToken;
    std::string key;
    if (r.kind == "INIT") {
        const RawMessage privacy = message.message(3);
        const RawMessage device = message.message(5);
        r.osVersion = device.text(5);
        // Expects one varint per capability. A packed list would arrive as a length-delimited
        // payload, land in bytes, and leave this list empty.
        auto [from, to] = message.varints.equal_range(4);
        for (auto it = from; it != to; ++it) r.capabilities.push_back(static_cast<std::int64_t>(it->second));
        std::string codes;
        for (std::size_t i = 0; i < r.capabilities.size(); ++i) {
            codes += (i > 0 ? "," : "") + std::to_string(r.capabilities[i]);
        }
        // INIT signs this line as well, which ties the privacy choices, OS version and
        // capabilities to the signature. The order is fixed and does not follow the field numbers:
        // 18 comes before 15. For OS "17.0", capabilities 1 and 3, and privacy fields left out, it
        // reads "INIT2|0.4.0-beta|2.0|IOS|17.0|1,3|0|0|0|0|0|0|0|0|||0".
        r.payloadLine = "INIT2|0.4.0-beta|2.0|IOS|" + r.osVersion + "|" + codes + "|" + bit(privacy.number(1)) + "|" +
                        bit(privacy.number(3)) + "|" + bit(privacy.number(4)) + "|" + bit(privacy.number(11)) + "|" +
                        bit(privacy.number(12)) + "|" + bit(privacy.number(13)) + "|" + bit(privacy.number(14)) + "|" +
                        bit(privacy.number(18)) + "|" + privacy.text(15) + "|" + privacy.text(16) + "|" +
                        std::to_string(privacy.number(17));
        r.signingText += "\n" + r.payloadLine;
        // The INIT key is the raw 32-byte hash of the auth token, not its hex text. Other kinds
        // use the access token itself as the key, because INIT is what hands that token out.
        key = asText(platform::Digest::sha256(std::string_view(current.authToken)));
    } else {
        key = current.accessToken;
    }
    r.expectedSignature = hmacSha256Hex(key, r.signingText);
    // INIT must carry no access token, as the client has yet to receive one. Other kinds must
    // carry the current one, so changing accessToken in the settings turns away clients still
    // using the old value until they run INIT again.
    const bool tokenOk = r.kind == "INIT" ? r.accessToken.empty() : r.accessToken == current.accessToken;
    r.signatureValid = message.valid && tokenOk && r.signature == r.expectedSignature;

    if (r.kind == "EVENTS") {
        // Each event adds one entry to both lists, so the same index in eventIds and eventTypes
        // means the same event. An event without an id adds an empty string and keeps the lists
        // aligned.
        for (const std::string& event : message.texts(3)) {
            const RawMessage fields = parseRaw(event);
            r.eventIds.push_back(fields.text(1));
            r.eventTypes.push_back(fields.number(2));
        }
    } else if (r.kind == "ADS") {
        r.placementId = message.message(3).text(1);
    } else if (r.kind == "DIAGNOSTIC") {
        r.targetTraceId = message.text(3);
        r.summary = message.text(4);
        r.errorCodes = message.texts(5);
    }
    return r;
}

// Requests are decoded anew on each call, against the settings of that moment. A request accepted
// earlier can therefore show signatureValid false once a test has changed the tokens; read the
// list before such a change if the flag matters. Before install the list is empty.
std::vector<EmbeddedSDKV2Service::Received> EmbeddedSDKV2Service::received(const std::string& path) const {
    std::vector<Received> out;
    if (server_ == nullptr) return out;
    for (const auto& request : server_->received()) {
        if (request.path == path) out.push_back(decode(request));
    }
    return out;
}

LoopbackServer::Response EmbeddedSDKV2Service::protobuf(std::string body, int status) {
    return LoopbackServer::Response{.status = status, .body = std::move(body), .contentType = kContentType};
}

// The signature is checked before the kind, so a request that fails it gets 401 whatever its path,
// and no answer body is built.
LoopbackServer::Response EmbeddedSDKV2Service::handle(const LoopbackServer::Request& request) const {
    const Received r = decode(request);
    if (!r.signatureValid)
        return LoopbackServer::Response{.status = 401, .body = "bad signature", .contentType = "text/plain"};
    const Settings current = settings();
    if (r.kind == "INIT") return protobuf(initAnswerBody());
    if (r.kind == "CONFIG") return protobuf(configAnswerBody());
    if (r.kind == "ADS") {
        // A fixture set for the placement wins over the general one, so a test can let one
        // placement fail while the others fill.
        const auto own = current.adsByPlacement.find(r.placementId);
        return protobuf(adsAnswerBody(own != current.adsByPlacement.end() ? own->second : current.ads));
    }
    // Echoes the ids just decoded, so the client can match each result to the event it sent.
    if (r.kind == "EVENTS") return protobuf(eventsAnswerBody(r.eventIds, current.retryableEventPositions));
    if (r.kind == "DIAGNOSTIC") return protobuf(diagnosticsAnswerBody());
    return LoopbackServer::Response{.status = 404, .body = "", .contentType = "text/plain"};
}

// An error code changes just the meta block; the token and the other fields are still written, so
// a test can check that a client ignores them on failure.
std::string EmbeddedSDKV2Service::initAnswerBody(std::int64_t errorCode, std::string_view message) const {
    const Settings current = settings();
    QORProtoWireWriter writer;
    writeMeta(writer, "", "", errorCode, message, false);
    writer.appendStringField(2, current.accessToken);
    // The expiry is an absolute time in milliseconds: at 1,000,000 with a lifetime of 60,000 it is
    // 1,060,000. The saturating add keeps a huge lifetime from overflowing into a time in the
    // past.
    writer.appendInt64Field(
        3, QORSDKV2Clock::saturatingAdd(QORSDKV2Clock::nowMilliseconds(), current.sessionLifetimeMilliseconds));
    writer.appendStringField(4, "0.3.0");
    writer.appendStringField(5, "0.4.0-beta");
    writer.appendStringField(6, current.configVersion);
    writer.appendInt64Field(7, QORSDKV2Clock::nowMilliseconds());
    writer.appendInt64Field(8, 600);
    writer.appendStringField(10, current.eventEndpoint);
    writer.appendInt64Field(11, 3000);
    writer.appendStringField(15, "info");
    // Writes field 17 twelve times, one value each, which is how an unpacked repeated field looks
    // on the wire.
    for (std::int64_t code = 1; code <= 12; ++code) writer.appendInt64Field(17, code);
    return asText(writer.take());
}

// Yields the bare message without tag or length; configAnswerBody adds those when it embeds the
// result. List fields are written once per value, so an empty list leaves no trace.
std::string EmbeddedSDKV2Service::encodePlacementSummary(const QORSDKV2PlacementSummary& s) {
    QORProtoWireWriter writer;
    writer.appendStringField(1, s.placementId);
    writer.appendInt64Field(2, s.adFormat);
    for (auto v : s.templateStyles) writer.appendInt64Field(3, v);
    for (auto v : s.renderModes) writer.appendInt64Field(4, v);
    writer.appendInt64Field(5, s.requestTimeoutMilliseconds);
    writer.appendInt64Field(6, s.cacheTTLSeconds);
    writer.appendBoolField(7, s.cacheAllowed);
    writer.appendInt64Field(11, s.skipAfterSeconds);
    for (const auto& v : s.mimeTypes) writer.appendStringField(16, v);
    writer.appendInt64Field(20, s.bidFloorMicros);
    writer.appendBoolField(29, s.deepLinkAllowed);
    writer.appendStringField(35, s.displayStyle);
    return asText(writer.take());
}

std::string EmbeddedSDKV2Service::configAnswerBody(std::int64_t errorCode, std::string_view message,
                                                   bool refused) const {
    const Settings current = settings();
    QORProtoWireWriter writer;
    writeMeta(writer, "", "", errorCode, message, false);
    writer.appendStringField(2, current.configVersion);
    writer.appendInt64Field(4, current.configTTLSeconds);
    // A nested message and a string share wire type 2, a length followed by bytes, so the encoded
    // summary can go in through the string writer.
    for (const auto& placement : current.placements) writer.appendStringField(5, encodePlacementSummary(placement));
    writer.appendBoolField(6, refused);
    return asText(writer.take());
}

// noFill and serviceError consist of the meta block alone, with codes 1210 and 5. The two filled
// fixtures report code 0 and add the auction fields and one creative in field 10.
std::string EmbeddedSDKV2Service::adsAnswerBody(AdsFixture fixture) const {
    const Settings words = settings();
    const std::string trackingBase = words.trackingBase;
    QORProtoWireWriter writer;
    switch (fixture) {
        case AdsFixture::noFill: writeMeta(writer, "ads-req", "", 1210, "no fill", false); break;
        case AdsFixture::serviceError: writeMeta(writer, "ads-req", "", 5, "placement paused", false); break;
        case AdsFixture::fill:
            writeMeta(writer, "ads-req", "", 0, "", false);
            writer.appendStringField(2, "auction-1");
            writer.appendStringField(3, "bid-1");
            writer.appendInt64Field(4, 1'234'567);
            // The captures are references to locals of this call, so the writer has to run the
            // callback before appendMessageField returns.
            writer.appendMessageField(10, [&trackingBase, &words](QORProtoWireWriter& creative) {
                creative.appendStringField(1, "v2-ad-1");
                creative.appendInt64Field(6, 1080);
                creative.appendInt64Field(7, 607);
                creative.appendStringField(12, words.title);
                creative.appendStringField(13, words.description);
                creative.appendStringField(14, words.advertiser);
                creative.appendMessageField(16, [](QORProtoWireWriter& image) {
                    image.appendStringField(1, "https://cdn.example.com/v2/1.jpg");
                    image.appendInt64Field(2, 1080);
                    image.appendInt64Field(3, 607);
                });
                creative.appendMessageField(22, [&words](QORProtoWireWriter& interaction) {
                    interaction.appendInt64Field(1, 1);
                    interaction.appendStringField(2, "https://www.example.com/v2-landing");
                    interaction.appendStringField(10, words.action);
                });
                creative.appendMessageField(23, [&trackingBase](QORProtoWireWriter& tracking) {
                    tracking.appendInt64Field(1, 12);
                    tracking.appendStringField(2, trackingBase + "/show");
                });
                // A second field 23 adds another entry to the list and does not replace the first:
                // type 12 goes with the show address, type 14 with the click address.
                creative.appendMessageField(23, [&trackingBase](QORProtoWireWriter& tracking) {
                    tracking.appendInt64Field(1, 14);
                    tracking.appendStringField(2, trackingBase + "/click");
                });
            });
            break;
        case AdsFixture::videoPod: {
            const Settings current = settings();
            writeMeta(writer, "ads-req", "", 0, "", false);
            writer.appendStringField(2, "auction-video");
            writer.appendStringField(3, "bid-video-1");
            writer.appendInt64Field(4, 2'345'678);
            writer.appendMessageField(10, [&](QORProtoWireWriter& creative) {
                creative.appendStringField(1, "v2-video-1");
                creative.appendInt64Field(6, 1080);
                creative.appendInt64Field(7, 1920);
                creative.appendStringField(12, current.videoTitle);
                creative.appendStringField(13, current.videoDescription);
                creative.appendStringField(14, current.videoAdvertiser);
                creative.appendMessageField(17, [&](QORProtoWireWriter& video) {
                    video.appendStringField(1, current.videoURL);
                    video.appendInt64Field(3, 1080);
                    video.appendInt64Field(4, 1920);
                    video.appendStringField(5, "video/mp4");
                    video.appendInt64Field(7, 15);
                });
                // The pod travels as XML text inside the creative, next to the plain video of
                // field 17. Its companion addresses are built on companionBase, while the show
                // tracking below uses trackingBase.
                creative.appendStringField(19, podVASTXML(current.companionBase));
                creative.appendMessageField(22, [&](QORProtoWireWriter& interaction) {
                    interaction.appendInt64Field(1, 1);
                    interaction.appendStringField(2, "https://www.example.com/v2-video-landing");
                    interaction.appendStringField(10, current.videoAction);
                });
                creative.appendMessageField(23, [&](QORProtoWireWriter& tracking) {
                    tracking.appendInt64Field(1, 12);
                    tracking.appendStringField(2, current.trackingBase + "/show");
                });
            });
            break;
        }
    }
    return asText(writer.take());
}

// Builds two ads, "pod-1" and "pod-2", each with a linear part and a companion. companionBase is
// inserted as it stands, so it must already be fit for XML; a bare "&" in it would break the
// document.
std::string EmbeddedSDKV2Service::podVASTXML(const std::string& companionBase) {
    std::string ads;
    for (int n = 1; n <= 2; ++n) {
        const std::string id = "pod-" + std::to_string(n);
        // The duration is 4 + n seconds, giving 00:00:05 and 00:00:06, so a test can tell the ads
        // apart by length. The written "0" before the digit holds while 4 + n stays below 10, that
        // is up to five ads.
        ads += "<Ad id=\"" + id + "\" sequence=\"" + std::to_string(n) + "\"><InLine><AdSystem>embedded</AdSystem>" +
               "<Creatives><Creative><Linear><Duration>00:00:0" + std::to_string(4 + n) + "</Duration></Linear>" +
               "</Creative><Creative><CompanionAds><Companion id=\"c-" + id + "\" width=\"300\" height=\"250\">" +
               "<StaticResource creativeType=\"image/png\">" + companionBase + "/companion/" + id +
               ".png</StaticResource><TrackingEvents><Tracking event=\"creativeView\">" + companionBase + "/track/cv/" +
               id + "</Tracking></TrackingEvents><CompanionClickThrough>" + companionBase + "/landing/" + id +
               "</CompanionClickThrough><CompanionClickTracking>" + companionBase + "/track/click/" + id +
               "</CompanionClickTracking></Companion></CompanionAds></Creative></Creatives>" + "</InLine></Ad>";
    }
    return "<VAST version=\"4.0\">" + ads + "</VAST>";
}

// Writes one result per id, in the order given. Positions count from 0: for ids a, b, c and
// positions {1}, b is marked retryable and a and c accepted. A position past the end matches
// nothing. With an error code the per-event results are still written after the meta block.
std::string EmbeddedSDKV2Service::eventsAnswerBody(const std::vector<std::string>& eventIds,
                                                   const std::vector<std::size_t>& retryablePositions,
                                                   std::int64_t errorCode, bool retryable) {
    QORProtoWireWriter writer;
    writeMeta(writer, "", "", errorCode, errorCode != 0 ? "events refused" : "", retryable);
    for (std::size_t i = 0; i < eventIds.size(); ++i) {
        const bool again =
            std::find(retryablePositions.begin(), retryablePositions.end(), i) != retryablePositions.end();
        writer.appendMessageField(2, [&](QORProtoWireWriter& result) {
            result.appendStringField(1, eventIds[i]);
            // Fields 4 and 5 are opposites by construction, so an event is never both accepted and
            // due for a retry.
            result.appendBoolField(4, !again);
            result.appendBoolField(5, again);
        });
    }
    return asText(writer.take());
}

// The two flags are fixed to true whatever the error code; a test varies the answer through the
// code, the message, the config version and the list of checks, written one entry per check.
std::string EmbeddedSDKV2Service::diagnosticsAnswerBody(std::int64_t errorCode, std::string_view message) const {
    const Settings current = settings();
    QORProtoWireWriter writer;
    writeMeta(writer, "", "", errorCode, message, false);
    writer.appendStringField(2, current.configVersion);
    writer.appendBoolField(3, true);
    writer.appendBoolField(4, true);
    for (const auto& check : current.diagnosticChecks) writer.appendStringField(5, check);
    return asText(writer.take());
}

}  // namespace qor::testkit
