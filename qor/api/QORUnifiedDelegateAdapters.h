// Internal: the per-format delegates that forward a presented ad's events to the unified delegate.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/api/QORAdEvent.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/formats/native/QORPosterAdDelegate.h"
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

// What every unified adapter shares: its own copy of the presented ad, and the host's unified delegate held
// weakly. Each call loads the delegate afresh; once the host has let it go, calls do nothing. Events always name
// the adapter's own ad; the format's model argument is not passed on.
//
// One adapter serves one presentation, and it keeps the presentation's milestones: `shown`, `exposed`, `skipped`
// and `finished` each reach the host at most once, in that order, however many paths tell them (the show path and
// the format both tell `shown`, a format's skip and its skip-reasoned finish both tell `skipped`). A milestone that
// comes after a later one is dropped, and an exposure tells `shown` first.
class QORUnifiedDelegateAdapterBase {
public:
    QORUnifiedDelegateAdapterBase(QORLoadedAd ad, QORWeakDelegate<QORAdUnifiedDelegate> delegate)
        : ad_(std::move(ad)), delegate_(std::move(delegate)) {}

    const QORLoadedAd& ad() const { return ad_; }
    std::shared_ptr<QORAdUnifiedDelegate> delegate() const { return delegate_.peek(); }

    // The show path's `shown`, for the formats that do not tell their own.
    void presentationShown() { emit(QORAdEvent::Kind::shown); }

protected:
    void emit(const QORAdEvent& event);
    void emit(QORAdEvent::Kind kind) { emit(QORAdEvent::plain(kind)); }
    // A skip-reasoned finish is told as the skip first (unless the skip was told already), then the finish.
    void emitFinish(bool skipped, std::string reason);
    void fail(QORAdType adType, const QORError& error) const {
        if (const auto host = delegate_.forEvent("adDidFail", ad_.bidId())) host->adDidFail(adType, error);
    }

private:
    // The milestones in their order; none told yet is 0.
    static int milestoneRank(QORAdEvent::Kind kind);

    const QORLoadedAd ad_;
    const QORWeakDelegate<QORAdUnifiedDelegate> delegate_;
    std::mutex lock_;
    int toldRank_ = 0;  // the last milestone told
};

class QORUnifiedSplashDelegateAdapter final : public QORUnifiedDelegateAdapterBase, public QORSplashAdDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void splashAdDidExpose(const QORSplashDisplayModel& model) override;
    void splashAdDidClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point) override;
    void splashAdDidSkip(const QORSplashDisplayModel& model) override;
    void splashAdDidFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) override;
    void splashAdDidFailAction(const QORSplashDisplayModel& model, const QORError& error) override;
};

class QORUnifiedBannerDelegateAdapter final : public QORUnifiedDelegateAdapterBase, public QORBannerAdDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void bannerAdDidShow(const QORBannerDisplayModel& model) override;
    void bannerAdDidAttach(const QORBannerDisplayModel& model) override;
    void bannerAdDidExpose(const QORBannerDisplayModel& model) override;
    void bannerAdDidClick(const QORBannerDisplayModel& model, std::optional<platform::ui::Point> point) override;
    void bannerAdDidClose(const QORBannerDisplayModel& model) override;
    void bannerAdDidRefresh(const QORBannerDisplayModel& model) override;
    void bannerAdDidDetach(const QORBannerDisplayModel& model) override;
    void bannerAdDidDestroy(const QORBannerDisplayModel& model) override;
    void bannerAdDidFailAction(const QORBannerDisplayModel& model, const QORError& error) override;
    void bannerAdDidFailRefresh(const QORBannerDisplayModel& model, const QORError& error) override;
};

class QORUnifiedPosterDelegateAdapter final : public QORUnifiedDelegateAdapterBase, public QORPosterAdDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void posterAdDidRender(const QORAdDisplayModel& model) override;
    void posterAdDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    void posterAdDidClose(const QORAdDisplayModel& model) override;
    void posterAd(const QORAdDisplayModel& model, const QORError& didFailAction) override;
};

// A native or video ad presented as an object card; failures carry the ad type given here. Exposure is not told.
class QORUnifiedCardDelegateAdapter final : public QORUnifiedDelegateAdapterBase, public QORNativeAdViewDelegate {
public:
    QORUnifiedCardDelegateAdapter(QORLoadedAd ad, QORWeakDelegate<QORAdUnifiedDelegate> delegate,
                                  QORAdType failureAdType)
        : QORUnifiedDelegateAdapterBase(std::move(ad), std::move(delegate)), failureAdType_(failureAdType) {}

    QORAdType failureAdType() const { return failureAdType_; }

    void nativeAdViewDidRender(const QORAdDisplayModel& model) override;
    void nativeAdViewDidExpose(const QORAdDisplayModel& model) override;
    void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    void nativeAdViewDidClose(const QORAdDisplayModel& model) override;
    void nativeAdView(const QORAdDisplayModel& model, const QORError& didFailAction) override;

private:
    const QORAdType failureAdType_;
};

// The full-screen video's render is its exposure to the host.
class QORUnifiedFullScreenVideoDelegateAdapter final : public QORUnifiedDelegateAdapterBase,
                                                       public QORVideoAdViewDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void videoAdViewDidCache(const QORVideoAdData& ad) override;
    void videoAdViewDidRender(const QORVideoAdData& ad) override;
    void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) override;
    void videoAdViewDidClose(const QORVideoAdData& ad) override;
    void videoAdViewDidStart(const QORVideoAdData& ad) override;
    void videoAdViewDidComplete(const QORVideoAdData& ad) override;
    void videoAdViewDidSkip(const QORVideoAdData& ad) override;
    void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError& error) override;
    void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError& error) override;
};

class QORUnifiedInterstitialDelegateAdapter final : public QORUnifiedDelegateAdapterBase,
                                                    public QORInterstitialAdDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void interstitialAdDidShow(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidExpose(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidClick(const QORInterstitialDisplayModel& model,
                                std::optional<platform::ui::Point> point) override;
    void interstitialAdDidClose(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidFinish(const QORInterstitialDisplayModel& model, QORInterstitialFinishReason reason) override;
    void interstitialAdDidVideoStart(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel& model) override;
    void interstitialAdDidFailAction(const QORInterstitialDisplayModel& model, const QORError& error) override;
    void interstitialAdDidFailPlayback(const QORInterstitialDisplayModel& model, const QORError& error) override;
};

// A rewarded skip is the ad's skip (`skipped`), not the video's.
class QORUnifiedRewardedDelegateAdapter final : public QORUnifiedDelegateAdapterBase,
                                                public QORRewardedVideoAdDelegate {
public:
    using QORUnifiedDelegateAdapterBase::QORUnifiedDelegateAdapterBase;

    void rewardedVideoDidCache(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidShow(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidClick(const QORRewardedVideoDisplayModel& model,
                               std::optional<platform::ui::Point> point) override;
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel& model, const QORRewardedInfo& reward) override;
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel& model) override;
    void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel& model,
                                QORRewardedVideoFinishReason reason) override;
    void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel& model, const QORError& error) override;
    void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel& model, const QORError& error) override;
};

}  // namespace qor
