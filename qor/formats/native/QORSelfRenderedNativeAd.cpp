#include "qor/formats/native/QORSelfRenderedNativeAd.h"

#include <utility>

namespace qor {

QORSelfRenderedNativeAd::QORSelfRenderedNativeAd(QORAdDisplayModel displayModel)
    : displayModel_(std::move(displayModel)),
      requestContext_(QORRequestContext::make(QORErrorModule::ad, "selfRenderedNative")) {}

}  // namespace qor
