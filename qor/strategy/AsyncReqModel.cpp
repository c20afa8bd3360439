/*
 * Drives the per-part models to build one AdRequest: load refreshes the id, floor, app and
 * impression from a strategy, and toAdRequest then has each part convert itself. The parts are
 * dereferenced unchecked, so a pointer given to a setter must not be null by then.
 */
#include "qor/strategy/AsyncReqModel.h"

#include "qor/base/QORAdType.h"
#include "qor/base/QORConfiguration.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/StrategyModel.h"

namespace qor {

AsyncReqModel::AsyncReqModel(IgnoredContext) {}

void AsyncReqModel::getLocInfo(const LocationHelper* helper) { geo_->getLocInfo(helper); }

void AsyncReqModel::setPkgInstalled(std::string packages) { imp_->setSp(std::move(packages)); }

void AsyncReqModel::load(IgnoredContext, const StrategyModel& model, std::int64_t w, std::int64_t h,
                         std::int64_t iamount) {
    id_ = platform::Uuid::random().lowerString();
    bidfloor_ = model.getBidfloor();
    app_->initialize({}, model.getAppID(), std::nullopt);
    const std::int64_t type = apiAdType(model.getAdType());
    imp_->setId("");
    // Changed in place, so fields not set here, such as dplink, survive a load.
    imp_->setType(type);
    imp_->setTagid(model.getMediaSiteId());
    imp_->setNatives(ImplModel::nativesFor(type, w, h, iamount));
}

AdRequest AsyncReqModel::toAdRequest() const {
    AdRequest request;
    request.id = id_;
    request.version = version_;
    request.device = device_->toDeviceInfo();
    request.network = network_->toNetworkInfo();
    request.geo = geo_->toGeoInfo();
    request.app = app_->toAppInfo();
    request.imp = imp_->toImpInfo();
    // toImpInfo carries the list given to setPkgInstalled, so it is removed here.
    request.imp.sp.clear();
    if (bidfloor_ > 0) request.bidfloor = bidfloor_;
    request.user = user_->toUserInfo();
    return request;
}

}  // namespace qor
