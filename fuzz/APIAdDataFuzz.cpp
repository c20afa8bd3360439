// Feeds JSON made from arbitrary bytes to the API ad-data reader: the bid it reads with and without a supplier,
// and the loaded ad of every format built from it. A top-level value that is no object is read as the "video"
// entry; the last input byte may also put a video record into the map the way a host hands one in. Checks that
// nothing stops the program and that the readers keep their promises: no empty list, no blank or untrimmed URL,
// a bid id always, and a loaded ad only of the format asked for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/base/EnumNames.h"
#include "qor/base/QORAdType.h"
#include "qor/bidding/APIAdDataReader.h"
#include "qor/compat/QORAPILoadedAdBuilder.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonObject;
using qor::platform::JsonValue;

void checkURLs(const std::optional<std::vector<std::string>>& urls) {
    if (!urls) return;
    check(!urls->empty());
    for (const std::string& url : *urls) {
        check(!url.empty());
        check(qor::platform::text::trimmed(url) == url);
    }
}

void checkBid(const qor::Bid& bid) {
    check(bid.id.has_value() && !bid.id->empty());
    checkURLs(bid.images);
    checkURLs(bid.showMurls);
    checkURLs(bid.clickMurls);
    checkURLs(bid.closeMurls);
    checkURLs(bid.videoStartMurls);
    checkURLs(bid.deeplinkSucc);
    checkURLs(bid.winUrls);
    checkURLs(bid.lossUrls);
    if (bid.tracking) {
        check(!bid.tracking->empty());
        for (const auto& event : *bid.tracking) {
            check(!event.event.empty());
            checkURLs(event.urls);
        }
    }
    if (bid.video) check(bid.video->url.has_value() && !qor::platform::text::isBlank(*bid.video->url));
}

void readAll(const JsonObject& adData, const std::shared_ptr<qor::SdkSupplier>& supplier) {
    const qor::APIAdDataReader reader;
    const std::vector<std::string> images = reader.extractImages(adData);
    checkURLs(images.empty() ? std::nullopt : std::optional(images));
    const qor::Bid bid = reader.buildBid(adData, supplier);
    checkBid(bid);
    for (qor::QORAdType type : qor::allCases<qor::QORAdType>()) {
        const auto ad = qor::QORAPILoadedAdBuilder::buildLoadedAd(bid, adData, supplier, type);
        if (type == qor::QORAdType::draw || type == qor::QORAdType::custom) check(!ad);
        if (type == qor::QORAdType::native || type == qor::QORAdType::poster) check(ad.has_value());
        if (ad) check(ad->adType() == type);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = JsonValue::parse(qor::platform::Bytes(data, data + size));
    if (!parsed) return 0;
    JsonObject adData;
    if (const JsonObject* object = parsed->ifObject()) {
        adData = *object;
    } else {
        adData.set("video", std::move(*parsed));
    }
    readAll(adData, nullptr);

    auto supplier = std::make_shared<qor::SdkSupplier>();
    supplier->setMediaSiteId(" ");
    supplier->setAdSpotId("spot-fuzz");
    supplier->setBiddingPrice(size % 3 == 0 ? 0 : 150);
    supplier->setAdvJsonData(adData);
    readAll(adData, supplier);

    if (size > 0 && data[size - 1] % 2 == 0) {
        // A record handed in by the host under "video", with or without a usable URL.
        qor::VideoAsset video;
        if (data[size - 1] % 4 == 0) video.url = "https://v.example/fuzz.mp4";
        video.w = static_cast<std::int64_t>(size);
        adData.set("video", qor::platform::JsonOpaque(std::make_shared<qor::VideoAsset>(video)));
        readAll(adData, supplier);
    }
    return 0;
}
