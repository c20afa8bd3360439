// Feeds arbitrary answers to the ad response handling of the JSON route: the first byte picks the status class,
// the gzip label and the request's display style; the rest is the body. Checks that an accepted answer keeps
// the contract: it carries the request's style, a no-fill answer is reported as such, a filled one has seats,
// every bid fills a non-default style, and a decoded answer survives writing and reading back. Whatever the
// route makes of the bytes, decoding them as an answer reads its bids as they are parsed, and must answer as a
// decoding of the whole parsed tree does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/base/JsonCoder.h"
#include "qor/network/GzipCodec.h"
#include "qor/response/AdResponseHandling.h"
#include "qor/response/DisplayStyleImages.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    if (size == 0) return 0;

    const std::uint8_t control = data[0];
    qor::HTTPResponse response;
    response.statusCode = (control & 0x80) != 0 ? 500 : 200;
    response.data.assign(data + 1, data + size);
    if ((control & 0x01) != 0) response.headers.set("Content-Encoding", "gzip");
    // Half of the gzip-labelled inputs carry a real gzip body around the fuzzed bytes.
    if ((control & 0x03) == 0x03) {
        if (auto compressed = qor::GzipCodec::compress(response.data)) response.data = std::move(*compressed);
    }

    qor::AdLoadRequest request("m1", 1, "imp", "", 0, 0, 0, std::nullopt, 0, "", qor::QORAdRenderMode::sdkTemplate);
    const auto& styles = qor::allCases<qor::QORSDKDisplayStyle>();
    request.displayStyle = styles[((control >> 2) & 0x07) % styles.size()];

    qor::AdResponseHandling::Input input;
    input.request = &request;
    input.verbose = (control & 0x40) != 0;
    const auto result = qor::AdResponseHandling::handle(response, input);

    // Bids read while the text is parsed give what reading the whole tree first gives: the same answer, or the
    // same error text.
    const qor::platform::Bytes body(data + 1, data + size);
    const auto streamed = qor::AdResponse::decode(body);
    const auto whole = qor::JsonCoder::decodeTakingTexts<qor::AdResponse>(body);
    check(streamed.has_value() == whole.has_value());
    check(streamed ? *streamed == *whole : streamed.error() == whole.error());

    if (!result) return 0;

    check(response.statusCode == 200);
    check(result->resolvedDisplayStyle == request.displayStyle);
    check(result->isNoFill() || result->seatbid.has_value());
    if (request.displayStyle != qor::QORSDKDisplayStyle::defaultStyle && result->seatbid) {
        for (const auto& seat : *result->seatbid) {
            if (!seat.bid) continue;
            for (const auto& bid : *seat.bid) check(qor::selectImageURLs(request.displayStyle, bid).has_value());
        }
    }
    // Tolerant fields come back in range.
    if (result->seatbid) {
        for (const auto& seat : *result->seatbid) {
            if (!seat.bid) continue;
            for (const auto& bid : *seat.bid) {
                check(!bid.price || *bid.price > 0);
                check(!bid.skipAfterSeconds || *bid.skipAfterSeconds >= 0);
            }
        }
    }
    auto written = result->encode();
    check(written.has_value());
    auto reread = qor::AdResponse::decode(*written);
    check(reread.has_value());
    qor::AdResponse expected = *result;
    expected.resolvedDisplayStyle.reset();
    check(*reread == expected);
    return 0;
}
