// Internal: one outside supplier's ad in the shape of an Android supplier adapter.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/api/QORAdEvent.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/base/QORAdType.h"
#include "qor/bidding/APIAdDataReader.h"
#include "qor/compat/QORAPIAdapterState.h"
#include "qor/diagnostics/QORError.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

class QORAPIAdAdapter;
class SdkSupplier;

// What an API supplier adapter tells its host. Every operation has an empty default; the adapter holds the
// listener weakly and calls it without holding its own lock, so a listener may call back into the adapter.
class QORAPIAdAdapterEventListener {
public:
    virtual ~QORAPIAdAdapterEventListener() = default;
    virtual void adapterDidLoad(QORAPIAdAdapter& adapter, const QORLoadedAd& ad);
    virtual void adapterDidFail(QORAPIAdAdapter& adapter, const QORError& error);
    virtual void adapterDidReceiveEvent(QORAPIAdAdapter& adapter, const QORAdEvent& event);
};

// One ad an outside supplier delivered as loosely typed data, in the shape of an Android supplier adapter: the
// host hands it the supplier entry, the ad data or both, sets a listener, loads, shows the loaded ad with the
// SDK's views, reports what happens on screen and destroys it. It sends no request and draws nothing.
//
//     auto adapter = std::make_shared<APINativeExpressAdapter>(nullptr, nullptr);
//     adapter->setAdEventListener(listener);
//     adapter->setAdData(adData);
//     if (auto ad = adapter->loadAd()) { /* show *ad */ adapter->showAd(); }
//
// Every operation is overridable and runs on the caller's thread; one mutex guards the fields and is never held
// while the listener runs. Errors go to the listener and getLastError(); nothing is logged.
class QORAPIAdAdapter : public APIAdDataReader {
public:
    // What a load reads, taken under the lock.
    struct LoadInputs {
        QORAPIAdapterState state = QORAPIAdapterState::idle;
        std::shared_ptr<SdkSupplier> supplier;
        std::optional<platform::JsonObject> adData;
    };

    // activity and setting are the host's objects (a JsonOpaque may carry any), kept and handed back unread.
    QORAPIAdAdapter(platform::JsonValue activity, platform::JsonValue setting, QORAdType adType,
                    QORAPIAdapterMaterialRequirement materialRequirement);
    ~QORAPIAdAdapter() override = default;
    QORAPIAdAdapter(const QORAPIAdAdapter&) = delete;
    QORAPIAdAdapter& operator=(const QORAPIAdAdapter&) = delete;

    virtual const platform::JsonValue& getActivity() const { return activity_; }
    virtual const platform::JsonValue& getSetting() const { return setting_; }
    QORAdType getAdType() const { return adType_; }
    QORAPIAdapterMaterialRequirement getMaterialRequirement() const { return materialRequirement_; }

    virtual void setSdkSupplier(std::shared_ptr<SdkSupplier> supplier);
    virtual std::shared_ptr<SdkSupplier> getSdkSupplier();
    // New data starts over: back to idle, the loaded ad, the last error and the exposure mark cleared.
    virtual void setAdData(std::optional<platform::JsonObject> data);
    // The data set here, else the supplier's ad data, else nothing.
    virtual std::optional<platform::JsonObject> getAdData();
    virtual void setAdEventListener(std::weak_ptr<QORAPIAdAdapterEventListener> listener);
    virtual QORAPIAdapterState getState();
    // Loaded and holding an ad (false once shown).
    virtual bool isReady();
    virtual std::optional<QORLoadedAd> getLoadedAd();
    virtual std::optional<QORError> getLastError();

    // Reads and builds afresh; the listener hears adapterDidLoad or adapterDidFail before this returns.
    virtual std::optional<QORLoadedAd> loadAd();
    virtual std::optional<QORLoadedAd> doLoadAD();
    // Loads first when nothing is held; then shown, videoCached for a video, and exposed once per loaded ad.
    virtual bool showAd();
    virtual bool doShowAD();
    // Ends the current ad: the listener hears destroyed and is let go; the next load or show is refused once.
    virtual void destroy();
    virtual void doDestroy();

    // Outcomes a subclass or the host obtained elsewhere. Without an ad the held one is used.
    virtual void handleSucceed(std::optional<QORLoadedAd> ad);
    virtual void handleFailed(const QORError& error);
    // The code names an outside platform's error and is not kept: the error is invalidResponseFormat.
    virtual void handleFailed(const std::string& code, const std::string& message);

    virtual void handleExposure();
    virtual void handleClick(std::optional<platform::ui::Point> point);
    virtual void handleClose();
    virtual void handleCached();
    virtual void handleVideoStarted();
    virtual void handleVideoComplete();
    virtual void handleVideoSkipped();
    // Without a reward: the held ad's bid id (else a new lower-case UUID), "reward", 1, no metadata.
    virtual void handleReward(std::optional<QORRewardedInfo> info);

    virtual void emitEvent(const QORAdEvent& event);
    virtual LoadInputs loadInputs();
    virtual std::optional<QORLoadedAd> buildLoadedAd(const Bid& bid, const platform::JsonObject& adData,
                                                     const std::shared_ptr<SdkSupplier>& supplier,
                                                     QORAdType adType) const;
    // Module ad, operation "androidAPIAdapter", domain render; lifecycleReleased is a lifecycle warning, every
    // other code a render error. The message is both descriptions.
    virtual QORError makeAdapterError(QORErrorCode code, const std::string& message) const;

private:
    std::shared_ptr<QORAPIAdAdapterEventListener> listenerLocked() const;

    const platform::JsonValue activity_;
    const platform::JsonValue setting_;
    const QORAdType adType_;
    const QORAPIAdapterMaterialRequirement materialRequirement_;

    mutable std::mutex mutex_;
    std::shared_ptr<SdkSupplier> sdkSupplier_;
    std::optional<platform::JsonObject> adData_;
    QORAPIAdapterState state_ = QORAPIAdapterState::idle;
    std::optional<QORLoadedAd> loadedAd_;
    std::optional<QORError> lastError_;
    bool exposureEmitted_ = false;
    std::weak_ptr<QORAPIAdAdapterEventListener> listener_;
};

// The seven formats: each fixes its ad type and the material it needs, and changes nothing else.
class APISplashAdapter : public QORAPIAdAdapter {
public:
    APISplashAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::splash,
                          QORAPIAdapterMaterialRequirement::imageOrVideo) {}
};

class APIInterstitialAdapter : public QORAPIAdAdapter {
public:
    APIInterstitialAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::interstitial,
                          QORAPIAdapterMaterialRequirement::imageOrVideo) {}
};

class APIRewardVideoAdapter : public QORAPIAdAdapter {
public:
    APIRewardVideoAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::rewardedVideo,
                          QORAPIAdapterMaterialRequirement::videoOnly) {}
};

class APIBannerAdapter : public QORAPIAdAdapter {
public:
    APIBannerAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::banner,
                          QORAPIAdapterMaterialRequirement::imageOrVideo) {}
};

class APINativeExpressAdapter : public QORAPIAdAdapter {
public:
    APINativeExpressAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::native,
                          QORAPIAdapterMaterialRequirement::imageOrVideo) {}
};

class APIFullVideoAdapter : public QORAPIAdAdapter {
public:
    APIFullVideoAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::fullScreenVideo,
                          QORAPIAdapterMaterialRequirement::videoOnly) {}
};

class APIPosterAdapter : public QORAPIAdAdapter {
public:
    APIPosterAdapter(platform::JsonValue activity, platform::JsonValue setting)
        : QORAPIAdAdapter(std::move(activity), std::move(setting), QORAdType::poster,
                          QORAPIAdapterMaterialRequirement::imageOnly) {}
};

}  // namespace qor
