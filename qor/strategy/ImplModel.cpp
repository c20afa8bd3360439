/*
 * Settles an impression's fields for one ad type and converts them to the request record; the size
 * is fixed in initialize, so a later setType leaves the natives unchanged.
 */
#include "qor/strategy/ImplModel.h"

namespace qor {

ImplModel::Natives ImplModel::nativesFor(std::int64_t adType, std::int64_t w, std::int64_t h, std::int64_t iamount) {
    // Type 4 with 640, 100 and 3 gives 1080, 1920 and 3: the image count passes through.
    if (adType == 2 || adType == 4 || adType == 7) return Natives(1080, 1920, iamount);
    return Natives(w, h, iamount);
}

void ImplModel::initialize(IgnoredContext, std::int64_t adType, std::string tagid, std::int64_t w, std::int64_t h,
                           std::int64_t iamount) {
    id_.clear();
    type_ = adType;
    tagid_ = std::move(tagid);
    natives_ = nativesFor(adType, w, h, iamount);
}

ImpInfo ImplModel::toImpInfo() const {
    ImpInfo info{.id = id_, .type = type_, .tagid = tagid_, .dplink = dplink_, .sp = sp_};
    if (natives_) info.natives = NativeInfo{.w = natives_->w, .h = natives_->h, .iamount = natives_->iamount};
    return info;
}

}  // namespace qor
