/*
 * Builds the display model of a bid and derives from it the display style and the context that
 * reports carry. One constructor takes a finished tracking group; the other delegates to it with
 * an empty group and then fills in three lists. The style and the report context both depend on
 * whether a placement decision is present, and each has a fallback for when it is not.
 */
#include "qor/display/QORAdDisplayModel.h"

#include <utility>

#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

bool QORAdDisplayModel::operator==(const QORAdDisplayModel&) const = default;

// The parameters carry the members' names: inside each pair of parentheses the name means the
// parameter, which is moved from and not used again.
QORAdDisplayModel::QORAdDisplayModel(std::string bidId, std::string impId, std::string adId, QORNativeAdData nativeData,
                                     QORActionModel action, std::optional<QORVideoAssetModel> videoAsset,
                                     SharedValue<QORTrackingURLGroup> tracking, SharedValue<Bid> rawBid,
                                     SharedOptional<QORAdLoadDecision> strategyDecision)
    : bidId(std::move(bidId)),
      impId(std::move(impId)),
      adId(std::move(adId)),
      nativeData(std::move(nativeData)),
      action(std::move(action)),
      videoAsset(std::move(videoAsset)),
      tracking(std::move(tracking)),
      rawBid(std::move(rawBid)),
      strategyDecision(std::move(strategyDecision)) {}

QORAdDisplayModel::QORAdDisplayModel(std::string bidId, std::string impId, std::string adId, QORNativeAdData nativeData,
                                     QORActionModel action, std::optional<QORVideoAssetModel> videoAsset,
                                     std::vector<std::string> showTrackingURLs,
                                     std::vector<std::string> clickTrackingURLs,
                                     std::vector<std::string> closeTrackingURLs, SharedValue<Bid> rawBid,
                                     SharedOptional<QORAdLoadDecision> strategyDecision)
    : QORAdDisplayModel(std::move(bidId), std::move(impId), std::move(adId), std::move(nativeData), std::move(action),
                        std::move(videoAsset), QORTrackingURLGroup{}, std::move(rawBid), std::move(strategyDecision)) {
    // No parameter is called tracking here, so this is the member that the delegated constructor
    // has just set. Only the model's own group is filled; nativeData.tracking keeps whatever the
    // caller put into it.
    QORTrackingURLGroup& group = tracking.mutate();
    group.showTrackingUrls = std::move(showTrackingURLs);
    group.clickTrackingUrls = std::move(clickTrackingURLs);
    group.closeTrackingUrls = std::move(closeTrackingURLs);
}

QORSDKDisplayStyle QORAdDisplayModel::displayStyle() const {
    return strategyDecision ? strategyDecision->displayStyle : QORSDKDisplayStyle::defaultStyle;
}

QORAdReportContext QORAdDisplayModel::reportContext(std::optional<QORAdType> adType) const {
    // The choice depends on whether the raw id is present, not on its content: a raw id of " b1 "
    // is reported with its spaces even when the model's is "b1".
    const std::string& reportedBidId = rawBid->id ? *rawBid->id : bidId;
    const std::string& reportedImpId = rawBid->impid ? *rawBid->impid : impId;
    // Used only without a decision. With one, the decision's type counts even if the model has a
    // video; in both cases a type passed by the caller comes first.
    const QORAdType fallbackType = videoAsset ? QORAdType::video : QORAdType::native;
    if (strategyDecision) {
        return QORAdReportContext(strategyDecision->requestContext, strategyDecision->mediaSiteId,
                                  adType.value_or(strategyDecision->adType), reportedBidId, reportedImpId,
                                  strategyDecision.toOptional());
    }
    QORRequestContext requestContext{.module = QORErrorModule::report,
                                     .operation = "displayReport",
                                     .traceId = reportedBidId,
                                     .requestId = reportedImpId,
                                     .startTime = platform::Date::now()};
    // The media site is the model's own impId, while the reported impression id prefers the raw
    // bid's, so the two can differ. The start time is taken anew at each call, so a caller that
    // needs one request context for several reports must keep the result.
    return QORAdReportContext(std::move(requestContext), impId, adType.value_or(fallbackType), reportedBidId,
                              reportedImpId);
}

}  // namespace qor
