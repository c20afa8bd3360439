#include "qor/compat/FullVideoUtils.h"

namespace qor {

FullVideoUtils& FullVideoUtils::shared() {
    static FullVideoUtils instance;
    return instance;
}

void FullVideoUtils::setFullScreenVideoListener(const std::shared_ptr<FullScreenVideoListener>& listener) {
    listener_.set(listener);
}

QORError FullVideoUtils::defaultFailure() {
    return QORError(QORErrorCode::noFill, QORErrorContext{QORErrorModule::sdk, "fullVideo"}, "无可用广告",
                    "Unknown error occurred", QORErrorDomain::request, QORErrorLevel::warning, QORErrorStage::request);
}

void FullVideoUtils::adExposure() {
    if (auto target = listener()) target->onAdExposure();
}

void FullVideoUtils::adClicked(const std::optional<ActResultRequest>& request) {
    if (auto target = listener()) target->onAdClicked(request);
}

void FullVideoUtils::adClose() {
    if (auto target = listener()) target->onAdClose();
}

void FullVideoUtils::adFailed(const std::optional<QORError>& error) {
    if (auto target = listener()) target->onAdFailed(error ? *error : defaultFailure());
}

void FullVideoUtils::videoCached() {
    if (auto target = listener()) target->onVideoCached();
}

void FullVideoUtils::videoComplete() {
    if (auto target = listener()) target->onVideoComplete();
}

void FullVideoUtils::videoSkip() {
    if (auto target = listener()) target->onVideoSkipped();
}

}  // namespace qor
