/*
 * Instantiates the shared container template for the rewarded view and finish reason, where the
 * view's header is included.
 */
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"

#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/views/QORAdContainerViewControllerBody.h"

namespace qor {

template class QORAdContainerViewController<QORRewardedVideoAdView, QORRewardedVideoFinishReason>;

}  // namespace qor
