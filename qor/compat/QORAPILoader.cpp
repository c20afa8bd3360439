/*
 * Turns settings collected through setters into one ad spot per load and reports how that load
 * ended. loadAd() copies the settings under the lock, builds a spot from the copy and hands it to
 * the load handler; the handler's completion leads to deliver(), which tells the listener first
 * and the completion after it. Settings that make no spot go to deliver() directly. The mutex
 * guards the fields only: no listener, completion or load handler is called while it is held, so
 * those may call back into the loader.
 */
#include "qor/compat/QORAPILoader.h"

#include <array>

#include "qor/api/QORAdLoadContext.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

// Both local failures and makeResultError() build their errors here, so each carries the operation
// "apiLoader" and the ids of the result it belongs to. The message becomes the error's
// debugDescription.
QORError loaderError(QORErrorCode code, std::string requestId, std::string traceId, std::string message) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "apiLoader";
    context.requestId = std::move(requestId);
    context.traceId = std::move(traceId);
    return QORError(code, std::move(context), std::nullopt, std::move(message));
}

}  // namespace

std::string_view QORAPILoader::rawValue(AdType type) { return toString(type); }

std::optional<QORAPILoader::AdType> QORAPILoader::adTypeFromRawValue(std::string_view raw) {
    return fromString<AdType>(raw);
}

// Reads the format from the enum's table row. The names differ in one row: rewardVideo gives
// QORAdType::rewardedVideo.
QORAdType QORAPILoader::qorAdType(AdType type) { return enumRow(type).adType; }

std::shared_ptr<QORAPILoader> QORAPILoader::make(LoadHandler loadHandler, std::any activity) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership matters:
    // loadAd() uses weak_from_this(), which stays empty for an object no shared_ptr owns, and the
    // listener would then never hear of a finished load.
    return std::shared_ptr<QORAPILoader>(new QORAPILoader(std::move(loadHandler), std::move(activity)));
}

std::shared_ptr<QORAPILoader> QORAPILoader::make(QORSdk& sdk) { return make(std::any(), sdk); }

std::shared_ptr<QORAPILoader> QORAPILoader::make(std::any activity, QORSdk& sdk) {
    return make(makeSdkLoadHandler(sdk), std::move(activity));
}

// The SDK object must already be owned by a shared_ptr, or shared_from_this() throws
// std::bad_weak_ptr. The returned handler keeps the SDK object alive for as long as the handler or
// a copy of it exists.
QORAPILoader::LoadHandler QORAPILoader::makeSdkLoadHandler(QORSdk& sdk) {
    // No delegate box of its own to fill: the loader tells its listener from the completion.
    return [held = sdk.shared_from_this()](std::shared_ptr<QORAdSpot> spot, Completion completion) {
        // The inner callback captures the spot as well, because completeAdSpotLoad() needs it when
        // the result arrives, after this call may have returned.
        held->loadAdObject(spot->makeLoadContext(),
                           [spot, completion = std::move(completion)](const QORUnifiedLoadResult& result) {
                               QORSdkInternals::completeAdSpotLoad(*spot, completion, result);
                           });
    };
}

QORAPILoader::QORAPILoader(LoadHandler loadHandler, std::any activity)
    : loadHandler_(std::move(loadHandler)), activity_(std::move(activity)) {}

void QORAPILoader::setAdType(AdType type) {
    std::lock_guard lock(lock_);
    adType_ = type;
}
void QORAPILoader::setMediaSiteId(std::string mediaSiteId) {
    std::lock_guard lock(lock_);
    mediaSiteId_ = std::move(mediaSiteId);
}
void QORAPILoader::setTagId(std::string tagId) {
    std::lock_guard lock(lock_);
    tagId_ = std::move(tagId);
}
// Both sides change under one lock, so a snapshot cannot pair a new width with an old height.
void QORAPILoader::setImageAcceptedSize(std::int64_t width, std::int64_t height) {
    std::lock_guard lock(lock_);
    width_ = width;
    height_ = height;
}
// The field is optional, so a floor of 0 stays distinct from no floor at all.
void QORAPILoader::setBidfloor(std::int64_t bidfloor) {
    std::lock_guard lock(lock_);
    bidfloor_ = bidfloor;
}
void QORAPILoader::setAdCount(std::int64_t count) {
    std::lock_guard lock(lock_);
    adCount_ = count;
}
void QORAPILoader::setImgCount(std::int64_t count) {
    std::lock_guard lock(lock_);
    imageCount_ = count;
}
void QORAPILoader::setDplink(std::int64_t dplink) {
    std::lock_guard lock(lock_);
    dplink_ = dplink;
}
void QORAPILoader::setAutoPlay(bool autoPlay) {
    std::lock_guard lock(lock_);
    autoPlay_ = autoPlay;
}
// Only a weak reference is kept: the host must hold the listener itself, and passing null removes
// the current one.
void QORAPILoader::setAdEventListener(const std::shared_ptr<QORAPILoaderEventListener>& listener) {
    std::lock_guard lock(lock_);
    adEventListener_ = listener;
}

std::optional<QORAPILoader::AdType> QORAPILoader::getAdType() const {
    std::lock_guard lock(lock_);
    return adType_;
}

std::string QORAPILoader::getMediaSiteId() const {
    std::lock_guard lock(lock_);
    return mediaSiteId_;
}

// Copies all settings in one locked step, so a load never mixes values from before and after a
// setter call on another thread. The listener comes out null if it was never set or has been
// released.
QORAPILoader::Snapshot QORAPILoader::snapshot() const {
    std::lock_guard lock(lock_);
    return Snapshot{.adType = adType_,
                    .mediaSiteId = mediaSiteId_,
                    .tagId = tagId_,
                    .width = width_,
                    .height = height_,
                    .bidfloor = bidfloor_,
                    .adCount = adCount_,
                    .imageCount = imageCount_,
                    .dplink = dplink_,
                    .autoPlay = autoPlay_,
                    .listener = adEventListener_.lock()};
}

// Returns null when the ad type is missing or the placement is blank after trimming; loadAd()
// works out which of the two it was. For example, "  m1 " becomes "m1", while " \n " gives no
// spot. The tag is passed on untrimmed.
std::shared_ptr<QORAdSpot> QORAPILoader::makeAdSpot(const Snapshot& snapshot) {
    if (!snapshot.adType) return nullptr;
    std::string mediaSiteId = platform::text::trimmed(snapshot.mediaSiteId);
    if (mediaSiteId.empty()) return nullptr;
    auto spot = std::make_shared<QORAdSpot>();
    // A fresh id for each spot keeps two loads made from the same settings apart.
    spot->id = platform::Uuid::random().uuidString();
    spot->mediaSiteId = std::move(mediaSiteId);
    spot->tagId = snapshot.tagId;
    spot->adType = qorAdType(*snapshot.adType);
    spot->autoPlay = snapshot.autoPlay;
    spot->width = snapshot.width;
    spot->height = snapshot.height;
    spot->bidfloor = snapshot.bidfloor;
    spot->adCount = snapshot.adCount;
    spot->imageCount = snapshot.imageCount;
    spot->dplink = snapshot.dplink;
    return spot;
}

void QORAPILoader::loadAd(Completion completion) {
    Snapshot taken = snapshot();
    // Checked before anything else, so even missing settings go unreported when nobody would hear
    // of them.
    if (!completion && !taken.listener) return;

    auto spot = makeAdSpot(taken);
    if (!spot) {
        QORUnifiedLoadResult result;
        result.state = QORAdLoadState::failed;
        // No unified load runs on this path, so the ids are made here. The result and its error
        // share them.
        result.requestId = QORTraceGenerator::makeRequestId();
        result.traceId = QORTraceGenerator::makeTraceId();
        // The type is tested first, so a loader missing both type and placement reports the
        // missing type. custom then fills the result's adType, as there is no chosen format to
        // name.
        if (!taken.adType) {
            result.adType = QORAdType::custom;
            result.error = loaderError(QORErrorCode::missingRequiredField, result.requestId, result.traceId,
                                       "api loader missing adType, adType=custom");
        } else {
            result.adType = qorAdType(*taken.adType);
            result.error =
                loaderError(QORErrorCode::missingPlacementInfo, result.requestId, result.traceId,
                            "api loader missing mediaSiteId, adType=" + std::string(toString(result.adType)));
        }
        deliver(result, taken.listener, completion);
        return;
    }

    LoadHandler handler;
    {
        // The handler is copied out and called after the lock is released. It may complete before
        // it returns, and a listener calling a setter from there would block on this non-recursive
        // mutex.
        std::lock_guard lock(lock_);
        handler = loadHandler_;
    }
    // A running load keeps neither the loader nor the listener alive.
    std::weak_ptr<QORAPILoader> weakSelf = weak_from_this();
    std::weak_ptr<QORAPILoaderEventListener> weakListener = taken.listener;
    // Drops the snapshot's strong reference, which would otherwise hold the listener until the
    // handler returns.
    taken.listener.reset();
    handler(std::move(spot), [weakSelf, weakListener, completion](const QORUnifiedLoadResult& result) {
        // Once the loader is released its listener is left out, even if the listener itself still
        // exists; the completion is called either way.
        if (weakSelf.lock()) {
            deliver(result, weakListener.lock(), completion);
        } else if (completion) {
            completion(result);
        }
    });
}

void QORAPILoader::deliver(const QORUnifiedLoadResult& result,
                           const std::shared_ptr<QORAPILoaderEventListener>& listener, const Completion& completion) {
    // A success state without an ad counts as a failure for the listener. The completion still
    // gets the result unchanged, with its success state.
    const bool succeeded = result.state == QORAdLoadState::success && result.loadedAd.has_value();
    if (listener) {
        if (succeeded) {
            listener->onAdLoaded(result);
        } else {
            listener->onAdFailed(result.error ? *result.error : makeResultError(result));
        }
    }
    if (completion) completion(result);
}

QORError QORAPILoader::makeResultError(const QORUnifiedLoadResult& result) {
    QORErrorCode code = QORErrorCode::unknown;
    switch (result.state) {
        // Reached from deliver() only when a success brought no ad.
        case QORAdLoadState::success: code = QORErrorCode::unknown; break;
        case QORAdLoadState::noFill: code = QORErrorCode::noFill; break;
        case QORAdLoadState::timeout: code = QORErrorCode::requestTimeout; break;
        case QORAdLoadState::invalidMaterial: code = QORErrorCode::invalidResponseFormat; break;
        case QORAdLoadState::sdkNotInitialized: code = QORErrorCode::configurationMissing; break;
        case QORAdLoadState::failed: code = QORErrorCode::unknown; break;
    }
    return loaderError(code, result.requestId, result.traceId,
                       "api loader result state=" + std::string(toString(result.state)) +
                           ", adType=" + std::string(toString(result.adType)));
}

// The load handler stays, so the loader can be filled again and reused. Until then, loadAd() with
// a completion fails with missingRequiredField, since the type is gone.
void QORAPILoader::destroy() {
    std::lock_guard lock(lock_);
    activity_.reset();
    adType_.reset();
    mediaSiteId_.clear();
    tagId_.clear();
    width_ = 0;
    height_ = 0;
    adCount_ = 0;
    imageCount_ = 0;
    dplink_ = 0;
    bidfloor_.reset();
    autoPlay_ = false;
    adEventListener_.reset();
}

}  // namespace qor
