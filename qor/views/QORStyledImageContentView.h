// Internal: an SDK-rendered ad in one of the server-chosen display styles.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

struct QORAdDisplayModel;
class QORAdCloseButton;
class QORAdComplianceInfoView;
class QORAdImageView;
class QORAdTagView;

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

// An SDK-rendered ad in one of the server-chosen display styles: one, two or three images with a title, a
// description, an ad badge, an action button, the compliance rows and an optional close button, laid out by fixed
// metrics that differ between a banner slot and a native slot. It loads its own images, tells its owner once that
// it is ready (every image loaded and one successful layout) or once that it failed (a bad binding, an image that
// did not load, or too small an area), and turns taps into plain notifications; the owner reports. Main thread.
class QORStyledImageContentView final : public platform::ui::View, public platform::ui::GestureRecognizerDelegate {
public:
    QORStyledImageContentView(QORSDKDisplayStyle style, bool isBanner, bool showsCloseButton);
    ~QORStyledImageContentView() override;

    // Once per instance, after the handlers are set.
    void bind(const QORAdDisplayModel& model);
    // For an owner being reused: late image answers and layouts are ignored, pending loads withdrawn, readiness and
    // failure no longer told (the tap handlers stay).
    void cancelLoading();

    std::function<void()> onTapAd;
    // The action button, or the compliance rows' own entry.
    std::function<void()> onTapAction;
    std::function<void()> onClose;
    std::function<void()> onReady;
    std::function<void()> onFailure;

    void tapAd();
    void tapAction();
    void tapClose();

    void layoutSubviews() override;
    // A tap on a control or on the compliance rows is never an ad tap.
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;

    QORSDKDisplayStyle style() const { return style_; }
    bool isBanner() const { return isBanner_; }
    bool isFailed() const { return failed_; }
    const std::vector<std::shared_ptr<QORAdImageView>>& imageViews() const { return imageViews_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descriptionLabel() const { return *descriptionLabel_; }
    QORAdTagView& badge() const { return *badge_; }
    platform::ui::Button& actionButton() const { return *actionButton_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }
    QORAdComplianceInfoView& compliance() const { return *compliance_; }

    // The least content height the style needs in a slot of this kind.
    static double minimumContentHeight(QORSDKDisplayStyle style, bool isBanner);

private:
    void fail();
    void imageFinished(std::size_t index, bool success);
    void readyCheck();
    void layoutSideBySide(double inset, double contentWidth, double contentHeight, bool compact);
    void layoutImagesOnTop(double inset, double contentWidth, double contentHeight, bool compact);

    const QORSDKDisplayStyle style_;
    const bool isBanner_;
    std::vector<std::shared_ptr<QORAdImageView>> imageViews_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descriptionLabel_;
    std::shared_ptr<QORAdTagView> badge_;
    std::shared_ptr<platform::ui::Button> actionButton_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    std::shared_ptr<QORAdComplianceInfoView> compliance_;
    std::set<std::size_t> completedImages_;
    bool failed_ = false;
    bool layoutReady_ = false;
    bool didNotifyReady_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
