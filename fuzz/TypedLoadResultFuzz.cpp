// Feeds arbitrary ad response bytes, through the decoder, to the result steps of the typed native, poster and video
// loads. Byte 0 steers: bits 0-1 the format; bit 2 a failed load instead of the answer, bit 3 that failure's code
// (request timeout or another), bits 4-5 whether it has its own request and trace ids; bit 6 a strategy decision
// with the answer. Checks the result's contract: a failure keeps its error and its ids (fresh ones where it has
// none) with no data or answer, timeout only for a request timeout; an answer gives the load's ids and the answer
// itself, noFill exactly for a no-fill answer, success exactly when the best bid maps (a poster's only with an
// image), its data taken from that bid, else invalidMaterial with an error of the load's operation and ids; the
// duration handed on; a video never carries a duration of 0 or below.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/api/QORTypedLoadResults.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/strategy/QORAdLoadDecision.h"

using qor::fuzz::check;

namespace {

constexpr double kDuration = 0.25;

// The rules every typed result shares; `mapped` says whether the best bid gives the format's data.
template <class Result, class Data>
void checkShared(const Result& result, const std::optional<Data>& data, const qor::Result<qor::AdResponse>& outcome,
                 const qor::QORRequestContext& context, bool mapped) {
    check(result.duration == kDuration);
    if (!outcome) {
        const qor::QORError& error = outcome.error();
        check(result.status == (error.code == qor::QORErrorCode::requestTimeout ? qor::QORAdLoadState::timeout
                                                                                : qor::QORAdLoadState::failed));
        check(result.error == error && !data && !result.response);
        check(result.requestId == error.context.requestId.value_or(result.requestId) && !result.requestId.empty());
        check(result.traceId == error.context.traceId.value_or(result.traceId) && !result.traceId.empty());
        return;
    }
    check(result.requestId == context.requestId && result.traceId == context.traceId);
    check(result.response == *outcome);
    if (outcome->isNoFill()) {
        check(result.status == qor::QORAdLoadState::noFill && !data && !result.error);
        return;
    }
    const qor::Bid* best = qor::QORSdkInternals::bestBid(*outcome);
    if (best != nullptr && mapped) {
        check(result.status == qor::QORAdLoadState::success && data && !result.error);
        check(data->bidId == qor::QORDisplayModelMapper::displayBidId(*best) || data->bidId.starts_with("generated:"));
        return;
    }
    check(result.status == qor::QORAdLoadState::invalidMaterial && !data && result.error);
    check(result.error->context.operation == context.operation);
    check(result.error->context.requestId == context.requestId && result.error->context.traceId == context.traceId);
}

bool knownOrAbsent(const std::optional<std::int64_t>& duration) { return !duration || *duration > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    (void)qor::fuzz::heldClock();
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const qor::platform::Bytes body(data + 1, data + size);

    qor::Result<qor::AdResponse> outcome = std::unexpected(qor::QORError(qor::QORErrorCode::unknown, {}));
    if ((control & 0x04) != 0) {
        qor::QORErrorContext errorContext;
        errorContext.module = qor::QORErrorModule::ad;
        errorContext.operation = "loadAd";
        if ((control & 0x10) != 0) errorContext.requestId = "req-error";
        if ((control & 0x20) != 0) errorContext.traceId = "trace-error";
        outcome = std::unexpected(qor::QORError(
            (control & 0x08) != 0 ? qor::QORErrorCode::requestTimeout : qor::QORErrorCode::networkUnavailable,
            errorContext));
    } else {
        auto decoded = qor::AdResponse::decode(body);
        if (!decoded) return 0;
        if ((control & 0x40) != 0) decoded->strategyDecision = qor::QORAdLoadDecision{};
        outcome = std::move(*decoded);
    }
    const qor::Bid* best = outcome ? qor::QORSdkInternals::bestBid(*outcome) : nullptr;

    switch (control & 0x03) {
        case 0: {
            const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadNativeAd", "trace-load", "req-load",
                                                 qor::platform::Date::now()};
            const auto result = qor::QORTypedLoadResults::native(outcome, {}, context, kDuration);
            checkShared(result, result.nativeData, outcome, context, true);
            if (result.nativeData && result.nativeData->videoAsset) {
                check(knownOrAbsent(result.nativeData->videoAsset->duration));
            }
            break;
        }
        case 1: {
            const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadPosterAd", "trace-load", "req-load",
                                                 qor::platform::Date::now()};
            const auto result = qor::QORTypedLoadResults::poster(outcome, {}, context, kDuration);
            checkShared(result, result.posterData, outcome, context, best && qor::QORSdkInternals::hasImageURL(*best));
            break;
        }
        default: {
            const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadVideoAd", "trace-load", "req-load",
                                                 qor::platform::Date::now()};
            const qor::QORSdk& sdk = qor::QORSdk::shared();
            const bool maps =
                best && qor::QORSdkInternals::mapVideoDisplayModel(sdk, *best, std::nullopt, outcome->strategyDecision)
                            .has_value();
            const auto result = qor::QORTypedLoadResults::video(sdk, outcome, {}, context, kDuration);
            checkShared(result, result.videoData, outcome, context, maps);
            if (result.videoData) check(knownOrAbsent(result.videoData->videoAsset.duration));
            break;
        }
    }
    return 0;
}
