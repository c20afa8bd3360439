/*
 * Turns one supplier's loosely typed ad data into a loaded ad and reports its life to a listener.
 * A load takes a snapshot of its inputs, checks the material, builds a bid and from it the ad, and
 * ends in handleSucceed or handleFailed, which record the outcome and notify. A show loads first
 * if no ad is held, then sends its events and the exposure. Paths that notify read or change the
 * fields and pin the listener in one locked scope, and make the call after leaving it.
 */
#include "qor/compat/QORAPIAdAdapter.h"

#include <utility>

#include "qor/compat/QORAPILoadedAdBuilder.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

void QORAPIAdAdapterEventListener::adapterDidLoad(QORAPIAdAdapter&, const QORLoadedAd&) {}
void QORAPIAdAdapterEventListener::adapterDidFail(QORAPIAdAdapter&, const QORError&) {}
void QORAPIAdAdapterEventListener::adapterDidReceiveEvent(QORAPIAdAdapter&, const QORAdEvent&) {}

QORAPIAdAdapter::QORAPIAdAdapter(platform::JsonValue activity, platform::JsonValue setting, QORAdType adType,
                                 QORAPIAdapterMaterialRequirement materialRequirement)
    : activity_(std::move(activity)),
      setting_(std::move(setting)),
      adType_(adType),
      materialRequirement_(materialRequirement) {}

// Callers hold mutex_, because setAdEventListener may replace listener_ on another thread. The
// returned pointer keeps the listener alive for the call made after unlocking; it is null when
// none is set or it has been released.
std::shared_ptr<QORAPIAdAdapterEventListener> QORAPIAdAdapter::listenerLocked() const { return listener_.lock(); }

// Unlike setAdData this resets nothing: a loaded ad stays, and the new supplier counts from the
// next load.
void QORAPIAdAdapter::setSdkSupplier(std::shared_ptr<SdkSupplier> supplier) {
    std::lock_guard lock(mutex_);
    sdkSupplier_ = std::move(supplier);
}

std::shared_ptr<SdkSupplier> QORAPIAdAdapter::getSdkSupplier() {
    std::lock_guard lock(mutex_);
    return sdkSupplier_;
}

void QORAPIAdAdapter::setAdData(std::optional<platform::JsonObject> data) {
    std::lock_guard lock(mutex_);
    adData_ = std::move(data);
    loadedAd_.reset();
    lastError_.reset();
    // This also lifts the destroyed state, so an adapter given new data after destroy loads
    // without being refused first.
    state_ = QORAPIAdapterState::idle;
    exposureEmitted_ = false;
}

std::optional<platform::JsonObject> QORAPIAdAdapter::getAdData() { return loadInputs().adData; }

void QORAPIAdAdapter::setAdEventListener(std::weak_ptr<QORAPIAdAdapterEventListener> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

QORAPIAdapterState QORAPIAdAdapter::getState() {
    std::lock_guard lock(mutex_);
    return state_;
}

bool QORAPIAdAdapter::isReady() {
    std::lock_guard lock(mutex_);
    // Both conditions are needed: while showing, the ad is still held but the state has moved on.
    return state_ == QORAPIAdapterState::loaded && loadedAd_.has_value();
}

std::optional<QORLoadedAd> QORAPIAdAdapter::getLoadedAd() {
    std::lock_guard lock(mutex_);
    return loadedAd_;
}

std::optional<QORError> QORAPIAdAdapter::getLastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<QORLoadedAd> QORAPIAdAdapter::loadAd() { return doLoadAD(); }

bool QORAPIAdAdapter::showAd() { return doShowAD(); }

void QORAPIAdAdapter::destroy() { doDestroy(); }

QORAPIAdAdapter::LoadInputs QORAPIAdAdapter::loadInputs() {
    std::lock_guard lock(mutex_);
    LoadInputs inputs{state_, sdkSupplier_, adData_};
    // The fallback fills only the snapshot and leaves adData_ unset, so each load asks the
    // supplier anew. Data that is set but empty still counts as set and hides the supplier's. The
    // supplier is asked with mutex_ held, so getAdvJsonData must not call back into this adapter.
    if (!inputs.adData && sdkSupplier_) inputs.adData = sdkSupplier_->getAdvJsonData();
    return inputs;
}

std::optional<QORLoadedAd> QORAPIAdAdapter::doLoadAD() {
    const LoadInputs inputs = loadInputs();
    if (inputs.state == QORAPIAdapterState::destroyed) {
        // handleFailed moves the state from destroyed to failed, which is why a second load gets
        // past this check.
        handleFailed(makeAdapterError(QORErrorCode::lifecycleReleased, "adapter destroyed"));
        return std::nullopt;
    }
    if (!inputs.adData || inputs.adData->empty()) {
        handleFailed(makeAdapterError(QORErrorCode::invalidResponseFormat, "api adapter ad data is empty"));
        return std::nullopt;
    }
    const platform::JsonObject& adData = *inputs.adData;
    const bool hasImage = !extractImages(adData).empty();
    const bool hasVideo = extractVideo(adData).has_value();
    bool matches = false;
    // Extra material does no harm: an ad with both an image and a video satisfies imageOnly as
    // well as videoOnly.
    switch (materialRequirement_) {
        case QORAPIAdapterMaterialRequirement::imageOnly: matches = hasImage; break;
        case QORAPIAdapterMaterialRequirement::videoOnly: matches = hasVideo; break;
        case QORAPIAdapterMaterialRequirement::imageOrVideo: matches = hasImage || hasVideo; break;
    }
    if (!matches) {
        handleFailed(
            makeAdapterError(QORErrorCode::invalidResponseFormat,
                             "api adapter material does not match " + std::string(toString(materialRequirement_))));
        return std::nullopt;
    }
    const Bid bid = buildBid(adData, inputs.supplier);
    std::optional<QORLoadedAd> ad = buildLoadedAd(bid, adData, inputs.supplier, adType_);
    if (!ad) {
        handleFailed(makeAdapterError(QORErrorCode::invalidResponseFormat,
                                      "api adapter failed to build " + std::string(toString(adType_)) + " model"));
        return std::nullopt;
    }
    // The listener runs inside this call and may show or destroy the adapter, so the state need
    // not be loaded when the caller receives the ad.
    handleSucceed(ad);
    return ad;
}

bool QORAPIAdAdapter::doShowAD() {
    std::optional<QORLoadedAd> ad = getLoadedAd();
    if (!ad) {
        ad = doLoadAD();
        if (!ad) return false;
    }
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::unique_lock lock(mutex_);
        // The lock was free since the ad was fetched, and a load callback or another thread may
        // have destroyed the adapter meanwhile, so the state is checked again.
        if (state_ == QORAPIAdapterState::destroyed) {
            // handleFailed locks mutex_ itself and std::mutex is not recursive, so keeping the
            // lock here would deadlock.
            lock.unlock();
            handleFailed(makeAdapterError(QORErrorCode::lifecycleReleased, "adapter destroyed"));
            return false;
        }
        state_ = QORAPIAdapterState::showing;
        listener = listenerLocked();
    }
    if (listener) {
        listener->adapterDidReceiveEvent(*this, QORAdEvent::plain(QORAdEvent::Kind::shown));
        if (ad->hasVideoMaterial())
            listener->adapterDidReceiveEvent(*this, QORAdEvent::plain(QORAdEvent::Kind::videoCached));
    }
    // handleExposure looks at the state again, so a listener that destroyed the adapter on hearing
    // shown gets no exposed event.
    handleExposure();
    return true;
}

void QORAPIAdAdapter::doDestroy() {
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::lock_guard lock(mutex_);
        state_ = QORAPIAdapterState::destroyed;
        loadedAd_.reset();
        adData_.reset();
        exposureEmitted_ = false;
        // Pinned before listener_ is reset, or nobody would be left to hear destroyed. The
        // supplier is kept, and its data can serve a later load.
        listener = listenerLocked();
        listener_.reset();
    }
    if (listener) listener->adapterDidReceiveEvent(*this, QORAdEvent::plain(QORAdEvent::Kind::destroyed));
}

void QORAPIAdAdapter::handleSucceed(std::optional<QORLoadedAd> ad) {
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::unique_lock lock(mutex_);
        if (!ad) ad = loadedAd_;
        if (!ad) {
            lock.unlock();
            handleFailed(
                makeAdapterError(QORErrorCode::invalidResponseFormat, "api adapter success without loaded ad"));
            return;
        }
        // The destroyed state is not checked, so an ad reported from outside brings a destroyed
        // adapter back to loaded.
        loadedAd_ = ad;
        state_ = QORAPIAdapterState::loaded;
        lastError_.reset();
        // Cleared on each success, so even the same ad reported again can be exposed once more.
        exposureEmitted_ = false;
        listener = listenerLocked();
    }
    // The local copy is passed on, since loadedAd_ may be changed by others once the lock is
    // released.
    if (listener) listener->adapterDidLoad(*this, *ad);
}

void QORAPIAdAdapter::handleFailed(const QORError& error) {
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::lock_guard lock(mutex_);
        lastError_ = error;
        loadedAd_.reset();
        state_ = QORAPIAdapterState::failed;
        listener = listenerLocked();
    }
    if (listener) listener->adapterDidFail(*this, error);
}

void QORAPIAdAdapter::handleFailed(const std::string&, const std::string& message) {
    handleFailed(makeAdapterError(QORErrorCode::invalidResponseFormat, message));
}

void QORAPIAdAdapter::handleExposure() {
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::lock_guard lock(mutex_);
        // The mark is tested and set under one lock, so when several threads report an exposure at
        // once, one gets through.
        if (state_ == QORAPIAdapterState::destroyed || !loadedAd_ || exposureEmitted_) return;
        exposureEmitted_ = true;
        listener = listenerLocked();
    }
    if (listener) listener->adapterDidReceiveEvent(*this, QORAdEvent::plain(QORAdEvent::Kind::exposed));
}

void QORAPIAdAdapter::handleClick(std::optional<platform::ui::Point> point) { emitEvent(QORAdEvent::clicked(point)); }

void QORAPIAdAdapter::handleClose() { emitEvent(QORAdEvent::plain(QORAdEvent::Kind::closed)); }

void QORAPIAdAdapter::handleCached() { emitEvent(QORAdEvent::plain(QORAdEvent::Kind::videoCached)); }

void QORAPIAdAdapter::handleVideoStarted() { emitEvent(QORAdEvent::plain(QORAdEvent::Kind::videoStarted)); }

void QORAPIAdAdapter::handleVideoComplete() {
    // The two events are sent separately, so a listener that destroys the adapter on the first
    // does not get the second.
    emitEvent(QORAdEvent::plain(QORAdEvent::Kind::videoCompleted));
    emitEvent(QORAdEvent::finished("videoCompleted"));
}

void QORAPIAdAdapter::handleVideoSkipped() {
    emitEvent(QORAdEvent::plain(QORAdEvent::Kind::videoSkipped));
    emitEvent(QORAdEvent::plain(QORAdEvent::Kind::skipped));
}

void QORAPIAdAdapter::handleReward(std::optional<QORRewardedInfo> info) {
    if (!info) {
        std::optional<std::string> bidId;
        {
            std::lock_guard lock(mutex_);
            // Only the id is copied under the lock; the event goes out later, when emitEvent takes
            // the lock itself.
            if (loadedAd_) bidId = loadedAd_->bidId();
        }
        info = QORRewardedInfo{.rewardId = bidId ? std::move(*bidId) : platform::Uuid::random().lowerString(),
                               .rewardName = "reward",
                               .rewardAmount = 1,
                               .rewardMetadata = std::nullopt};
    }
    emitEvent(QORAdEvent::rewardEarned(std::move(*info)));
}

void QORAPIAdAdapter::emitEvent(const QORAdEvent& event) {
    std::shared_ptr<QORAPIAdAdapterEventListener> listener;
    {
        std::lock_guard lock(mutex_);
        // Other states let events through, idle and failed included. The state is not changed
        // here, so an ad reported as closed is still held.
        if (state_ == QORAPIAdapterState::destroyed) return;
        listener = listenerLocked();
    }
    if (listener) listener->adapterDidReceiveEvent(*this, event);
}

std::optional<QORLoadedAd> QORAPIAdAdapter::buildLoadedAd(const Bid& bid, const platform::JsonObject& adData,
                                                          const std::shared_ptr<SdkSupplier>& supplier,
                                                          QORAdType adType) const {
    return QORAPILoadedAdBuilder::buildLoadedAd(bid, adData, supplier, adType);
}

QORError QORAPIAdAdapter::makeAdapterError(QORErrorCode code, const std::string& message) const {
    const bool released = code == QORErrorCode::lifecycleReleased;
    return QORError(code, QORErrorContext{.module = QORErrorModule::ad, .operation = "androidAPIAdapter"}, message,
                    message, QORErrorDomain::render, released ? QORErrorLevel::warning : QORErrorLevel::error,
                    released ? QORErrorStage::lifecycle : QORErrorStage::render);
}

}  // namespace qor
