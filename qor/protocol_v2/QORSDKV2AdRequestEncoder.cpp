/*
 * Builds the protobuf bytes of an SDK V2 ad request. encodeAdsRequest is the entry point: it takes
 * the current session from the shared runtime, settles the placement policy, has a header made
 * with the session's access token and hands the lot to encodeAdsRequestMessage. That function
 * writes the envelope first and then the placement, device, network and privacy messages as fields
 * 3 to 6. Small helpers turn request and policy values into the timeout, floor, image count and
 * style flag of the placement message. A session must already be stored in the runtime, because
 * without one the result is an error.
 */
#include <algorithm>
#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/network/AdRequest.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2InitPrivacySnapshot.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"

namespace qor::QORSDKV2AdCodec {

namespace {

// Copies the request and trace ids from the context, so that the failure can be matched to the
// load that caused it even though nothing was sent.
QORError sessionNotReady(const QORRequestContext& context) {
    QORErrorContext errorContext;
    errorContext.module = QORErrorModule::ad;
    errorContext.operation = "sdkV2AdEncode";
    errorContext.requestId = context.requestId;
    errorContext.traceId = context.traceId;
    return QORError(QORErrorCode::configurationMissing, std::move(errorContext), std::string("配置缺失"),
                    std::string("SDK V2 session is not ready"), QORErrorDomain::sdk, QORErrorLevel::error,
                    QORErrorStage::request);
}

// Looks at the load request alone. Whether the policy names a style at all is checked separately
// in requestsSDKDisplayStyle.
bool mayRequestSDKDisplayStyle(const AdLoadRequest& request) {
    return request.allowsSDKDisplayStyle && (request.adType == 1 || request.adType == 3) &&
           request.renderMode != QORAdRenderMode::appNative;
}

}  // namespace

std::int64_t requestTimeoutMilliseconds(const QORSDKV2ResolvedPlacementPolicy& policy,
                                        const QORConfiguration& configuration) {
    // The configured limit, in seconds, applies unless the placement brings a positive limit of
    // its own.
    double seconds = configuration.requestTimeout;
    if (policy.placement.requestTimeoutMilliseconds > 0) {
        // The lower bound of 0.1 s holds for the placement limit only: 50 ms becomes 0.05 s, is
        // raised to 0.1 s and goes out as 100. A configured limit goes to the conversion
        // unchanged.
        seconds = std::max(static_cast<double>(policy.placement.requestTimeoutMilliseconds) / 1000.0, 0.1);
    }
    return QORSDKV2Clock::millisecondsFromSeconds(seconds);
}

std::int64_t bidFloorMicros(const AdLoadRequest& loadRequest) {
    // A missing, zero or negative floor gives 0, which the writer leaves out as a default value.
    if (!loadRequest.bidfloor || *loadRequest.bidfloor < 1) return 0;
    // One fen is 10000 millionths of a yuan, so a floor of 25 becomes 250000. The multiplication
    // saturates because a very large floor would otherwise overflow the signed 64-bit result.
    return QORSDKV2Clock::saturatingMultiply(*loadRequest.bidfloor, 10000);
}

std::optional<std::int64_t> requestedImageCount(const AdLoadRequest& loadRequest,
                                                const QORSDKV2ResolvedPlacementPolicy& policy) {
    // A style that fixes its own number of images wins over both the video flag and the count the
    // caller asked for.
    if (auto count = imageCount(policy.displayStyle)) return *count;
    if (policy.isVideo || loadRequest.imageCount < 1) return std::nullopt;
    // Callers may ask for more, but at most 3 images are requested: 5 is sent as 3, and 2 stays 2.
    return std::min<std::int64_t>(loadRequest.imageCount, 3);
}

bool requestsSDKDisplayStyle(const AdLoadRequest& loadRequest, const QORSDKV2ResolvedPlacementPolicy& policy) {
    return mayRequestSDKDisplayStyle(loadRequest) && policy.displayStyle != QORSDKDisplayStyle::defaultStyle;
}

void writePlacementMessage(QORProtoWireWriter& writer, const AdLoadRequest& loadRequest,
                           const QORConfiguration& configuration, const QORSDKV2ResolvedPlacementPolicy& policy) {
    // The ad type is mapped once here because the flag in field 9 needs a banner as well as render
    // mode 3 or 4. Render mode 4 on another ad type leaves the flag false.
    const bool banner = qorAdTypeFromApiAdType(loadRequest.adType) == QORAdType::banner;
    writer.appendStringField(1, loadRequest.mediaSiteId);
    writer.appendInt64Field(2, policy.adFormat);
    writer.appendInt64Field(3, policy.templateStyle);
    writer.appendInt64Field(4, policy.renderMode);
    writer.appendInt64Field(5, loadRequest.width);
    writer.appendInt64Field(6, loadRequest.height);
    writer.appendInt64Field(7, 1);
    writer.appendBoolField(8, policy.isVideo);
    writer.appendBoolField(9, banner && (policy.renderMode == 3 || policy.renderMode == 4));
    writer.appendBoolField(10, loadRequest.dplink == 1);
    writer.appendStringField(11, policy.mimeType);
    writer.appendInt64Field(12, 7);
    writer.appendInt64Field(13, requestTimeoutMilliseconds(policy, configuration));
    writer.appendInt64Field(14, bidFloorMicros(loadRequest));
    writer.appendStringField(15, "CNY");
    if (auto count = requestedImageCount(loadRequest, policy)) {
        // Written whenever it is computed; a zero value is still a default and leaves nothing.
        writer.appendInt64Field(16, *count);
    }
    writer.appendBoolField(17, requestsSDKDisplayStyle(loadRequest, policy));
}

// Gives the placement message on its own, without envelope or session, using the same writer
// function as the full request so that both produce the same fields.
platform::Bytes encodePlacementMessage(const AdLoadRequest& loadRequest, const QORConfiguration& configuration,
                                       const QORSDKV2ResolvedPlacementPolicy& policy) {
    QORProtoWireWriter writer(96);
    writePlacementMessage(writer, loadRequest, configuration, policy);
    return writer.take();
}

// Brand, manufacturer and model come from media, which the caller must already have filtered by
// consent; nothing is filtered here. The other values are taken straight from the device, apart
// from the fixed system name.
void writeDeviceMessage(QORProtoWireWriter& writer, const DeviceInfo& device, const QORMediaRequestData& media) {
    writer.appendStringField(1, media.brand);
    writer.appendStringField(2, media.manufacturer);
    writer.appendStringField(3, media.model);
    writer.appendStringField(4, "iOS");
    writer.appendStringField(5, device.osv);
    writer.appendInt64Field(6, device.screenWidth);
    writer.appendInt64Field(7, device.screenHeight);
    writer.appendDoubleField(8, device.screenDensity);
    writer.appendInt64Field(9, device.ppi);
    writer.appendInt64Field(12, device.screenOrientation);
}

void writeNetworkMessage(QORProtoWireWriter& writer, const NetworkInfo& network, const QORMediaRequestData& media) {
    // Sent as text, so connection type 0 still appears as "0". As an integer field it would be a
    // default and vanish.
    writer.appendStringField(3, std::to_string(network.connectionType));
    writer.appendStringField(5, media.userAgent);
}

platform::Bytes encodeDeviceMessage(const AdRequest& adRequest, const QORConfiguration& configuration) {
    QORProtoWireWriter writer(96);
    writeDeviceMessage(writer, adRequest.device,
                       configuration.mediaRequestData.filteredByConsent(configuration.consent));
    return writer.take();
}

platform::Bytes encodeAdsRequestMessage(const QORSDKV2Envelope::HeaderFields& header, const AdRequest& adRequest,
                                        const AdLoadRequest& loadRequest, const QORConfiguration& configuration,
                                        const QORSDKV2ResolvedPlacementPolicy& policy) {
    // Filtered once and shared by the device and network messages, so both follow the same
    // consent.
    const QORMediaRequestData media = configuration.mediaRequestData.filteredByConsent(configuration.consent);
    const QORSDKV2InitPrivacySnapshot privacy = QORSDKV2InitPrivacySnapshot::make(configuration);
    QORProtoWireWriter writer(512);
    QORSDKV2Envelope::writeEnvelope(writer, header, configuration);
    writer.appendMessageField(
        3, [&](QORProtoWireWriter& w) { writePlacementMessage(w, loadRequest, configuration, policy); });
    writer.appendMessageField(4, [&](QORProtoWireWriter& w) { writeDeviceMessage(w, adRequest.device, media); });
    writer.appendMessageField(5, [&](QORProtoWireWriter& w) { writeNetworkMessage(w, adRequest.network, media); });
    writer.appendMessageField(6, [&](QORProtoWireWriter& w) { privacy.write(w); });
    return writer.take();
}

Result<platform::Bytes> encodeAdsRequest(const AdRequest& adRequest, const AdLoadRequest& loadRequest,
                                         const QORConfiguration& configuration, const QORRequestContext& requestContext,
                                         const std::optional<QORSDKV2ResolvedPlacementPolicy>& policy) {
    // Checked before the policy, so a missing session is reported even when the placement could
    // not be resolved either.
    const auto session = QORSDKV2Runtime::shared().currentSession();
    if (!session) return std::unexpected(sessionNotReady(requestContext));
    std::optional<QORSDKV2ResolvedPlacementPolicy> resolved = policy;
    // A policy given by the caller is used as it is. Otherwise it is resolved from the load
    // request, and a failure there is returned unchanged.
    if (!resolved) {
        auto fresh = resolvePlacementPolicy(loadRequest);
        if (!fresh) return std::unexpected(fresh.error());
        resolved = std::move(*fresh);
    }
    // The token serves twice, as a header value and as the bytes of the signing key. Both the
    // reference and the span below view the session's string without copying it, so session must
    // stay in scope until the header is built.
    const std::string& token = session->accessToken;
    const auto header = QORSDKV2Envelope::makeHeaderFields(
        QORSDKV2Envelope::kKindAds, configuration, requestContext, token,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    return encodeAdsRequestMessage(header, adRequest, loadRequest, configuration, *resolved);
}

}  // namespace qor::QORSDKV2AdCodec
