// Feeds arbitrary bytes to the second-generation ads answer decoder. It must never crash; an answer is either a
// no-fill (no seat bids) or exactly one seat bid with one bid for the placement, whose HTML creative passed the
// safety check; refusals are the codec's own errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/display/QORCreativeSafety.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/response/AdResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = qor::QORSDKV2AdCodec::decodeAdsResponse(std::span<const std::uint8_t>(data, size), "p1");
    if (!decoded) {
        if (const auto* error = std::get_if<qor::QORError>(&decoded.error())) {
            if (error->code != qor::QORErrorCode::invalidResponseFormat) std::abort();
            if (error->context.operation != "sdkV2AdDecode") std::abort();
        } else if (std::holds_alternative<qor::NetworkError>(decoded.error())) {
            std::abort();
        }
        return 0;
    }
    if (!decoded->seatbid) std::abort();
    if (decoded->nbr) {
        if (!decoded->seatbid->empty()) std::abort();
        if (*decoded->nbr != 0 && *decoded->nbr != 1210) std::abort();
        return 0;
    }
    if (decoded->seatbid->size() != 1 || !decoded->seatbid->front().bid || decoded->seatbid->front().bid->size() != 1) {
        std::abort();
    }
    const qor::Bid& bid = decoded->seatbid->front().bid->front();
    if (bid.impid != "p1" || bid.us != "p1") std::abort();
    if (!bid.price || *bid.price < 0) std::abort();
    if (bid.htmlMraid && !bid.htmlMraid->empty() && !qor::isSafeCreativeHTML(*bid.htmlMraid)) std::abort();
    if (bid.skipAfterSeconds && *bid.skipAfterSeconds < 0) std::abort();
    return 0;
}
