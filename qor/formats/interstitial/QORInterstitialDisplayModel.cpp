#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"

#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"

namespace qor {

QORInterstitialDisplayModel::QORInterstitialDisplayModel(const QORInterstitialAdData& interstitialData,
                                                         SharedValue<QORAdDisplayModel> displayModel,
                                                         const std::optional<QORVideoAdData>& videoData,
                                                         SharedValue<Bid> rawBid)
    : interstitialData(interstitialData),
      displayModel(std::move(displayModel)),
      videoData(videoData),
      rawBid(std::move(rawBid)) {}

QORInterstitialDisplayModel::QORInterstitialDisplayModel(QORInterstitialAdData&& interstitialData,
                                                         SharedValue<QORAdDisplayModel> displayModel,
                                                         std::optional<QORVideoAdData>&& videoData,
                                                         SharedValue<Bid> rawBid)
    : interstitialData(std::move(interstitialData)),
      displayModel(std::move(displayModel)),
      videoData(std::move(videoData)),
      rawBid(std::move(rawBid)) {}

QORInterstitialAdData::QORInterstitialAdData(
    std::string bidId, std::string requestId, std::string traceId, std::string title, std::string descriptionText,
    std::string iconURL, std::string imageURL, std::string backgroundImageURL, std::string callToAction,
    QORActionModel action, std::vector<std::string> showTrackingURLs, std::vector<std::string> clickTrackingURLs,
    std::vector<std::string> closeTrackingURLs, double showTimeout, SharedValue<Bid> rawBid)
    : bidId(std::move(bidId)),
      requestId(std::move(requestId)),
      traceId(std::move(traceId)),
      title(std::move(title)),
      descriptionText(std::move(descriptionText)),
      iconURL(std::move(iconURL)),
      imageURL(std::move(imageURL)),
      backgroundImageURL(std::move(backgroundImageURL)),
      callToAction(std::move(callToAction)),
      action(std::move(action)),
      showTrackingURLs(std::move(showTrackingURLs)),
      clickTrackingURLs(std::move(clickTrackingURLs)),
      closeTrackingURLs(std::move(closeTrackingURLs)),
      showTimeout(interstitialShowTimeoutAtLeastOne(showTimeout)),
      rawBid(std::move(rawBid)) {}

}  // namespace qor
