/*
 * Passes each rewarded-video event on to the one listener currently set. Every forwarding method
 * asks listener() afresh, so a replaced or destroyed listener takes effect from the next event on.
 */
#include "qor/compat/RewardVideoUtils.h"

namespace qor {

RewardVideoUtils& RewardVideoUtils::shared() {
    // Built on the first call; the language makes that safe when several threads arrive together.
    static RewardVideoUtils instance;
    return instance;
}

void RewardVideoUtils::setRewardVideoListener(const std::shared_ptr<RewardVideoListener>& listener) {
    listener_.set(listener);
}

QORError RewardVideoUtils::defaultFailure() {
    return QORError(QORErrorCode::noFill, QORErrorContext{QORErrorModule::sdk, "rewardVideo"}, "无可用广告",
                    "Unknown error occurred", QORErrorDomain::request, QORErrorLevel::warning, QORErrorStage::request);
}

void RewardVideoUtils::adSucceed() {
    // The shared_ptr in target keeps the listener alive until its callback returns, even if its
    // owner lets go meanwhile.
    if (auto target = listener()) target->onAdSucceed();
}

void RewardVideoUtils::adExposure() {
    if (auto target = listener()) target->onAdExposure();
}

void RewardVideoUtils::adClicked(const std::optional<ActResultRequest>& request) {
    if (auto target = listener()) target->onAdClicked(request);
}

void RewardVideoUtils::adClose() {
    if (auto target = listener()) target->onAdClose();
}

void RewardVideoUtils::adFailed(const std::optional<QORError>& error) {
    // The fallback is built only when a listener is there and no error was given.
    if (auto target = listener()) target->onAdFailed(error ? *error : defaultFailure());
}

void RewardVideoUtils::videoCached() {
    if (auto target = listener()) target->onVideoCached();
}

void RewardVideoUtils::videoComplete() {
    if (auto target = listener()) target->onVideoComplete();
}

void RewardVideoUtils::videoSkip() {
    if (auto target = listener()) target->onVideoSkip();
}

void RewardVideoUtils::adReward() {
    if (auto target = listener()) target->onAdReward();
}

}  // namespace qor
