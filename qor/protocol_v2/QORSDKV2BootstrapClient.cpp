/*
 * Opens sessions with an init exchange followed by a config exchange, and refreshes the
 * configuration alone while a session is usable. Bootstrap passes the new session straight to the
 * config exchange and hands session and snapshot to the runtime together, so a failure on the way
 * leaves the runtime as it was. Refresh takes its session from the runtime and falls back on
 * bootstrap when there is none. Both carry the generation they started under to the final store,
 * whose refusal becomes the stale-generation error. Requests of either kind pass through send,
 * which turns bad statuses and empty bodies into protocol errors.
 */
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"

#include <algorithm>
#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/network/RequestBuilder.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/QORSDKV2Transport.h"
#include "qor/reporting/QOROpenMeasurement.h"

namespace qor {

namespace {

// These names end up as the operation of an error and tell where it arose: a config answer refused
// during bootstrap reads "sdkV2Config", the same refusal during a refresh "sdkV2ConfigRefresh".
constexpr std::string_view kInitOperation = "sdkV2Init";
constexpr std::string_view kConfigOperation = "sdkV2Config";
constexpr std::string_view kBootstrapOperation = "sdkV2Bootstrap";
constexpr std::string_view kRefreshOperation = "sdkV2ConfigRefresh";

const char* flag(bool value) { return value ? "1" : "0"; }

// A session whose token is set and that has more than the runtime's margin left; written so that hostile
// expiry times cannot overflow.
bool sessionAcceptable(const QORSDKV2Session& session) {
    if (session.accessToken.empty()) return false;
    const std::int64_t now = QORSDKV2Clock::nowMilliseconds();
    // The comparison is strict, so a session with exactly the margin left is refused. With a clock
    // at 1000 and a margin of 300, an expiry of 1300 fails and 1301 passes.
    return session.expiresAtMilliseconds >
           QORSDKV2Clock::saturatingAdd(now, QORSDKV2Runtime::kSessionMarginMilliseconds);
}

// Decodes the nested meta and replaces `into` as a whole, so if the field occurs twice the later
// one wins without being merged. A nested decode error is passed out and leaves `into` unchanged.
QORProtoWireStatus readMeta(QORProtoWireReader& r, QORSDKV2ResponseMeta& into) {
    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
        auto meta = QORSDKV2ResponseMeta::decode(inner);
        if (!meta) return std::unexpected(meta.error());
        into = std::move(*meta);
        return {};
    });
}

// The config exchange over `session`: encode, send, decode and accept. The snapshot on success.
std::expected<QORSDKV2ConfigSnapshot, QORSDKV2Error> exchangeConfig(const QORSDKV2BootstrapClient& client,
                                                                    const QORConfiguration& configuration,
                                                                    const QORSDKV2Session& session,
                                                                    const QORRequestContext& context,
                                                                    std::string_view operation) {
    const platform::Bytes body = encodeConfigRequest(configuration, session.accessToken, context);
    auto answer =
        client.send(body, configuration.sdkV2BaseURL, QORSDKV2Envelope::kConfigPath, configuration.requestTimeout);
    if (!answer) return std::unexpected(answer.error());
    auto response = decodeConfigResponse(*answer);
    if (!response) return std::unexpected(response.error());
    // An answer that decodes can still be a refusal, so this check has to come before the snapshot
    // is handed out. The operation is the caller's, which keeps bootstrap and refresh failures
    // apart.
    if (auto refused = acceptanceError(*response, std::string(operation))) return std::unexpected(*refused);
    return std::move(response->snapshot);
}

}  // namespace

double QORSDKV2BootstrapClient::clampedTimeout(double timeout) { return QORSDKV2Transport::clampedTimeout(timeout); }

std::expected<platform::Bytes, QORSDKV2Error> QORSDKV2BootstrapClient::send(const platform::Bytes& body,
                                                                            std::string_view baseURL,
                                                                            std::string_view path,
                                                                            double timeout) const {
    auto url = RequestBuilder::makeURL(baseURL, path);
    if (!url) return std::unexpected(url.error());
    auto response = QORSDKV2Transport::post(*httpClient_, *url, body, timeout);
    if (!response) return std::unexpected(response.error());
    // An empty body counts as a failure whatever the status, so a 200 without content is reported
    // as "HTTP 200". Decoding it instead could yield a response made of defaults, since absent
    // fields raise no error.
    if (response->statusCode < 200 || response->statusCode > 299 || response->data.empty()) {
        return std::unexpected(makeProtocolError(std::string(path), "HTTP " + std::to_string(response->statusCode)));
    }
    return std::move(response->data);
}

std::vector<std::int64_t> QORSDKV2BootstrapClient::capabilityCodes() {
    std::vector<std::int64_t> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Asked anew on each call, so two init requests of one process can announce different lists.
    if (QOROpenMeasurementRegistry::shared().isAvailable()) codes.push_back(13);
    return codes;
}

// Builds part of the signed text, so the order of the items, the separators and the "1"/"0" form
// of the flags all count: a change to one of them changes the signature. For system version "17.0"
// and capabilities 1, 2 and 13 the line begins "INIT2|0.4.0-beta|2.0|IOS|17.0|1,2,13|".
std::string QORSDKV2BootstrapClient::initPayloadLine(const QORSDKV2InitPrivacySnapshot& privacy,
                                                     std::string_view osVersion,
                                                     const std::vector<std::int64_t>& capabilities) {
    // Joins the codes with commas in the order given, without sorting. An empty list leaves
    // nothing between its two bars.
    std::string codes;
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
        if (i > 0) codes += ",";
        codes += std::to_string(capabilities[i]);
    }
    std::string line = "INIT2|";
    line.append(QORSDKV2Envelope::kSDKVersion).append("|");
    line.append(QORSDKV2Envelope::kProtocolVersion).append("|IOS|");
    line.append(osVersion).append("|");
    line.append(codes).append("|");
    line.append(flag(privacy.limitAdTracking)).append("|");
    line.append(flag(privacy.personalizedAdsAllowed)).append("|");
    line.append(flag(privacy.advertisingIdCollectionAllowed)).append("|");
    line.append(flag(privacy.consentWithdrawn)).append("|");
    line.append(flag(privacy.noticeAcknowledged)).append("|");
    line.append(flag(privacy.adDeliveryAllowed)).append("|");
    line.append(flag(privacy.thirdPartyProvisionAllowed)).append("|");
    line.append(flag(privacy.minorUser)).append("|");
    line.append(privacy.policyVersion).append("|");
    line.append(privacy.consentVersion).append("|");
    // The last item, so no bar follows it.
    line.append(std::to_string(privacy.consentUpdatedAtMilliseconds));
    return line;
}

platform::Bytes QORSDKV2BootstrapClient::encodeInitRequest(const QORConfiguration& configuration,
                                                           const QORRequestContext& context) {
    return encodeInitRequest(configuration, context, QORSDKV2InitDeviceSnapshot::current(), capabilityCodes());
}

// Takes the device and the capabilities as arguments, so the result does not depend on reading the
// device or the measurement registry during the call. The privacy values are derived from the
// configuration here.
platform::Bytes QORSDKV2BootstrapClient::encodeInitRequest(const QORConfiguration& configuration,
                                                           const QORRequestContext& context,
                                                           const QORSDKV2InitDeviceSnapshot& device,
                                                           const std::vector<std::int64_t>& capabilities) {
    const auto privacy = QORSDKV2InitPrivacySnapshot::make(configuration);
    const platform::Bytes key = platform::Digest::sha256(std::string_view(configuration.authToken));
    // The line is made from the same privacy, device and capability values that are written to the
    // body below. Reading them a second time for the body could give other values than the signed
    // ones.
    const auto header = QORSDKV2Envelope::makeHeaderFields(QORSDKV2Envelope::kKindInit, configuration, context, {}, key,
                                                           initPayloadLine(privacy, device.osVersion, capabilities));
    QORProtoWireWriter writer(512);
    QORSDKV2Envelope::writeEnvelope(writer, header, configuration);
    writer.appendMessageField(3, [&](QORProtoWireWriter& inner) { privacy.write(inner); });
    // Each code becomes a field 4 entry of its own, in the same order as in the signed line.
    for (std::int64_t code : capabilities) writer.appendInt64Field(4, code);
    writer.appendMessageField(5, [&](QORProtoWireWriter& inner) { device.write(inner); });
    return writer.take();
}

// Reads the fields in whatever order they arrive, straight into the response. A missing field
// keeps its default, so a successful decode does not mean that there is a token; bootstrap checks
// that afterwards.
QORProtoWireResult<QORSDKV2InitResponse> QORSDKV2BootstrapClient::decodeInitResponse(
    std::span<const std::uint8_t> bytes) {
    QORSDKV2InitResponse response;
    // References into response, so the reads below fill the returned object in place.
    QORSDKV2Session& session = response.session;
    QORSDKV2InitBootstrap& boot = session.bootstrap;
    auto status =
        decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            switch (tag.fieldNumber) {
                case 1: return readMeta(r, response.meta);
                case 2: return r.readString(session.accessToken);
                case 3: return r.readInt64(session.expiresAtMilliseconds);
                case 4: return r.readString(boot.minimumSDKVersion);
                case 5: return r.readString(boot.latestSDKVersion);
                case 6: return r.readString(session.configVersion);
                case 7: return r.readInt64(boot.serverTimeMilliseconds);
                case 8: return r.readInt64(boot.policyTTLSeconds);
                case 9:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        auto summary = QORSDKV2PlacementSummary::decode(inner);
                        if (!summary) return std::unexpected(summary.error());
                        // Field 9 repeats: each occurrence adds one summary, in the order
                        // received. One that fails to decode fails the whole answer.
                        boot.placementSummaries.push_back(std::move(*summary));
                        return {};
                    });
                case 10: return r.readString(boot.eventEndpoint);
                case 11: return r.readInt64(boot.requestTimeoutMilliseconds);
                case 12: return r.readInt64(boot.eventReportTimeoutMilliseconds);
                case 13: return r.readInt64(boot.maxRetryCount);
                case 14: return r.readInt64(boot.retryBaseDelayMilliseconds);
                case 15: return r.readString(boot.logLevel);
                case 16: return r.readFlag(boot.testModeAllowed);
                // Needs the wire type because protobuf allows repeated integers to arrive either
                // packed or one by one.
                case 17: return r.appendRepeatedVarint(tag.wireType, boot.acceptedCapabilities);
                // Unknown fields are skipped, so an answer with additional fields still decodes.
                default: return r.skipField(tag.wireType);
            }
        });
    if (!status) return std::unexpected(status.error());
    auto& codes = boot.acceptedCapabilities;
    // Sorting has to precede unique, which only drops equal neighbours. For example 3, 0, 1, 3, -2
    // becomes 3, 1, 3, then 1, 3, 3 and finally 1, 3.
    std::erase_if(codes, [](std::int64_t code) { return code <= 0; });
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return response;
}

// Built as a QORError, so the ad route's mapping, which wraps only other kinds of failure, leaves
// its code and operation as they are.
QORError QORSDKV2BootstrapClient::staleGenerationError(std::string operation) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = std::move(operation);
    return QORError(QORErrorCode::requestCancelled, std::move(context), std::string("请求已取消"),
                    std::string("stale SDK V2 runtime generation"), QORErrorDomain::request, QORErrorLevel::error,
                    QORErrorStage::request);
}

std::expected<void, QORSDKV2Error> QORSDKV2BootstrapClient::bootstrap(
    const QORConfiguration& configuration, std::optional<std::uint64_t> expectedGeneration) const {
    QORSDKV2Runtime& runtime = QORSDKV2Runtime::shared();
    // Fixed before anything is sent. Read only at the store, it would already include a reset that
    // happened during the exchanges, and a session opened before that reset would be accepted.
    const std::uint64_t generation = expectedGeneration ? *expectedGeneration : runtime.currentGeneration();

    const QORRequestContext initContext = QORRequestContext::make(QORErrorModule::sdk, std::string(kInitOperation));
    auto initAnswer = send(encodeInitRequest(configuration, initContext), configuration.sdkV2BaseURL,
                           QORSDKV2Envelope::kInitPath, configuration.requestTimeout);
    if (!initAnswer) return std::unexpected(initAnswer.error());
    auto init = decodeInitResponse(*initAnswer);
    if (!init) return std::unexpected(init.error());
    // A refusal by the service and an unusable session end in the same error. Its text is the
    // service's message in both cases, so with error code 0 and a token too close to expiry it may
    // say nothing of the cause.
    if (init->meta.errorCode != 0 || !sessionAcceptable(init->session)) {
        return std::unexpected(makeProtocolError(std::string(kInitOperation), init->meta.message));
    }

    const QORRequestContext configContext = initContext.childRequest(std::string(kConfigOperation));
    // Uses the session from the answer, as the runtime does not hold it yet.
    auto snapshot = exchangeConfig(*this, configuration, init->session, configContext, kConfigOperation);
    if (!snapshot) return std::unexpected(snapshot.error());

    // Session and snapshot are moved out here, so neither may be used after this call, whether it
    // succeeds or not.
    if (!runtime.store(std::move(init->session), std::move(*snapshot), generation, false)) {
        return std::unexpected(staleGenerationError(std::string(kBootstrapOperation)));
    }
    return {};
}

std::expected<void, QORSDKV2Error> QORSDKV2BootstrapClient::refreshConfig(const QORConfiguration& configuration,
                                                                          std::uint64_t generation) const {
    QORSDKV2Runtime& runtime = QORSDKV2Runtime::shared();
    // Spares a pointless request when the generation is already outdated. It does not replace the
    // check at the store, because a reset can still happen while the exchange runs.
    if (generation != runtime.currentGeneration()) {
        return std::unexpected(staleGenerationError(std::string(kRefreshOperation)));
    }
    auto session = runtime.currentSession();
    // Passes on the caller's generation instead of letting bootstrap read a new one, so a reset
    // since the check above is still noticed. A stale result on this path carries the operation
    // "sdkV2Bootstrap".
    if (!session) return bootstrap(configuration, generation);

    const QORRequestContext context = QORRequestContext::make(QORErrorModule::sdk, std::string(kRefreshOperation));
    auto snapshot = exchangeConfig(*this, configuration, *session, context, kRefreshOperation);
    if (!snapshot) return std::unexpected(snapshot.error());
    // The store takes session and snapshot as a pair, so the session just used goes back with the
    // new snapshot. If the runtime was reset meanwhile, the refusal keeps the old session from
    // returning.
    if (!runtime.store(std::move(*session), std::move(*snapshot), generation, false)) {
        return std::unexpected(staleGenerationError(std::string(kRefreshOperation)));
    }
    return {};
}

}  // namespace qor
