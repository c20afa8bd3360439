// Internal: draws one banner creative: media, texts and call to action.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/formats/banner/QORBannerCloseButton.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/formats/banner/QORBannerSize.h"
#include "qor/formats/banner/QORBannerSurfaceAppearance.h"
#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/View.h"
#include "qor/views/QORAdCardView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORAdTagView;
class QORMRAIDBannerWebView;
class QORStyledImageContentView;
struct RespApp;

namespace platform {
class RunLoopTimer;
class URL;
struct NotificationToken;
}  // namespace platform

namespace platform::media {
class Player;
class PlayerItem;
class PlayerLayer;
}  // namespace platform::media

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class LayoutConstraint;
class StackView;
}  // namespace platform::ui

// What a banner's content view shows for a model.
enum class QORBannerContentKind { styled, html, video, carousel, singleImage };

template <>
struct EnumNames<QORBannerContentKind> {
    static constexpr std::array<EnumName<QORBannerContentKind>, 5> table{{
        {QORBannerContentKind::styled, "styled"},
        {QORBannerContentKind::html, "html"},
        {QORBannerContentKind::video, "video"},
        {QORBannerContentKind::carousel, "carousel"},
        {QORBannerContentKind::singleImage, "singleImage"},
    }};
};

// The image view of a banner: the shared remote image view under the banner's own name.
class QORBannerImageView final : public QORAdImageView {
public:
    using QORAdImageView::QORAdImageView;
};

// Draws one banner creative: a media area (single image, image carousel, muted looping video or an MRAID page),
// title, description, call-to-action, a corner ad tag and an optional compliance strip (one line, two on a tall
// card whose app facts need them); or, when the
// placement's strategy picks an SDK display style, the styled content view instead. Sizes follow the banner's
// size through one set of metrics. It tells its ad view only through the callbacks below: taps, the MRAID close,
// and whether the media made it on screen (the exposure gate). Late media callbacks are dropped by weak
// references, the disposed flag and, for video loads, a per-load token. Main thread.
class QORBannerContentView final : public QORAdCardView {
public:
    // The numbers one layout pass applies, in points.
    struct LayoutMetrics {
        bool isCompact = true;
        double mediaWidth = 0;
        double mediaHeight = 0;
        double mediaLeading = 0;
        double textGap = 0;
        double titleTop = 0;
        double titleToDesc = 0;
        double descBottom = 0;
        double ctaWidth = 0;
        double ctaHeight = 0;
        double ctaTrailing = 0;
        double complianceHeight = 0;
        double titleFontSize = 0;
        double descFontSize = 0;
        std::int64_t titleLines = 1;
        std::int64_t descLines = 1;
        // A tall card's strip wraps the app's facts onto a second line rather than cut them.
        std::int64_t complianceLines = 1;
        // A tall card's button follows the texts instead of keeping to the bottom edge.
        bool ctaBelowText = false;

        // Any size: not-a-number, infinite and negative sides give finite metrics. A strip of two lines is one
        // line of its font higher than a strip of one.
        static LayoutMetrics make(double width, double height, bool hasCompliance, std::int64_t complianceLines = 1);
        // The strip's font size at a banner height.
        static double complianceFontSize(double height);
        bool operator==(const LayoutMetrics&) const = default;
    };

    static constexpr double closeReserve = 36;
    static constexpr double cornerTagWidth = 26;
    static constexpr double cornerTagHeight = 12;
    static constexpr double carouselInterval = 3.0;

    explicit QORBannerContentView(const platform::ui::Rect& frame = {});
    ~QORBannerContentView() override;

    void bind(const QORBannerDisplayModel& model);
    // Clears the binding; the callbacks stay.
    void prepareForReuse();
    // One-time teardown of the media; a later bind revives the view.
    void dispose();
    void notifyContentSizeChanged() { invalidateIntrinsicContentSize(); }

    QORBannerSurfaceAppearance surfaceAppearance() const { return surfaceAppearance_; }
    void setSurfaceAppearance(QORBannerSurfaceAppearance appearance) { surfaceAppearance_ = appearance; }
    void applySurfaceAppearance();
    // One layout pass; nothing at the size of the previous one.
    void applyLayoutMetrics();
    void updateHeaderBottomConstraint();
    bool hasComplianceText() const;

    void layoutSubviews() override;
    void tintColorDidChange() override;
    void didMoveToWindow() override;
    platform::ui::Size intrinsicContentSize() const override;

    // Carousel.
    void startImageCarousel(const std::vector<std::string>& urls);
    void stopImageCarousel();
    void resetMultiImageViews();
    void showCarouselImage(std::int64_t index, bool animated);
    void updateImageCarouselTimer();
    void advanceImageCarousel();
    bool isCarouselHostVisible() const;
    bool isImageCarouselHostVisible() const { return isImageCarouselHostVisible_; }
    void setImageCarouselHostVisible(bool visible) { isImageCarouselHostVisible_ = visible; }

    // Video.
    void startVideo(const platform::URL& url);
    void stopVideo(bool immediately);

    // Taps.
    void onTap();
    void onTapCTAButton();
    void ctaButtonPressed();
    void ctaButtonReleased();
    void onTapCompliance();

    std::function<void()> onTapAd;
    std::function<void()> onTapCTA;
    std::function<void()> onTapComplianceAction;
    std::function<void()> onMraidClose;
    std::function<void()> onMediaReadyForExposure;
    std::function<void()> onMediaLoadFailed;
    std::function<void(const std::string&)> onCarouselImageChanged;

    // What bind shows for the model.
    static QORBannerContentKind contentKind(const QORBannerDisplayModel& model);
    // The bid's images, trimmed, blanks and "null" in any case dropped.
    static std::vector<std::string> carouselImageURLs(const Bid& bid);
    // "name | 推广主体 developer | 版本 version | 大小 size | 功能 | 权限 | 隐私", each part only when present.
    static std::optional<std::string> complianceSummaryText(const std::optional<RespApp>& app);
    static std::string formatByteSize(std::int64_t bytes);

    const LayoutMetrics& activeMetrics() const { return activeMetrics_; }
    const QORBannerSize& requestedBannerSize() const { return requestedBannerSize_; }
    bool showsCloseButton() const { return showsCloseButton_; }
    bool isDisposed() const { return isDisposed_; }
    bool canOpenComplianceDetail() const { return canOpenComplianceDetail_; }
    const std::optional<platform::ui::Size>& videoSize() const { return videoSize_; }
    const std::optional<platform::ui::Size>& imageSize() const { return imageSize_; }
    const std::vector<std::string>& carouselURLs() const { return carouselImageURLs_; }
    std::int64_t carouselImageIndex() const { return carouselImageIndex_; }
    bool hasCarouselTimer() const { return imageCarouselTimer_ != nullptr; }
    bool isWaitingForInitialCarouselImageLoad() const { return isWaitingForInitialCarouselImageLoad_; }
    QORStyledImageContentView* styledContent() const { return styledContent_.get(); }
    platform::media::Player* player() const { return player_.get(); }
    platform::media::PlayerLayer* playerLayer() const { return playerLayer_.get(); }

    platform::ui::View& headerRow() const { return *headerRow_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    QORBannerImageView& imageView() const { return *imageView_; }
    platform::ui::StackView& multiImageStackView() const { return *multiImageStackView_; }
    const std::array<std::shared_ptr<QORBannerImageView>, 3>& multiImageViews() const { return multiImageViews_; }
    platform::ui::View& videoContainerView() const { return *videoContainerView_; }
    QORMRAIDBannerWebView& htmlMraidView() const { return *htmlMraidView_; }
    platform::ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }
    platform::ui::Label& errorLabel() const { return *errorLabel_; }
    platform::ui::ImageView& blurBackgroundView() const { return *blurBackgroundView_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descLabel() const { return *descLabel_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    platform::ui::View& complianceContainer() const { return *complianceContainer_; }
    platform::ui::Label& complianceLabel() const { return *complianceLabel_; }
    platform::ui::View& textScrim() const { return *textScrim_; }

    // The constants a layout pass rewrites, by name, for tests and the layout benchmark.
    struct Constraints {
        std::shared_ptr<platform::ui::LayoutConstraint> titleTrailing, ctaBottom, blurWidth, blurHeight, imageWidth,
            imageHeight, videoWidth, videoHeight, imageLeading, videoLeading, blurLeading, imageToTitle, titleTop,
            titleToDesc, descBottom, ctaWidth, ctaHeight, ctaTrailing, complianceHeight, tagLeading, tagBottom;
        // The tag beside the description instead of in a corner, and the description moved past it.
        std::shared_ptr<platform::ui::LayoutConstraint> descLeading, tagBesideTextLeading, tagBesideTextTop;
        // A tall card's button under the description.
        std::shared_ptr<platform::ui::LayoutConstraint> ctaBelowText;
    };
    const Constraints& constraintsForTesting() const { return c_; }
    bool isCompactArrangementActive() const;

private:
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void buildViewHierarchy();
    void buildHeaderRow(ConstraintList& constraints);
    void buildMediaArea(ConstraintList& constraints);
    void buildTextScrim(ConstraintList& constraints);
    void buildTexts(ConstraintList& constraints);
    void buildCallToAction(ConstraintList& constraints);
    void buildHTMLArea(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void buildComplianceStrip(ConstraintList& constraints);
    void buildArrangements();
    // The banner's height above the strip and its width, as the editorial look measures them.
    struct EditorialFrame {
        double contentHeight = 1;
        double width = 1;
        bool hasStrip = false;
    };
    static void applyEditorialMetrics(LayoutMetrics& m, const EditorialFrame& frame);
    static void applyTallCardMetrics(LayoutMetrics& m, const EditorialFrame& frame, bool editorial);
    // The strip's lines for the banner's size: the summary as one line, or broken between two of its parts;
    // the metrics for them.
    LayoutMetrics complianceLayoutMetrics(double width, double height, bool hasStrip);
    // Where a tall card's column of texts and button starts, so it sits in the middle of the media's height.
    void centreTallCardColumn(LayoutMetrics& m, const EditorialFrame& frame, bool editorial) const;
    void applyTextColors(bool editorial);
    void applyArrangement(bool compact);
    void applyFonts(const LayoutMetrics& m, bool editorial, double height);
    void applyMediaMetrics(const LayoutMetrics& m, bool editorial);
    void applyTextAndCTAMetrics(const LayoutMetrics& m);
    void applyCornerAdTagPlacement(const LayoutMetrics& m, bool editorial, const EditorialFrame& frame);
    void installImageHooks();
    void applyCTAStyle();
    void bindStyledContent(const QORBannerDisplayModel& model);
    void resetStyledContent();
    void bindCompliance(const Bid& bid, bool htmlMode, bool hasVideo);
    void handleImageLoadFinished(bool success);
    void showCarouselBackdrop(std::shared_ptr<const platform::ui::Image> image);
    void handleItemStatus(const platform::Uuid& token);
    void handlePlaying(bool playing);
    void handleFirstFrame(const platform::Uuid& token);
    void playerItemDidReachEnd();
    void generateVideoBackdrop(const std::shared_ptr<platform::media::PlayerItem>& item);
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void showVideoError(const std::string& text);
    void hideVideoError();
    void logVideoFirstFrameMetric(const std::string& outcome);
    void logVideoContainerSize();
    void removeEndObserver();
    static void logDebug(const std::string& message);
    std::weak_ptr<QORBannerContentView> weakSelf();

    QORBannerSurfaceAppearance surfaceAppearance_ = QORBannerSurfaceAppearance::standard;
    std::shared_ptr<QORStyledImageContentView> styledContent_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORBannerImageView> imageView_;
    std::shared_ptr<platform::ui::StackView> multiImageStackView_;
    std::array<std::shared_ptr<QORBannerImageView>, 3> multiImageViews_;
    std::shared_ptr<platform::ui::View> videoContainerView_;
    std::shared_ptr<QORMRAIDBannerWebView> htmlMraidView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::Label> errorLabel_;
    std::shared_ptr<platform::ui::ImageView> blurBackgroundView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descLabel_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<platform::ui::View> complianceContainer_;
    std::shared_ptr<platform::ui::Label> complianceLabel_;
    std::shared_ptr<platform::ui::View> headerRow_;
    std::shared_ptr<platform::ui::View> textScrim_;

    bool canOpenComplianceDetail_ = false;
    // The summary as bound; the strip's label shows it on one or two lines.
    std::string complianceSummary_;
    std::optional<platform::ui::Size> videoSize_;
    std::optional<platform::ui::Size> imageSize_;

    // Video.
    std::shared_ptr<platform::media::Player> player_;
    std::shared_ptr<platform::media::PlayerLayer> playerLayer_;
    platform::KeyValueObservation imageObservation_;
    platform::KeyValueObservation playerItemStatusObservation_;
    platform::KeyValueObservation playerTimeControlObservation_;
    platform::KeyValueObservation playerReadyForDisplayObservation_;
    std::weak_ptr<platform::media::PlayerItem> playbackObservedItem_;
    std::uint64_t endObserverToken_ = 0;
    bool didNotifyVideoReadyForExposure_ = false;
    std::optional<std::uint64_t> videoLoadStartedAtNanoseconds_;
    bool didLogVideoFirstFrameMetric_ = false;
    std::optional<platform::Uuid> videoMetricToken_;
    bool isDisposed_ = false;

    // Layout.
    LayoutMetrics activeMetrics_;
    QORBannerSize requestedBannerSize_ = QORBannerSize::banner320x50;
    platform::ui::Size lastLayoutSize_{0, 0};
    bool showsCloseButton_ = false;
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> compactConstraints_;
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> regularConstraints_;
    Constraints c_;

    // Carousel.
    std::vector<std::string> carouselImageURLs_;
    std::int64_t carouselImageIndex_ = 0;
    std::shared_ptr<platform::RunLoopTimer> imageCarouselTimer_;
    bool isImageCarouselHostVisible_ = true;
    bool isWaitingForInitialCarouselImageLoad_ = false;
    bool shouldAnimateNextCarouselBackdrop_ = false;

    QORViewLifetime lifetime_;
};

}  // namespace qor
