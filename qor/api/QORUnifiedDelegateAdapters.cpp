/*
 * Turns each format's own delegate callbacks into unified events, or into typed failures, for the
 * host. An event goes through emit, which ranks the milestones and drops one that repeats or comes
 * too late, while clicks, closes, video progress and rewards pass without that check. A finish
 * goes through emitFinish, which may put a skip in front of it. Failures take a separate path
 * through fail and leave the milestone state alone. That state is one rank per adapter, guarded by
 * a lock, so each presentation needs a fresh adapter.
 */
#include "qor/api/QORUnifiedDelegateAdapters.h"

#include <string>

#include "qor/base/EnumNames.h"

namespace qor {

using Kind = QORAdEvent::Kind;

// Zero means "not a milestone", and emit then skips the lock and the order check. A new event kind
// therefore reaches the host on each call unless it is given a rank here. The numbers matter by
// their order, as emit compares them with the last rank told.
int QORUnifiedDelegateAdapterBase::milestoneRank(Kind kind) {
    switch (kind) {
        case Kind::shown: return 1;
        case Kind::exposed: return 2;
        case Kind::skipped: return 3;
        case Kind::finished: return 4;
        default: return 0;
    }
}

// Decides under the lock and calls the host after the lock is released. The mutex is not
// recursive, so a host that re-enters this adapter from adDidReceive would deadlock if the lock
// were still held.
void QORUnifiedDelegateAdapterBase::emit(const QORAdEvent& event) {
    const int rank = milestoneRank(event.kind);
    bool shownFirst = false;
    if (rank != 0) {
        std::lock_guard guard(lock_);
        // Equal ranks are repeats and lower ones come too late: after exposed (2), both a second
        // exposed and a shown (1) stop here.
        if (rank <= toldRank_) return;
        // Must be read before toldRank_ is overwritten below. Exposure alone fills in a missing
        // shown; a skip or finish told first jumps from 0 to 3 or 4 without one.
        shownFirst = event.kind == Kind::exposed && toldRank_ == 0;
        toldRank_ = rank;
    }
    // One lookup serves both calls below, so an added shown and its exposed go to the same host.
    const auto host = delegate_.forEvent("adDidReceive", ad_.bidId());
    if (!host) return;
    if (shownFirst) host->adDidReceive(ad_, QORAdEvent::plain(Kind::shown));
    host->adDidReceive(ad_, event);
}

// Both steps rely on the ranks in emit. After an earlier skip (3) the skip here is dropped and the
// finish (4) passes; after an earlier finish both are dropped, whatever the new reason.
void QORUnifiedDelegateAdapterBase::emitFinish(bool skipped, std::string reason) {
    if (skipped) emit(Kind::skipped);
    emit(QORAdEvent::finished(std::move(reason)));
}

// ---- splash ----------------------------------------------------------------------------------------------------

void QORUnifiedSplashDelegateAdapter::splashAdDidExpose(const QORSplashDisplayModel&) { emit(Kind::exposed); }
// A click has no rank, so it still reaches the host after the finish, and each click is told.
void QORUnifiedSplashDelegateAdapter::splashAdDidClick(const QORSplashDisplayModel&,
                                                       std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedSplashDelegateAdapter::splashAdDidSkip(const QORSplashDisplayModel&) { emit(Kind::skipped); }
// The host gets the reason as its enum name. Only the skipped reason adds a skip; timeout, for
// one, gives the finish alone.
void QORUnifiedSplashDelegateAdapter::splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason reason) {
    emitFinish(reason == QORSplashFinishReason::skipped, std::string(toString(reason)));
}
// Bypasses emit, so a failure is told even after the finish and does not stop later milestones.
void QORUnifiedSplashDelegateAdapter::splashAdDidFailAction(const QORSplashDisplayModel&, const QORError& error) {
    fail(QORAdType::splash, error);
}

// ---- banner ----------------------------------------------------------------------------------------------------

void QORUnifiedBannerDelegateAdapter::bannerAdDidShow(const QORBannerDisplayModel&) { emit(Kind::shown); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidAttach(const QORBannerDisplayModel&) { emit(Kind::attached); }
// Exposure counts once per adapter: the exposure after a refresh is dropped, while the refresh
// itself is told each time.
void QORUnifiedBannerDelegateAdapter::bannerAdDidExpose(const QORBannerDisplayModel&) { emit(Kind::exposed); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidClick(const QORBannerDisplayModel&,
                                                       std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedBannerDelegateAdapter::bannerAdDidClose(const QORBannerDisplayModel&) { emit(Kind::closed); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidRefresh(const QORBannerDisplayModel&) { emit(Kind::refreshed); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidDetach(const QORBannerDisplayModel&) { emit(Kind::detached); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidDestroy(const QORBannerDisplayModel&) { emit(Kind::destroyed); }
void QORUnifiedBannerDelegateAdapter::bannerAdDidFailAction(const QORBannerDisplayModel&, const QORError& error) {
    fail(QORAdType::banner, error);
}
// Reaches the host in the same form as an action failure; the error is what can tell the two
// apart.
void QORUnifiedBannerDelegateAdapter::bannerAdDidFailRefresh(const QORBannerDisplayModel&, const QORError& error) {
    fail(QORAdType::banner, error);
}

// ---- poster ----------------------------------------------------------------------------------------------------

void QORUnifiedPosterDelegateAdapter::posterAdDidRender(const QORAdDisplayModel&) { emit(Kind::renderSucceeded); }
void QORUnifiedPosterDelegateAdapter::posterAdDidClick(const QORAdDisplayModel&,
                                                       std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedPosterDelegateAdapter::posterAdDidClose(const QORAdDisplayModel&) { emit(Kind::closed); }
// The failure callback of this delegate, despite its general name: the second parameter holds the
// error.
void QORUnifiedPosterDelegateAdapter::posterAd(const QORAdDisplayModel&, const QORError& didFailAction) {
    fail(QORAdType::poster, didFailAction);
}

// ---- object card -----------------------------------------------------------------------------------------------

void QORUnifiedCardDelegateAdapter::nativeAdViewDidRender(const QORAdDisplayModel&) { emit(Kind::renderSucceeded); }
// Nothing is emitted, so the milestone rank stays put and no shown is added either; a card's shown
// comes from presentationShown.
void QORUnifiedCardDelegateAdapter::nativeAdViewDidExpose(const QORAdDisplayModel&) {}
void QORUnifiedCardDelegateAdapter::nativeAdViewDidClick(const QORAdDisplayModel&,
                                                         std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedCardDelegateAdapter::nativeAdViewDidClose(const QORAdDisplayModel&) { emit(Kind::closed); }
// Native and video ads share this class, so the type comes from the constructor and not from a
// constant as in the other adapters.
void QORUnifiedCardDelegateAdapter::nativeAdView(const QORAdDisplayModel&, const QORError& didFailAction) {
    fail(failureAdType_, didFailAction);
}

// ---- full-screen video -----------------------------------------------------------------------------------------

void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidCache(const QORVideoAdData&) { emit(Kind::videoCached); }
// Render may come before the show path's own call. The host then hears shown and exposed from
// here, and the later presentationShown is dropped as a repeat.
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidRender(const QORVideoAdData&) { emit(Kind::exposed); }
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidClick(const QORVideoAdData&,
                                                                   std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidClose(const QORVideoAdData&) { emit(Kind::closed); }
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidStart(const QORVideoAdData&) { emit(Kind::videoStarted); }
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidComplete(const QORVideoAdData&) {
    emit(Kind::videoCompleted);
}
// Tells the video's skip, which has no rank. This adapter emits neither skipped nor finished.
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidSkip(const QORVideoAdData&) { emit(Kind::videoSkipped); }
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidFailPlayback(const QORVideoAdData&,
                                                                          const QORError& error) {
    fail(QORAdType::fullScreenVideo, error);
}
void QORUnifiedFullScreenVideoDelegateAdapter::videoAdViewDidFailAction(const QORVideoAdData&, const QORError& error) {
    fail(QORAdType::fullScreenVideo, error);
}

// ---- interstitial ----------------------------------------------------------------------------------------------

void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidShow(const QORInterstitialDisplayModel&) {
    emit(Kind::shown);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidExpose(const QORInterstitialDisplayModel&) {
    emit(Kind::exposed);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidClick(const QORInterstitialDisplayModel&,
                                                                   std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidClose(const QORInterstitialDisplayModel&) {
    emit(Kind::closed);
}
// Passing false keeps a skip from being added for any reason. The first finish wins; a second one
// with another reason is dropped.
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidFinish(const QORInterstitialDisplayModel&,
                                                                    QORInterstitialFinishReason reason) {
    emitFinish(false, std::string(toString(reason)));
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidVideoStart(const QORInterstitialDisplayModel&) {
    emit(Kind::videoStarted);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidVideoComplete(const QORInterstitialDisplayModel&) {
    emit(Kind::videoCompleted);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidVideoSkip(const QORInterstitialDisplayModel&) {
    emit(Kind::videoSkipped);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidFailAction(const QORInterstitialDisplayModel&,
                                                                        const QORError& error) {
    fail(QORAdType::interstitial, error);
}
void QORUnifiedInterstitialDelegateAdapter::interstitialAdDidFailPlayback(const QORInterstitialDisplayModel&,
                                                                          const QORError& error) {
    fail(QORAdType::interstitial, error);
}

// ---- rewarded video --------------------------------------------------------------------------------------------

void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidCache(const QORRewardedVideoDisplayModel&) {
    emit(Kind::videoCached);
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidShow(const QORRewardedVideoDisplayModel&) { emit(Kind::shown); }
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) {
    emit(Kind::exposed);
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidClick(const QORRewardedVideoDisplayModel&,
                                                              std::optional<platform::ui::Point> point) {
    emit(QORAdEvent::clicked(point));
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) {
    emit(Kind::videoStarted);
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) {
    emit(Kind::videoCompleted);
}
// Emits the ranked skip, unlike the interstitial's video skip, so it is told at most once and is
// dropped after a finish.
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) {
    emit(Kind::skipped);
}
// Rewards are not milestones, so one earned after the finish or the close still gets through.
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&,
                                                                   const QORRewardedInfo& reward) {
    emit(QORAdEvent::rewardEarned(reward));
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) {
    emit(Kind::closed);
}
// A close can already have finished the ad before the presentation reports its own finish. If
// closedByUser came first, a later skipped reason adds neither a skip nor a second finish.
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&,
                                                               QORRewardedVideoFinishReason reason) {
    emitFinish(reason == QORRewardedVideoFinishReason::skipped, std::string(toString(reason)));
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&,
                                                                   const QORError& error) {
    fail(QORAdType::rewardedVideo, error);
}
void QORUnifiedRewardedDelegateAdapter::rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&,
                                                                     const QORError& error) {
    fail(QORAdType::rewardedVideo, error);
}

}  // namespace qor
