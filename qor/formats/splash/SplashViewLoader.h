// Public: presents splash material the host already holds, listener-style.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"
#include "qor/network/RespApp.h"
#include "qor/network/VideoAsset.h"
#include "qor/platform/ui/Rect.h"
#include "qor/views/QORViewLifetime.h"

namespace qor::platform {
class WorkItem;
}
namespace qor::platform::ui {
class Button;
class GradientLayer;
class ImageView;
class Label;
class LayoutConstraint;
class LayoutGuide;
class ShapeLayer;
class View;
class VisualEffectView;
}  // namespace qor::platform::ui

namespace qor {

class APITouchInfo;
class QORAdImageView;
class QORAdTagView;
class QORSplashCountdownController;
class QORSplashGlassPillView;
class QORSplashSkipButton;
class QORVideoMuteButton;
class QORVideoPlayerView;
class ShakeEventListener;

// What a host of the listener-style splash hears; every call has an empty default. Held weakly. Main thread.
class QORSplashViewLoaderListener {
public:
    virtual ~QORSplashViewLoaderListener() = default;
    virtual void onHandleExposure() {}
    virtual void onHandleClick() {}
    virtual void onHandleSkip() {}
    virtual void onHandleTimeOver() {}
    virtual void onHandleClose() {}
    virtual void onHandleFailed(const QORError&) {}
    virtual void onVideoStart() {}
    virtual void onVideoEnd() {}
};

// Presents splash material the host already holds (a picture URL or a video) in a view tree of its own, counts
// down, draws the eye to the call-to-action and tells the listener what happens: exposure, click and skip once per
// load, close every time, the countdown's end, failures and the video's start and end. It reports nothing itself
// and closes nothing at the countdown's end. Main thread; every callback it hands out holds it weakly.
class SplashViewLoader : public std::enable_shared_from_this<SplashViewLoader> {
public:
    enum class SplashType { image, video };
    enum class ClickSource { cta, mainAsset, skip, audio, close };
    static constexpr SplashType IMAGE = SplashType::image;
    static constexpr SplashType VIDEO = SplashType::video;
    static constexpr const char* kRippleAnimationKey = "qor.splash.loader.cta.ripple";

    // `context` is not used.
    static std::shared_ptr<SplashViewLoader> make(std::any context = {}, std::optional<std::string> desc = {});
    explicit SplashViewLoader(std::optional<std::string> desc);
    ~SplashViewLoader();
    SplashViewLoader(const SplashViewLoader&) = delete;
    SplashViewLoader& operator=(const SplashViewLoader&) = delete;

    platform::ui::View& getSplashView() const { return *splashView_; }
    std::optional<SplashType> getSplashType() const { return splashType_; }
    void setSplashType(std::optional<SplashType> type) { splashType_ = type; }
    void setTouchInfo(std::shared_ptr<APITouchInfo> touchInfo) { touchInfo_ = std::move(touchInfo); }
    void setSplashListener(std::weak_ptr<QORSplashViewLoaderListener> listener);

    void loadSplashAd(std::optional<std::string> url, std::int64_t exposureTime,
                      std::weak_ptr<QORSplashViewLoaderListener> listener);
    void loadSplashVideo(std::optional<VideoAsset> asset, std::optional<RespApp> respApp, std::int64_t exposureTime,
                         std::weak_ptr<QORSplashViewLoaderListener> listener);

    void stopCountDown();
    void pauseCountDown();
    void pause() { pauseCountDown(); }
    void resumeCountDown();
    void resume() { resumeCountDown(); }
    void setMuted(bool muted);
    bool isMute() const { return isMuted_; }
    void onClick(ClickSource source);
    void recordTouchBegan(platform::ui::Point point, std::optional<platform::ui::Point> absolutePoint = std::nullopt);
    bool recordTouchEnded(platform::ui::Point point, std::optional<platform::ui::Point> absolutePoint = std::nullopt);
    // Shake detection is not offered on this platform: either form writes a debug line and nothing else; the
    // callback or listener is never called.
    void startShaker(double shakeSensitive, double ta, std::function<void()> onShake = {});
    void startShaker(double shakeSensitive, double ta, std::shared_ptr<ShakeEventListener> shakeListener);
    void destroy();

    // The button actions.
    void handleCTATap();
    void handleCTATouchDown();
    void handleSkipTap();
    void handleMuteTap();

    std::int64_t exposureTime() const { return exposureTime_; }
    bool isDestroyed() const { return destroyed_; }
    const std::optional<QORSplashCTAConfig>& ctaConfig() const { return ctaConfig_; }
    const std::shared_ptr<QORSplashCountdownController>& countdownController() const { return countdownController_; }
    const std::shared_ptr<APITouchInfo>& touchInfo() const { return touchInfo_; }
    QORAdImageView& imageView() const { return *imageView_; }
    QORVideoPlayerView& videoView() const { return *videoView_; }
    QORSplashSkipButton& skipButton() const { return *skipButton_; }
    QORVideoMuteButton& muteButton() const { return *muteButton_; }
    QORSplashGlassPillView& ctaPanel() const { return *ctaPanel_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    platform::ui::Label& noticeLabel() const { return *noticeLabel_; }
    platform::ui::ShapeLayer& ctaRippleLayer() const { return *ctaRippleLayer_; }
    platform::ui::ImageView& gestureHintView() const { return *gestureHintView_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    platform::ui::LayoutGuide& bottomSpacingGuide() const { return *ctaBottomSpacingGuide_; }

private:
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void buildViewTree();
    void buildMediaArea(ConstraintList& constraints);
    void buildNotice(ConstraintList& constraints);
    void buildTopControls(ConstraintList& constraints);
    void buildCallToAction(ConstraintList& constraints);
    void buildTouchGuidance(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void connectControls();
    // The listener for one event; a listener released meanwhile is warned of once per load.
    std::shared_ptr<QORSplashViewLoaderListener> listenerFor(std::string_view event) const;
    bool beginLoad(std::int64_t exposureTime, std::weak_ptr<QORSplashViewLoaderListener> listener, SplashType type);
    void updateNotice(const std::optional<std::string>& text);
    void configureCTA(const std::string& urlText);
    bool showLocalImage(const std::string& urlText);
    void beginDisplay();
    void startCountdown();
    void layoutCTALayers();
    void startCTAAttention();
    void runHandCycle(std::int64_t remaining);
    void playCTARipple();
    void resetCTAAttention();
    void fail(QORErrorCode code, const char* operation, const char* userText, const char* debugText);
    std::shared_ptr<QORSplashViewLoaderListener> listener() const { return listener_.peek(); }
    void setSkipTitle(std::int64_t seconds);

    std::shared_ptr<platform::ui::View> splashView_;
    std::shared_ptr<platform::ui::LayoutGuide> ctaBottomSpacingGuide_;
    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<QORVideoPlayerView> videoView_;
    std::shared_ptr<QORSplashSkipButton> skipButton_;
    std::shared_ptr<QORVideoMuteButton> muteButton_;
    std::shared_ptr<platform::ui::View> ctaGlowView_;
    std::shared_ptr<QORSplashGlassPillView> ctaPanel_;
    std::shared_ptr<platform::ui::VisualEffectView> ctaBlurView_;
    std::shared_ptr<platform::ui::GradientLayer> ctaGradientLayer_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<platform::ui::Label> noticeLabel_;
    std::shared_ptr<platform::ui::View> bottomVeilView_;
    std::shared_ptr<platform::ui::View> ctaRippleView_;
    std::shared_ptr<platform::ui::ShapeLayer> ctaRippleLayer_;
    std::shared_ptr<platform::ui::LayoutGuide> ctaGuidanceAnchorGuide_;
    std::shared_ptr<platform::ui::ImageView> gestureHintView_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;

    std::optional<std::string> initialNoticeText_;
    QORWeakDelegate<QORSplashViewLoaderListener> listener_;
    std::shared_ptr<APITouchInfo> touchInfo_;
    std::optional<SplashType> splashType_;
    std::shared_ptr<QORSplashCountdownController> countdownController_;
    std::int64_t exposureTime_ = 5;
    bool isMuted_ = true;
    bool destroyed_ = false;
    bool didNotifyExposure_ = false;
    bool didHandleCTA_ = false;
    bool didHandleSkip_ = false;
    bool didStartCTAAttentionAnimation_ = false;
    std::optional<QORSplashCTAConfig> ctaConfig_;
    std::shared_ptr<platform::WorkItem> ctaAttentionWorkItem_;
    std::uint64_t ctaAttentionGeneration_ = 0;
    // Last, so it is the first to go: handlers of a loader being destroyed do nothing.
    QORViewLifetime lifetime_;
};

}  // namespace qor
