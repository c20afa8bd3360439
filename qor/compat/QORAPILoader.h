// Public: the Android-style loader, filled with setters, loading through the unified API.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/api/QORAdSpot.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/base/EnumNames.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

class QORSdk;

// The listener of an Android-style loader; both calls do nothing unless overridden.
class QORAPILoaderEventListener {
public:
    virtual ~QORAPILoaderEventListener() = default;
    virtual void onAdLoaded(const QORUnifiedLoadResult& result) { (void)result; }
    virtual void onAdFailed(const QORError& error) { (void)error; }
};

// A loader for hosts written against the Android-style API: filled with setters, it turns its settings into an ad
// spot, runs one unified load per loadAd() through its load handler and reports the result to its listener
// (held weakly) and to an optional completion. Setters, getters and destroy() may be called from any thread.
class QORAPILoader : public std::enable_shared_from_this<QORAPILoader> {
public:
    enum class AdType { splash, banner, interstitial, rewardVideo, native, video, fullScreenVideo, poster };
    static constexpr AdType SPLASH = AdType::splash;
    static constexpr AdType BANNER = AdType::banner;
    static constexpr AdType INTERSTITIAL = AdType::interstitial;
    static constexpr AdType REWARD_VIDEO = AdType::rewardVideo;
    static constexpr AdType NATIVE = AdType::native;
    static constexpr AdType VIDEO = AdType::video;
    static constexpr AdType FULL_SCREEN_VIDEO = AdType::fullScreenVideo;
    static constexpr AdType POSTER = AdType::poster;

    static std::string_view rawValue(AdType type);
    // Exactly one of the eight raw values ("rewardVideo", not "rewardedVideo").
    static std::optional<AdType> adTypeFromRawValue(std::string_view raw);
    static QORAdType qorAdType(AdType type);

    using Completion = std::function<void(const QORUnifiedLoadResult&)>;
    // Runs the unified load of a spot (through the SDK object) and completes exactly once.
    using LoadHandler = std::function<void(std::shared_ptr<QORAdSpot> spot, Completion completion)>;

    static std::shared_ptr<QORAPILoader> make(LoadHandler loadHandler, std::any activity = {});
    // A loader whose loads run through the SDK object, which the loader holds: the spot's load context is loaded
    // and a success is stored under the spot's id before the result is reported.
    static std::shared_ptr<QORAPILoader> make(QORSdk& sdk);
    static std::shared_ptr<QORAPILoader> make(std::any activity, QORSdk& sdk);
    // Their load handler: it holds the SDK object and runs the spot's unified load without a delegate.
    static LoadHandler makeSdkLoadHandler(QORSdk& sdk);

    // The settings of the spot each load makes; what each means is said by the QORAdSpot field of the same name.
    void setAdType(AdType type);
    void setMediaSiteId(std::string mediaSiteId);
    void setTagId(std::string tagId);
    void setImageAcceptedSize(std::int64_t width, std::int64_t height);
    // The lowest price accepted, in fen; once set, a floor stays set until destroy().
    void setBidfloor(std::int64_t bidfloor);
    void setAdCount(std::int64_t count);
    void setImgCount(std::int64_t count);
    // 1: the app opens deep links, so ads whose click opens an app by deep link may come; 0: none.
    void setDplink(std::int64_t dplink);
    void setAutoPlay(bool autoPlay);
    void setAdEventListener(const std::shared_ptr<QORAPILoaderEventListener>& listener);

    std::optional<AdType> getAdType() const;
    std::string getMediaSiteId() const;

    void loadAd() { loadAd(nullptr); }
    // Without a completion or a listener nothing happens. A missing ad type or a blank placement fails at once,
    // on the calling thread; otherwise the result arrives on the thread the unified load completes on.
    void loadAd(Completion completion);

    // Clears every setting and the listener; a load already running still reports to the listener it started
    // with.
    void destroy();

    // The error a listener receives for a result that is not a success with an ad and carries no error.
    static QORError makeResultError(const QORUnifiedLoadResult& result);

private:
    struct Snapshot {
        std::optional<AdType> adType;
        std::string mediaSiteId;
        std::string tagId;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::optional<std::int64_t> bidfloor;
        std::int64_t adCount = 0;
        std::int64_t imageCount = 0;
        std::int64_t dplink = 0;
        bool autoPlay = false;
        std::shared_ptr<QORAPILoaderEventListener> listener;
    };

    QORAPILoader(LoadHandler loadHandler, std::any activity);
    Snapshot snapshot() const;
    static std::shared_ptr<QORAdSpot> makeAdSpot(const Snapshot& snapshot);
    static void deliver(const QORUnifiedLoadResult& result, const std::shared_ptr<QORAPILoaderEventListener>& listener,
                        const Completion& completion);

    mutable std::mutex lock_;
    LoadHandler loadHandler_;
    std::any activity_;
    std::optional<AdType> adType_;
    std::string mediaSiteId_;
    std::string tagId_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::optional<std::int64_t> bidfloor_;
    std::int64_t adCount_ = 0;
    std::int64_t imageCount_ = 0;
    std::int64_t dplink_ = 0;
    bool autoPlay_ = false;
    std::weak_ptr<QORAPILoaderEventListener> adEventListener_;
};

// A loader type's row: its raw value and the ad format it loads.
struct QORAPILoaderAdTypeRow {
    QORAPILoader::AdType value;
    std::string_view name;
    QORAdType adType;
};

template <>
struct EnumNames<QORAPILoader::AdType> {
    using T = QORAPILoader::AdType;
    static constexpr std::array<QORAPILoaderAdTypeRow, 8> table{{
        {T::splash, "splash", QORAdType::splash},
        {T::banner, "banner", QORAdType::banner},
        {T::interstitial, "interstitial", QORAdType::interstitial},
        {T::rewardVideo, "rewardVideo", QORAdType::rewardedVideo},
        {T::native, "native", QORAdType::native},
        {T::video, "video", QORAdType::video},
        {T::fullScreenVideo, "fullScreenVideo", QORAdType::fullScreenVideo},
        {T::poster, "poster", QORAdType::poster},
    }};
};

}  // namespace qor
