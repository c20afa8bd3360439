// The second-generation codec against libprotobuf on the same messages of the test schema, in the same run:
// encoding a typical ADS request from the SDK's records (the header already signed, as that work is the same on
// both sides), and decoding a typical ADS answer — libprotobuf parsing alone, and parsing plus building the same
// AdResponse the SDK's decoder returns. Prints the SDK-to-libprotobuf time ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

#include "bench/BenchRatio.h"
#include "testing/AdRequestFixtures.h"
#include "qor/base/QORConfiguration.h"
#include "qor/network/AdRequest.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2InitPrivacySnapshot.h"
#include "qor/response/AdResponse.h"
#include "sdkv2_test.pb.h"

namespace {

using namespace qor;

// Both encoders read their input from this one bundle, so any difference in the output comes from
// the encoding. The values of load are bound by position, so they must be kept in step with
// AdLoadRequest if it changes.
struct RequestInputs {
    QORSDKV2Envelope::HeaderFields header;
    AdRequest adRequest;
    AdLoadRequest load{"placement-native-01", 1, "imp-7f3a", "", 640, 360, 3, 25, 1, "", QORAdRenderMode::automatic};
    QORConfiguration configuration;
    QORSDKV2ResolvedPlacementPolicy policy;
};

// Built once, on the first call, and shared by const reference from then on. That first call is
// made by sameWork in main, so building the records does not fall into a timed loop.
const RequestInputs& requestInputs() {
    static const RequestInputs inputs = [] {
        RequestInputs in;
        // The ids, timestamp, nonce and signature are fixed literals rather than generated,
        // because sameWork compares two separately encoded messages byte for byte and both must
        // carry the same header.
        in.header.requestId = "req_1700000000123_3f2a9c1d";
        in.header.traceId = "5d41402abc4b2a76b9719d911017c592";
        in.header.messageId = "0f8fad5b-d9cb-469f-a165-70867728950e";
        in.header.timestampMilliseconds = 1'700'000'000'123;
        in.header.nonce = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
        in.header.signature = "3b2c7d1e9f0a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
        in.header.accessToken = "at_9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

        in.adRequest.device.osv = "17.4.1";
        in.adRequest.device.screenWidth = 1179;
        in.adRequest.device.screenHeight = 2556;
        in.adRequest.device.screenDensity = 3.0;
        in.adRequest.device.ppi = 460;
        in.adRequest.device.screenOrientation = 1;
        in.adRequest.network.connectionType = 2;

        QORConfiguration& c = in.configuration;
        c.appId = "app-20240101";
        c.appName = "Demo Reader";
        c.appBundle = "com.example.reader";
        c.appVersion = "5.2.0";
        c.requestTimeout = 3.0;
        // The consent affects more than the privacy block: encodeWithProtobuf also passes it to
        // filteredByConsent, whose result supplies the brand, manufacturer, model and user agent.
        c.consent = qor::testkit::fullConsent();
        QORMediaRequestData media;
        media.brand = "Apple";
        media.manufacturer = "Apple Inc.";
        media.model = "iPhone15,2";
        media.userAgent = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148";
        media.idfv = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
        c.mediaRequestData = QORMediaRequestData::make(media);

        // Copied from the load so that the policy and the request name the same placement.
        in.policy.placement.placementId = in.load.mediaSiteId;
        // A timeout is set here and in the configuration (3.0 above). requestTimeoutMilliseconds
        // is given both and returns the single value that goes into the message.
        in.policy.placement.requestTimeoutMilliseconds = 1500;
        in.policy.adFormat = 3;
        in.policy.templateStyle = 2;
        in.policy.renderMode = 1;
        in.policy.mimeType = "image/jpeg";
        return in;
    }();
    return inputs;
}

// libprotobuf building the same message from the same records, with the same derived values.
std::string encodeWithProtobuf(const RequestInputs& in) {
    using namespace QORSDKV2AdCodec;
    const QORConfiguration& c = in.configuration;
    // The consent filter and the privacy snapshot are worked out on every call, so their cost is
    // part of the time measured for libprotobuf's side.
    const QORMediaRequestData media = c.mediaRequestData.filteredByConsent(c.consent);
    const QORSDKV2InitPrivacySnapshot privacy = QORSDKV2InitPrivacySnapshot::make(c);

    qorv2test::AdsRequest message;
    auto* header = message.mutable_header();
    header->set_request_id(in.header.requestId);
    header->set_trace_id(in.header.traceId);
    header->set_message_id(in.header.messageId);
    header->set_sdk_version(std::string(QORSDKV2Envelope::kSDKVersion));
    header->set_protocol_version(std::string(QORSDKV2Envelope::kProtocolVersion));
    header->set_timestamp_ms(in.header.timestampMilliseconds);
    header->set_nonce(in.header.nonce);
    header->set_signature(in.header.signature);
    header->set_test_mode(in.header.testMode ? 1 : 0);
    header->set_access_token(in.header.accessToken);
    auto* app = message.mutable_app();
    app->set_app_id(c.appId);
    app->set_app_name(c.appName);
    app->set_app_bundle(c.appBundle);
    app->set_app_version(c.appVersion);
    app->set_platform(QORSDKV2Envelope::kPlatformCode);
    auto* placement = message.mutable_placement();
    placement->set_media_site_id(in.load.mediaSiteId);
    placement->set_ad_format(in.policy.adFormat);
    placement->set_template_style(in.policy.templateStyle);
    placement->set_render_mode(in.policy.renderMode);
    placement->set_width(in.load.width);
    placement->set_height(in.load.height);
    placement->set_constant_one(1);
    placement->set_video(in.policy.isVideo);
    // True only for a banner whose render mode is 3 or 4. With the render mode 1 of requestInputs
    // it is false whatever the ad type.
    placement->set_web_creative(qorAdTypeFromApiAdType(in.load.adType) == QORAdType::banner &&
                                (in.policy.renderMode == 3 || in.policy.renderMode == 4));
    placement->set_deep_link(in.load.dplink == 1);
    placement->set_mime_type(in.policy.mimeType);
    placement->set_constant_seven(7);
    // The timeout, bid floor, image count and display style come from the SDK's own helpers, not
    // from a second implementation here. The byte comparison in sameWork therefore tests how these
    // values are encoded, not how they are derived.
    placement->set_timeout_ms(requestTimeoutMilliseconds(in.policy, c));
    placement->set_bid_floor_micros(bidFloorMicros(in.load));
    placement->set_currency("CNY");
    // With no requested count the field is left unset, which is not the same as sending a count of
    // zero.
    if (auto count = requestedImageCount(in.load, in.policy)) placement->set_image_count(*count);
    placement->set_sdk_display_style(requestsSDKDisplayStyle(in.load, in.policy));
    auto* device = message.mutable_device();
    device->set_brand(media.brand);
    device->set_manufacturer(media.manufacturer);
    device->set_model(media.model);
    device->set_os("iOS");
    device->set_osv(in.adRequest.device.osv);
    device->set_screen_width(in.adRequest.device.screenWidth);
    device->set_screen_height(in.adRequest.device.screenHeight);
    device->set_screen_density(in.adRequest.device.screenDensity);
    device->set_ppi(in.adRequest.device.ppi);
    device->set_orientation(in.adRequest.device.screenOrientation);
    auto* network = message.mutable_network();
    // The schema holds the connection type as text, so the 2 in requestInputs is sent as the
    // string "2".
    network->set_connection_type(std::to_string(in.adRequest.network.connectionType));
    network->set_user_agent(media.userAgent);
    auto* p = message.mutable_privacy();
    p->set_limit_ad_tracking(privacy.limitAdTracking);
    p->set_att_status(privacy.attStatus);
    p->set_personalized_ads_allowed(privacy.personalizedAdsAllowed);
    p->set_advertising_id_collection_allowed(privacy.advertisingIdCollectionAllowed);
    p->set_device_identifiers_available(privacy.deviceIdentifiersAvailable);
    p->set_consent_withdrawn(privacy.consentWithdrawn);
    p->set_notice_acknowledged(privacy.noticeAcknowledged);
    p->set_ad_delivery_allowed(privacy.adDeliveryAllowed);
    p->set_third_party_provision_allowed(privacy.thirdPartyProvisionAllowed);
    p->set_policy_version(privacy.policyVersion);
    p->set_consent_version(privacy.consentVersion);
    p->set_consent_updated_at_ms(privacy.consentUpdatedAtMilliseconds);
    p->set_minor_user(privacy.minorUser);
    // sameWork compares these bytes directly, so the SDK's encoder has to match the field order
    // and the choice of omitted fields as well as the values.
    return message.SerializeAsString();
}

// Serialized by libprotobuf, so both decoders start from bytes that the SDK's encoder had no part
// in. The assets below repeat data already in the creative, which sends mapAnswer through its
// checks for duplicates and for values already filled.
std::string makeAnswer() {
    qorv2test::AdsResponse answer;
    answer.mutable_meta()->set_request_id("req_1700000000123_3f2a9c1d");
    answer.mutable_meta()->set_trace_id("5d41402abc4b2a76b9719d911017c592");
    answer.set_auction_id("auc-8c1f0e2a");
    answer.set_bid_id("bid-31d9");
    // mapAnswer divides this by 10000, so the bid's price becomes 185.
    answer.set_price_micros(1'850'000);
    auto* c = answer.mutable_creative();
    c->set_ad_id("ad-000123456");
    c->set_title("限时优惠：新用户专享");
    c->set_description("下载即送会员七天，海量内容随心看");
    c->set_advertiser("Example Media Co.");
    c->mutable_icon()->set_url("https://cdn.example.com/ads/icon_128.png");
    for (int i = 0; i < 3; ++i) {
        auto* image = c->add_images();
        image->set_url("https://cdn.example.com/ads/creative_" + std::to_string(i) + "_1280x720.jpg");
        image->set_width(1280);
        image->set_height(720);
    }
    auto* interaction = c->mutable_interaction();
    interaction->set_interaction_type(3);
    interaction->set_landing_url("https://landing.example.com/promo?campaign=spring&src=sdk");
    interaction->set_deep_link_url("examplereader://promo/spring");
    interaction->set_call_to_action("立即下载");
    auto* app = interaction->mutable_app();
    app->set_name("Example Reader");
    app->set_bundle("com.example.reader");
    app->set_app_version("5.2.0");
    app->set_size(104'857'600);
    app->set_developer("Example Media Co.");
    app->set_privacy_policy("https://example.com/privacy");
    app->set_permission("https://example.com/permissions");
    app->mutable_icon()->set_url("https://cdn.example.com/ads/app_icon.png");
    // This asset repeats the creative's title. As that title is already filled, mapAnswer leaves
    // it alone and the asset changes nothing.
    auto* title = c->add_native_assets();
    title->set_id("title");
    title->set_type("title");
    title->set_text("限时优惠：新用户专享");
    auto* main = c->add_native_assets();
    main->set_id("main_image");
    main->set_type("image");
    // The same URL as the first of the three images above, so mapAnswer does not add it again. Its
    // 1280 by 720 is skipped along with it, since sizes are taken only from an asset that adds a
    // new image.
    main->mutable_image()->set_url("https://cdn.example.com/ads/creative_0_1280x720.jpg");
    main->mutable_image()->set_width(1280);
    main->mutable_image()->set_height(720);
    auto* icon = c->add_native_assets();
    // No type is set, so mapAnswer recognises this asset as an icon by the "icon" inside its id.
    // The creative already has an icon URL, and that one is kept.
    icon->set_id("app_icon");
    icon->mutable_image()->set_url("https://cdn.example.com/ads/app_icon.png");
    // Codes 16, 28, 29 and 30, which mapAnswer also looks up, are left out, so the bid lists for
    // them stay unset. Code 12 gets two URLs, the others one.
    for (int code : {12, 14, 15, 17, 21, 27}) {
        auto* tracking = c->add_tracking();
        tracking->set_event(code);
        tracking->add_urls("https://track.example.com/e?c=" + std::to_string(code) + "&ts=__TS__&bid=bid-31d9");
        if (code == 12) tracking->add_urls("https://third.example.net/imp?id=ad-000123456");
    }
    return answer.SerializeAsString();
}

// Serialized once and kept for the life of the program, so the spans from answerSpan stay valid
// and the timed loops read the same buffer.
const std::string& answerBytes() {
    static const std::string bytes = makeAnswer();
    return bytes;
}

// A view of the static string as bytes, without a copy.
std::span<const std::uint8_t> answerSpan() {
    return {reinterpret_cast<const std::uint8_t*>(answerBytes().data()), answerBytes().size()};
}

// Copies the strings in order. These copies count in the time of BM_ProtobufDecodeAdsResponse.
std::vector<std::string> strings(const google::protobuf::RepeatedPtrField<std::string>& field) {
    return {field.begin(), field.end()};
}

// The same AdResponse the SDK's decoder builds, from the libprotobuf message (the typical answer carries no
// HTML, VAST or measurement data, so those checks have nothing to do on either side).
AdResponse mapAnswer(const qorv2test::AdsResponse& answer, std::string_view placementId) {
    const auto& c = answer.creative();
    std::string iconURL = c.icon().url();
    std::vector<std::string> images;
    for (const auto& image : c.images()) {
        // Images without a URL are dropped, so they do not count as duplicates or reach the bid.
        if (!image.url().empty()) images.push_back(image.url());
    }
    std::string title = c.title();
    std::string description = c.description();
    std::int64_t width = c.width();
    std::int64_t height = c.height();
    for (const auto& asset : c.native_assets()) {
        // Ids and types are trimmed and lowercased first, so " Title " matches "title" in the
        // comparisons below.
        const std::string id = platform::text::lowercased(platform::text::trimmedView(asset.id()));
        const std::string type = platform::text::lowercased(platform::text::trimmedView(asset.type()));
        const std::string text = platform::text::trimmed(asset.text());
        const std::string url = platform::text::trimmed(asset.image().url());
        // The URL decides first: an asset with both a URL and text is treated as a picture and its
        // text is ignored.
        if (!url.empty()) {
            if (id.find("icon") != std::string::npos || type == "icon") {
                if (iconURL.empty()) iconURL = url;
            } else if (std::find(images.begin(), images.end(), url) == images.end()) {
                images.push_back(url);
                // Width and height are filled separately, each only while it is below 1. The
                // creative's own size wins, then the first newly added image that has one.
                if (width < 1) width = asset.image().width();
                if (height < 1) height = asset.image().height();
            }
        } else if (!text.empty()) {
            if ((type == "title" || id == "title") && title.empty()) {
                title = text;
            } else if (description.empty() &&
                       (type == "data" || id.find("description") != std::string::npos || id == "desc")) {
                description = text;
            }
        }
    }
    // An ordered map, so the events built from it below come out in ascending code order whatever
    // their order in the answer.
    std::map<std::int64_t, std::vector<std::string>> tracking;
    for (const auto& entry : c.tracking()) {
        // Codes below 1 and entries without URLs are skipped. When a code occurs twice, the later
        // entry replaces the earlier URLs instead of adding to them.
        if (entry.event() >= 1 && entry.urls_size() > 0) tracking[entry.event()] = strings(entry.urls());
    }
    // Returns nullopt for a code that is absent, which keeps it distinct from an empty list. It
    // returns a copy because the same URLs are needed again for the events.
    auto list = [&](std::int64_t code) -> std::optional<std::vector<std::string>> {
        auto found = tracking.find(code);
        if (found == tracking.end()) return std::nullopt;
        return found->second;
    };
    Bid bid;
    bid.id = c.ad_id();
    bid.adid = c.ad_id();
    bid.auctionId = answer.auction_id();
    bid.bidId = answer.bid_id();
    bid.impid = std::string(placementId);
    bid.us = std::string(placementId);
    // Integer division drops the remainder, so -9999 to -1 already give 0. Anything from -10000
    // down is set to 0 by the test, and the price is thus not negative.
    bid.price = answer.price_micros() <= -10000 ? 0 : answer.price_micros() / 10000;
    bid.title = title;
    bid.desc = description;
    bid.advertiser = c.advertiser();
    bid.icon = iconURL;
    const auto interactionType = c.interaction().interaction_type();
    // Type 3 stays 3, type 4 becomes 5 and everything else becomes 2. The sample answer has type
    // 3.
    bid.actionType = interactionType == 3 ? 3 : interactionType == 4 ? 5 : 2;
    bid.actionText = c.interaction().call_to_action();
    bid.images = images;
    bid.w = width;
    bid.h = height;
    // An absent value leaves the bid's field as it was, while a negative one becomes 0.
    if (c.has_skip_after_seconds()) bid.skipAfterSeconds = std::max<std::int64_t>(c.skip_after_seconds(), 0);
    bid.htmlMraid = c.html_mraid();
    if (c.interaction().has_app()) {
        const auto& a = c.interaction().app();
        RespApp app;
        app.name = a.name();
        app.bundle = a.bundle();
        app.appVersion = a.app_version();
        app.size = a.size();
        app.developer = a.developer();
        app.privacyPolicy = a.privacy_policy();
        app.permission = a.permission();
        app.icon = a.icon().url();
        bid.app = app;
    }
    bid.clickurl = c.interaction().landing_url();
    bid.deeplink = c.interaction().deep_link_url();
    // These lookups must come before the loop over tracking below, which moves the URLs out of the
    // map. In the sample, code 12 gives two URLs and code 16 gives nullopt.
    bid.showMurls = list(12);
    bid.clickMurls = list(14);
    bid.closeMurls = list(15);
    bid.videoSkipMurls = list(16);
    bid.videoStartMurls = list(17);
    bid.videoEndMurls = list(21);
    bid.deeplinkSucc = list(27);
    bid.deeplinkFail = list(28);
    bid.dstartMurls = list(29);
    bid.dendMurls = list(30);
    std::vector<TrackingEvent> events;
    // A code for which eventName has no name produces no event here, though a list above may still
    // hold its URLs.
    for (auto& [code, urls] : tracking) {
        if (auto name = QORSDKV2AdCodec::eventName(code))
            events.push_back(TrackingEvent{std::string(*name), std::move(urls)});
    }
    bid.tracking = std::move(events);
    std::vector<SeatBid> seats(1);
    // The seat's bid list is optional and must be given a value before anything can be pushed into
    // it.
    seats.front().bid.emplace();
    seats.front().bid->push_back(Bid::make(std::move(bid)));
    return AdResponse(answer.meta().request_id(), std::nullopt, std::move(seats), std::nullopt);
}

void BM_SdkEncodeAdsRequest(benchmark::State& state) {
    const RequestInputs& in = requestInputs();
    for (auto _ : state) {
        auto bytes =
            QORSDKV2AdCodec::encodeAdsRequestMessage(in.header, in.adRequest, in.load, in.configuration, in.policy);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SdkEncodeAdsRequest);

// Each pass covers filling a new message, the consent filter, the snapshot and the serializing, as
// well as freeing the message.
void BM_ProtobufEncodeAdsRequest(benchmark::State& state) {
    const RequestInputs& in = requestInputs();
    for (auto _ : state) {
        auto bytes = encodeWithProtobuf(in);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ProtobufEncodeAdsRequest);

void BM_SdkDecodeAdsResponse(benchmark::State& state) {
    for (auto _ : state) {
        auto response = QORSDKV2AdCodec::decodeAdsResponse(answerSpan(), "placement-native-01");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_SdkDecodeAdsResponse);

// Parsing alone, with no AdResponse built. The message is new in each pass, so its allocation and
// release are timed too.
void BM_ProtobufParseAdsResponse(benchmark::State& state) {
    for (auto _ : state) {
        qorv2test::AdsResponse answer;
        const bool ok = answer.ParseFromArray(answerBytes().data(), static_cast<int>(answerBytes().size()));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ProtobufParseAdsResponse);

// Parsing followed by mapAnswer, which ends in the same type as the SDK's decoder, so this is the
// like-for-like counterpart of BM_SdkDecodeAdsResponse.
void BM_ProtobufDecodeAdsResponse(benchmark::State& state) {
    for (auto _ : state) {
        qorv2test::AdsResponse answer;
        answer.ParseFromArray(answerBytes().data(), static_cast<int>(answerBytes().size()));
        auto response = mapAnswer(answer, "placement-native-01");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_ProtobufDecodeAdsResponse);

// Both sides must produce the same result, or the comparison means nothing.
bool sameWork() {
    const RequestInputs& in = requestInputs();
    const auto ours =
        QORSDKV2AdCodec::encodeAdsRequestMessage(in.header, in.adRequest, in.load, in.configuration, in.policy);
    const std::string theirs = encodeWithProtobuf(in);
    if (std::string(ours.begin(), ours.end()) != theirs) {
        std::fprintf(stderr, "request bytes differ from libprotobuf's\n");
        return false;
    }
    auto decoded = QORSDKV2AdCodec::decodeAdsResponse(answerSpan(), "placement-native-01");
    qorv2test::AdsResponse answer;
    // The order of the tests matters: decoded is checked before it is dereferenced, and the answer
    // is parsed before mapAnswer reads it.
    if (!decoded || !answer.ParseFromString(answerBytes()) || *decoded != mapAnswer(answer, "placement-native-01")) {
        std::fprintf(stderr, "decoded answers differ\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A mismatch ends the program with status 1 before any timing. The call also builds the shared
    // request records and answer bytes ahead of the benchmarks.
    if (!sameWork()) return 1;
    // The names must match the registered benchmarks exactly. They have no "/real_time" suffix
    // because these benchmarks are registered without UseRealTime. The SDK's decoder is paired
    // twice, once with parsing plus mapping and once with parsing alone.
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkEncodeAdsRequest", "BM_ProtobufEncodeAdsRequest"},
                                      {"BM_SdkDecodeAdsResponse", "BM_ProtobufDecodeAdsResponse"},
                                      {"BM_SdkDecodeAdsResponse", "BM_ProtobufParseAdsResponse"}});
}
