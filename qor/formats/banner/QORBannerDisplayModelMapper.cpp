/*
 * Turns a bid into a complete banner model or rejects it with no partial result. Both map
 * overloads end in mapInto: the first wraps plain values as shared ones, the second supplies an
 * empty optional to fill. mapInto has the shared display mapper read the bid, applies the
 * rejection rules in turn, and only then assembles the banner. Nothing is kept between calls, so
 * the result depends on the arguments alone.
 */
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"

#include "qor/display/QORCreativeSafety.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/response/DisplayStyleImages.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor::QORBannerDisplayModelMapper {

std::optional<platform::URL> videoURL(const Bid& bid) {
    if (!bid.video || !bid.video->url) return std::nullopt;
    const std::string_view trimmed = platform::text::trimmedView(*bid.video->url);
    if (trimmed.empty()) return std::nullopt;
    auto url = platform::URL::parse(trimmed);
    if (!url || !url->scheme()) return std::nullopt;
    const std::string scheme = platform::text::lowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    return url;
}

std::string primaryImageURL(const QORAdDisplayModel& model, const Bid& bid) {
    // Candidates are views into the model or the bid, so each return copies its pick into a string
    // of its own.
    auto candidate = [](std::string_view text) { return platform::text::trimmedView(text); };
    if (auto main = candidate(model.nativeData.mainImageURL); !main.empty()) return std::string(main);
    if (bid.images) {
        for (const std::string& image : *bid.images) {
            if (auto trimmed = candidate(image); !trimmed.empty()) return std::string(trimmed);
        }
    }
    if (auto icon = candidate(model.nativeData.iconURL); !icon.empty()) return std::string(icon);
    if (bid.logo) {
        if (auto logo = candidate(*bid.logo); !logo.empty()) return std::string(logo);
    }
    return {};
}

std::vector<std::string> trackingURLs(const std::optional<std::vector<std::string>>& urls,
                                      const std::optional<std::vector<TrackingEvent>>& tracking,
                                      std::string_view event) {
    // The merge rule takes a list of event names; a banner event is a list of one.
    return mergedTrackingURLs(urls, tracking, {event});
}

std::optional<QORBannerDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                         const QORBannerAdLoadRequest& request,
                                         const QORBannerRefreshPolicy& refreshPolicy,
                                         const std::optional<QORAdLoadDecision>& strategyDecision) {
    return map(SharedValue<Bid>(bid), requestId, traceId, request, refreshPolicy,
               SharedOptional<QORAdLoadDecision>(strategyDecision));
}

std::optional<QORBannerDisplayModel> map(const SharedValue<Bid>& sharedBid, const std::string& requestId,
                                         const std::string& traceId, const QORBannerAdLoadRequest& request,
                                         const QORBannerRefreshPolicy& refreshPolicy,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    std::optional<QORBannerDisplayModel> model;
    mapInto(model, sharedBid, requestId, traceId, request, refreshPolicy, strategyDecision);
    return model;
}

bool mapInto(std::optional<QORBannerDisplayModel>& out, const SharedValue<Bid>& sharedBid, const std::string& requestId,
             const std::string& traceId, const QORBannerAdLoadRequest& request,
             const QORBannerRefreshPolicy& refreshPolicy, const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    QORAdDisplayModel model = QORDisplayModelMapper::map(sharedBid, strategyDecision);
    // The mapped id is tested, not the bid's raw one, which may carry padding.
    if (model.bidId.empty()) return false;
    // The null check must come first, as a missing decision has no style to read. Without a
    // decision, or with the default style, no set of images is demanded.
    if (model.strategyDecision && model.strategyDecision->displayStyle != QORSDKDisplayStyle::defaultStyle &&
        !selectImageURLs(model.strategyDecision->displayStyle, bid)) {
        return false;
    }
    std::string imageURL = primaryImageURL(model, bid);
    // The video URL and the HTML are checked only for a banner without a picture: both checks are pure.
    if (imageURL.empty() && !videoURL(bid) &&
        !isSafeCreativeHTML(bid.htmlMraid ? std::string_view(*bid.htmlMraid) : std::string_view())) {
        return false;
    }

    // Reads from the model by copying, so it has to be filled before the model is moved below.
    // Size, layout and close button come from the request, not from the bid.
    QORBannerAdData data{
        .bidId = model.bidId,
        .requestId = requestId,
        .traceId = traceId,
        .title = model.nativeData.title,
        .descriptionText = model.nativeData.descriptionText,
        .iconURL = model.nativeData.iconURL,
        .imageURL = imageURL,
        .backgroundImageURL = imageURL,
        .callToAction = model.nativeData.callToAction,
        .action = model.action,
        // The fresh model's group is the bid's, built by the same rule: copied, not merged again.
        .showTrackingURLs = model.tracking->showTrackingUrls,
        .clickTrackingURLs = model.tracking->clickTrackingUrls,
        .closeTrackingURLs = model.tracking->closeTrackingUrls,
        .bannerSize = request.bannerSize,
        .layoutMode = request.layoutMode,
        .showCloseButton = request.showCloseButton,
        .rawBid = sharedBid,
    };
    // The arguments follow the field order of QORBannerDisplayModel. This is the first write to
    // `out`, which is why a rejection leaves it alone. emplace destroys the old value before
    // building the new one, so the references passed in must not point into what `out` already
    // holds.
    out.emplace(std::move(data), std::move(model), refreshPolicy, request, sharedBid);
    return true;
}

}  // namespace qor::QORBannerDisplayModelMapper
