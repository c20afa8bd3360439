// Arbitrary ad response bytes become banners the way a banner's content view reads them: the content kind, the
// carousel list, the compliance line and its byte sizes; the first 17 bytes are a banner size (two doubles, so
// NaN, infinities and negatives come up) and a compliance flag for the layout metrics. Checks that every metric
// is finite, that the carousel keeps only trimmed usable URLs in order, that the compliance line has no empty
// part, and that the content kind follows the bid (no kind needs media the bid lacks).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/display/QORCreativeSafety.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/network/RespApp.h"
#include "qor/platform/text/Text.h"
#include "qor/response/AdResponse.h"

using qor::fuzz::check;

namespace {

double readDouble(const std::uint8_t* data) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void checkMetrics(double width, double height, bool strip) {
    const auto m = qor::QORBannerContentView::LayoutMetrics::make(width, height, strip);
    for (const double v :
         {m.mediaWidth, m.mediaHeight, m.mediaLeading, m.textGap, m.titleTop, m.titleToDesc, m.descBottom, m.ctaWidth,
          m.ctaHeight, m.ctaTrailing, m.complianceHeight, m.titleFontSize, m.descFontSize}) {
        check(std::isfinite(v));
    }
    check(m.mediaHeight > 0 && m.mediaWidth > 0 && m.ctaWidth > 0);
    check(m.titleLines == 1 || m.titleLines == 2);
    check(strip ? (m.complianceHeight >= 18 && m.complianceHeight <= 24) : m.complianceHeight == 0);
}

void checkByteSize(std::int64_t bytes) {
    const std::string text = qor::QORBannerContentView::formatByteSize(bytes);
    check(!text.empty());
    if (bytes < 1024) {
        check(text == std::to_string(bytes) + "B");
    } else {
        check(text.ends_with(bytes < 1024 * 1024 ? "KB" : "MB"));
    }
}

void checkBid(const qor::Bid& bid) {
    const std::vector<std::string> urls = qor::QORBannerContentView::carouselImageURLs(bid);
    for (const std::string& url : urls) {
        check(!url.empty() && url == qor::platform::text::trimmed(url));
        check(!qor::platform::text::equalsIgnoringCase(url, "null"));
    }
    check(urls.size() <= (bid.images ? bid.images->size() : 0));

    const auto text = qor::QORBannerContentView::complianceSummaryText(bid.app);
    // The line joins the app's own texts with " | ": a text that carries bars of its own shows them as given.
    bool ownBars = false;
    if (bid.app) {
        for (const auto* part : {&bid.app->name, &bid.app->developer, &bid.app->appVersion, &bid.app->permission,
                                 &bid.app->privacyPolicy}) {
            ownBars = ownBars || (*part && (*part)->find('|') != std::string::npos);
        }
    }
    if (text) {
        check(!text->empty());
        if (!ownBars) {
            check(!text->starts_with(" | ") && !text->ends_with(" | ") && text->find(" |  | ") == std::string::npos);
        }
    }
    if (!bid.app) check(!text);
    if (bid.app && bid.app->size) checkByteSize(*bid.app->size);

    const qor::QORBannerAdLoadRequest request{"ms",
                                              "tag",
                                              qor::QORBannerSize::banner320x50,
                                              qor::QORBannerLayoutMode::aspectFill,
                                              1,
                                              std::nullopt,
                                              0,
                                              5,
                                              true,
                                              std::nullopt};
    const auto model =
        qor::QORBannerDisplayModelMapper::map(bid, "r", "t", request, qor::QORBannerRefreshPolicy(), std::nullopt);
    if (!model) return;
    switch (qor::QORBannerContentView::contentKind(*model)) {
        case qor::QORBannerContentKind::styled:
            check(false);  // no strategy decision here
            break;
        case qor::QORBannerContentKind::html: check(qor::isSafeCreativeHTML(bid.htmlMraid.value_or(""))); break;
        case qor::QORBannerContentKind::video:
            check(qor::QORBannerDisplayModelMapper::videoURL(bid).has_value());
            break;
        case qor::QORBannerContentKind::carousel: check(urls.size() >= 2); break;
        case qor::QORBannerContentKind::singleImage: check(urls.size() < 2); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    if (size < 17) return 0;
    const double width = readDouble(data);
    const double height = readDouble(data + 8);
    checkMetrics(width, height, (data[16] & 1) != 0);
    std::int64_t bytes = 0;
    std::memcpy(&bytes, data, sizeof bytes);
    checkByteSize(bytes);

    const qor::platform::Bytes body(data + 17, data + size);
    const auto decoded = qor::AdResponse::decode(body);
    if (!decoded || !decoded->seatbid) return 0;
    for (const auto& seat : *decoded->seatbid) {
        if (!seat.bid) continue;
        for (const qor::Bid& bid : *seat.bid) checkBid(bid);
    }
    return 0;
}
