// Internal: the card of an interstitial: media stage, texts and call to action.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/diagnostics/QORError.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/platform/ui/View.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform {
class RunLoopTimer;
}
namespace platform::ui {
class Button;
class Label;
class LayoutConstraint;
class LayoutGuide;
}  // namespace platform::ui

class QORAdComplianceInfoView;
class QORAdImageView;
class QORAdLogPanelView;
class QORAdMediaView;
class QORAdTagView;
class QORVideoBackdropView;
class QORVideoMuteButton;
class QORVideoPlayerView;
class QORVideoPosterView;

// The card of an interstitial: a media stage (main image, a carousel of several images, or a video with its
// poster) over a blurred backdrop, with a mute button and the ad badge, above a panel with the advertiser's icon,
// title, description, call to action and, when the bid has them, compliance facts. It reports the card height its
// media need, when its media are ready to be measured (first image loaded, video playing) or failed, its taps and
// its player's events, each through a callback the owner sets. Main thread.
class QORInterstitialContentView final : public platform::ui::View {
public:
    static constexpr double kBaseBottomPanelHeight = 66;
    static constexpr double kComplianceBottomPanelHeight = 112;
    static constexpr double kCompactComplianceHeight = 42;
    static constexpr double kCarouselInterval = 3.0;
    static constexpr double kDefaultCardWidth = 343;
    static constexpr double kMediaHeightPriority = 800;

    // The media sizes for a card: the height the media are shown at (what the card leaves above its panel) and
    // the card height they would need, both whole points.
    struct MediaLayout {
        double shownHeight = 0;
        double preferredHeight = 0;
    };
    // width / height when both are positive and the ratio is a positive finite number.
    static std::optional<double> mediaAspectRatio(double width, double height);
    // Nothing without a positive ratio; a card without width counts as 343 pt wide.
    static std::optional<MediaLayout> mediaLayout(double aspectRatio, platform::ui::Size cardSize,
                                                  double bottomPanelHeight);

    explicit QORInterstitialContentView(const platform::ui::Rect& frame = {});
    ~QORInterstitialContentView() override;

    std::function<void()> onTapAd;
    std::function<void()> onTapCTA;
    std::function<void()> onTapComplianceAction;
    std::function<void()> onVideoReady;
    std::function<void()> onVideoStarted;
    std::function<void()> onVideoPaused;
    std::function<void()> onVideoCompleted;
    std::function<void(QORVideoEvent)> onVASTTrackingEvent;
    std::function<void(const QORError&)> onVideoFailed;
    std::function<void()> onMediaReadyForExposure;
    std::function<void(const QORError&)> onMediaLoadFailed;
    std::function<void(double)> onPreferredHeightChanged;
    std::function<void(const std::string&)> onCarouselImageChanged;

    void bind(const QORInterstitialDisplayModel& model);
    void prepareForReuse();
    void layoutSubviews() override;

    // Video controls: nothing for an image interstitial.
    void pauseVideoIfNeeded();
    void startVideoIfNeeded();
    void stopVideoIfNeeded();
    void setVideoMuted(bool muted);
    void handleTapAd();
    void handleTapCTA();
    void handleTapMute();

    // The carousel advances only while active; inactive keeps its place.
    void setImageCarouselActive(bool active);
    // Inactive and without a timer, as the ad's finish leaves it.
    void haltImageCarousel();
    void advanceImageCarousel();

    const std::optional<QORInterstitialDisplayModel>& currentModel() const { return currentModel_; }
    bool hasVideo() const { return currentModel_ && currentModel_->videoData.has_value(); }
    std::optional<double> lastMediaAspectRatio() const { return lastMediaAspectRatio_; }
    std::optional<double> lastPreferredHeight() const { return lastPreferredHeight_; }
    double currentBottomPanelHeight() const { return currentBottomPanelHeight_; }
    const std::vector<std::string>& carouselImageURLs() const { return carouselImageURLs_; }
    std::size_t carouselImageIndex() const { return carouselImageIndex_; }
    bool isImageCarouselActive() const { return isImageCarouselActive_; }
    bool hasImageCarouselTimer() const { return imageCarouselTimer_ != nullptr; }
    bool isWaitingForInitialImageLoad() const { return isWaitingForInitialImageLoad_; }
    double imageHeight() const;
    double posterHeight() const;

    QORAdMediaView& mediaContainer() const { return *mediaContainer_; }
    QORVideoBackdropView& materialBackdropView() const { return *materialBackdropView_; }
    QORAdImageView& imageView() const { return *imageView_; }
    QORVideoPosterView& posterView() const { return *posterView_; }
    QORVideoPlayerView& playerView() const { return *playerView_; }
    QORVideoMuteButton& muteButton() const { return *muteButton_; }
    platform::ui::View& bottomPanel() const { return *bottomPanel_; }
    QORAdImageView& brandIconView() const { return *brandIconView_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descLabel() const { return *descLabel_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    QORAdComplianceInfoView& complianceView() const { return *complianceView_; }
    QORAdLogPanelView& logPanelView() const { return *logPanelView_; }

private:
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void buildInterstitialContentLayout();
    void buildMediaContainer(ConstraintList& constraints);
    void buildMediaStage(ConstraintList& constraints);
    void buildScrims(ConstraintList& constraints);
    void buildBottomPanel(ConstraintList& constraints);
    void buildMuteButton(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void connectControls();
    void connectPlayerEvents();
    void setComplianceVisible(bool visible);
    void updateMediaLayout();
    void configureBackdrop(const QORInterstitialDisplayModel& model, const std::string& imageURL);
    void updateMediaAspectRatio(double width, double height);
    void handleInitialImageLoadFinished(bool success);
    void stopImageCarousel(bool resetActive);
    void startImageCarousel(const std::vector<std::string>& urls);
    void showCarouselImage(std::size_t index, bool animated);
    void startImageCarouselTimerIfNeeded();
    void bindVideo(const QORInterstitialDisplayModel& model);
    void handleVideoPlayStarted();
    std::weak_ptr<QORInterstitialContentView> weakSelf();

    std::shared_ptr<QORAdMediaView> mediaContainer_;
    std::shared_ptr<QORVideoBackdropView> materialBackdropView_;
    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<QORVideoPosterView> posterView_;
    std::shared_ptr<QORVideoPlayerView> playerView_;
    std::shared_ptr<platform::ui::LayoutGuide> mediaStageGuide_;
    std::shared_ptr<QORVideoMuteButton> muteButton_;
    std::shared_ptr<platform::ui::View> topScrimView_;
    std::shared_ptr<platform::ui::View> bottomScrimView_;
    std::shared_ptr<platform::ui::View> bottomPanel_;
    std::shared_ptr<QORAdImageView> brandIconView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descLabel_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORAdComplianceInfoView> complianceView_;
    std::shared_ptr<QORAdLogPanelView> logPanelView_;

    double currentBottomPanelHeight_ = kBaseBottomPanelHeight;
    std::optional<double> lastMediaAspectRatio_;
    std::optional<double> lastPreferredHeight_;
    std::shared_ptr<platform::ui::LayoutConstraint> imageHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> posterHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> bottomPanelHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> complianceHeightConstraint_;
    std::optional<QORInterstitialDisplayModel> currentModel_;
    std::vector<std::string> carouselImageURLs_;
    std::size_t carouselImageIndex_ = 0;
    std::shared_ptr<platform::RunLoopTimer> imageCarouselTimer_;
    bool isImageCarouselActive_ = false;
    bool isWaitingForInitialImageLoad_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
