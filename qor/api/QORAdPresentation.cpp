/*
 * Wraps the place an ad is shown in as one of two variant alternatives, and implements a handle
 * whose detach and destroy run the blocks it was given, skipping empty ones.
 */
#include "qor/api/QORAdPresentation.h"

namespace qor {

QORAdPresentationContext::QORAdPresentationContext(Value value) : value_(std::move(value)) {}

QORAdPresentationContext QORAdPresentationContext::viewController(
    std::shared_ptr<platform::ui::ViewController> controller) {
    return QORAdPresentationContext(ViewController{std::move(controller)});
}

QORAdPresentationContext QORAdPresentationContext::view(std::shared_ptr<platform::ui::View> view) {
    return QORAdPresentationContext(View{std::move(view)});
}

QORAdPresentationHandle::QORAdPresentationHandle(Block detachBlock, Block destroyBlock,
                                                 std::vector<std::shared_ptr<void>> retainedObjects)
    : detachBlock_(std::move(detachBlock)),
      destroyBlock_(std::move(destroyBlock)),
      retainedObjects_(std::move(retainedObjects)) {}

void QORAdPresentationHandle::detach() {
    if (detachBlock_) detachBlock_();
}

void QORAdPresentationHandle::destroy() {
    // Runs while the retained objects are still held; releasing them first could end what the
    // block reaches weakly.
    if (destroyBlock_) destroyBlock_();
    retainedObjects_.clear();
}

}  // namespace qor
