/*
 * Builds an ad from fixed subviews, fills it from a display model and places everything by
 * computed frames. The constructor creates and wires the subviews, bind sets the texts and starts
 * the image loads, and layoutSubviews does the arithmetic for one of two arrangements. Readiness
 * needs two things that may come in either order: a success from each image view and one completed
 * layout; both paths end in readyCheck. Any path can fail instead, and failed_ then makes later
 * image answers and layouts return early.
 */
#include "qor/views/QORStyledImageContentView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/response/DisplayStyleImages.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {

bool isSideBySide(QORSDKDisplayStyle style) {
    return style == QORSDKDisplayStyle::imageLeftTextRight || style == QORSDKDisplayStyle::textLeftImageRight;
}

std::size_t imageViewCount(QORSDKDisplayStyle style) {
    // The default style shows one image view, though it never binds.
    return static_cast<std::size_t>(imageCount(style).value_or(1));
}

}  // namespace

QORStyledImageContentView::QORStyledImageContentView(QORSDKDisplayStyle style, bool isBanner, bool showsCloseButton)
    : style_(style),
      isBanner_(isBanner),
      titleLabel_(std::make_shared<Label>()),
      descriptionLabel_(std::make_shared<Label>()),
      badge_(std::make_shared<QORAdTagView>()),
      actionButton_(std::make_shared<Button>(ButtonType::system)),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      compliance_(std::make_shared<QORAdComplianceInfoView>()) {
    // The number of image views is fixed here for the life of the view; bind later demands exactly
    // that many URLs.
    for (std::size_t i = 0; i < imageViewCount(style); ++i) imageViews_.push_back(std::make_shared<QORAdImageView>());

    setBackgroundColor(Color::white());
    setClipsToBounds(true);
    setAccessibilityIdentifier(std::string("qor_styled_") + (isBanner ? "banner" : "native") + "_" +
                               std::string(toString(style)));
    for (std::size_t i = 0; i < imageViews_.size(); ++i) {
        auto& image = *imageViews_[i];
        image.setContentMode(ContentMode::scaleAspectFill);
        image.setClipsToBounds(true);
        image.layer().setCornerRadius(5);
        image.setRequiresStaticImage(true);
        image.setAccessibilityIdentifier("qor_styled_image_" + std::to_string(i));
        addSubview(imageViews_[i]);
    }
    titleLabel_->setAccessibilityIdentifier("qor_styled_title");
    descriptionLabel_->setAccessibilityIdentifier("qor_styled_description");
    actionButton_->setAccessibilityIdentifier("qor_styled_action");
    compliance_->setAccessibilityIdentifier("qor_styled_compliance");
    titleLabel_->setTextColor(QORAdUIStyle::titleTextColor());
    descriptionLabel_->setTextColor(QORAdUIStyle::captionTextColor());
    titleLabel_->setLineBreakMode(LineBreakMode::truncateTail);
    descriptionLabel_->setLineBreakMode(LineBreakMode::truncateTail);

    badge_->configureCornerBadge();
    badge_->setAccessibilityIdentifier("qor_styled_badge");
    badge_->setBackgroundColor(Color::white());
    badge_->setTextColor(QORAdUIStyle::captionTextColor());
    badge_->layer().setBorderWidth(0.5);
    badge_->layer().setBorderColor(QORAdUIStyle::cardBorderColor());

    actionButton_->layer().setCornerRadius(6);
    actionButton_->titleLabel().setLineBreakMode(LineBreakMode::truncateTail);

    // Without a close button the view is only hidden, so layout can set its frame in either case.
    closeButton_->setHidden(!showsCloseButton);
    closeButton_->setBackgroundColor(Color::white(1, 0.94));
    // The platform's secondary label colour.
    closeButton_->setTitleColor(Color::rgb(60.0 / 255, 60.0 / 255, 67.0 / 255, 0.6), ControlState::normal);

    // Added after the images, so they draw on top of them. The close button comes last because its
    // frame overlaps the top right corner of the content.
    addSubview(titleLabel_);
    addSubview(descriptionLabel_);
    addSubview(badge_);
    addSubview(actionButton_);
    addSubview(compliance_);
    addSubview(closeButton_);

    auto tap = std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORStyledImageContentView& view, GestureRecognizer&) { view.tapAd(); }));
    // As delegate, this view can refuse touches in gestureRecognizerShouldReceive before they
    // count as ad taps.
    tap->setDelegate(this);
    addGestureRecognizer(std::move(tap));
    actionButton_->addTarget(ControlEvent::touchUpInside, lifetime_.guard(this, [](QORStyledImageContentView& view,
                                                                                   Control&) { view.tapAction(); }));
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORStyledImageContentView& view, Control&) { view.tapClose(); }));
    // The owner's handler is looked up at tap time, so it may be set or replaced after
    // construction.
    compliance_->onTapAction = lifetime_.guard(this, [](QORStyledImageContentView& view) {
        if (view.onTapAction) view.onTapAction();
    });
}

QORStyledImageContentView::~QORStyledImageContentView() {
    // Recognizers are shared objects and may outlive the view; clearing the delegate keeps them
    // from calling into a destroyed one.
    for (auto& recognizer : gestureRecognizers()) recognizer->setDelegate(nullptr);
}

// Measured without insets and compliance rows. The values leave some image height: a native double
// image at 92 keeps 92 - 44 - 30 - 6 = 12, and a banner with images on top at 30 keeps 30 - 17 - 4
// = 9.
double QORStyledImageContentView::minimumContentHeight(QORSDKDisplayStyle style, bool isBanner) {
    if (isBanner) return 30;
    if (isSideBySide(style)) return 82;
    if (style == QORSDKDisplayStyle::doubleImage) return 92;
    return 72;
}

void QORStyledImageContentView::bind(const QORAdDisplayModel& model) {
    const auto urls = selectImageURLs(style_, model.rawBid);
    // Equal counts keep the index into urls in range below. The failure is reported from inside
    // bind, before any text is set or load started.
    if (!urls || urls->size() != imageViews_.size()) {
        fail();
        return;
    }
    titleLabel_->setText(model.nativeData.title);
    descriptionLabel_->setText(model.nativeData.descriptionText);
    actionButton_->setTitle(model.nativeData.callToAction, ControlState::normal);
    // Bound before the layout at the end, which asks this view whether it is hidden, whether it is
    // inline and how tall its text is.
    compliance_->bind(model.rawBid, model.nativeData.callToAction, true, true);
    // Each image view is owned by this view, so a strong reference in its callback would form a
    // cycle and neither would be freed. sharedFromThis also means the view must already be held by
    // a shared_ptr when bind is called.
    const std::weak_ptr<QORStyledImageContentView> weak =
        std::static_pointer_cast<QORStyledImageContentView>(sharedFromThis());
    for (std::size_t i = 0; i < imageViews_.size(); ++i) {
        // Set before the URL, so that a load finishing at once is still heard.
        imageViews_[i]->onImageLoadFinished = [weak, i](bool success) {
            if (auto view = weak.lock()) view->imageFinished(i, success);
        };
        imageViews_[i]->setImageURL((*urls)[i]);
    }
    setNeedsLayout();
    // Laying out now lets a view that has its size succeed or fail within bind. With no size yet,
    // the pass ends early and a later one decides.
    layoutIfNeeded();
}

void QORStyledImageContentView::cancelLoading() {
    // Set directly rather than through fail(), so the owner is not told of a failure. Nothing
    // resets the flag, so this instance stays finished.
    failed_ = true;
    for (auto& image : imageViews_) {
        // Removed before the cancel, so a callback made during cancelling finds no handler.
        image->onImageLoadFinished = nullptr;
        image->cancelImageLoad();
        image->setImage(nullptr);
    }
    compliance_->prepareForReuse();
    onReady = nullptr;
    onFailure = nullptr;
}

void QORStyledImageContentView::fail() {
    // Set before the handler runs, so a layout or image answer triggered from inside it is already
    // ignored.
    failed_ = true;
    if (onFailure) onFailure();
}

void QORStyledImageContentView::imageFinished(std::size_t index, bool success) {
    if (failed_) return;
    if (!success) {
        fail();
        return;
    }
    // A set of indexes rather than a counter: if image 0 reports success twice, it still counts
    // once.
    completedImages_.insert(index);
    readyCheck();
}

void QORStyledImageContentView::readyCheck() {
    if (failed_ || didNotifyReady_) return;
    // Before bind no image has completed, so an early layout alone cannot signal readiness.
    if (layoutReady_ && completedImages_.size() == imageViews_.size()) {
        // Set before the call, so a layout started by the handler does not notify again.
        didNotifyReady_ = true;
        if (onReady) onReady();
    }
}

void QORStyledImageContentView::tapAd() {
    if (onTapAd) onTapAd();
}

void QORStyledImageContentView::tapAction() {
    if (onTapAction) onTapAction();
}

void QORStyledImageContentView::tapClose() {
    if (onClose) onClose();
}

bool QORStyledImageContentView::gestureRecognizerShouldReceive(GestureRecognizer&, const Touch& touch) {
    // Walks up from the touched view, and the nearest match decides. A touch on the badge reaches
    // this view and counts; one inside the action button meets a Control first and is refused. A
    // touch without a view is accepted.
    for (const View* view = touch.view(); view != nullptr; view = view->superview()) {
        if (view == this) return true;
        if (dynamic_cast<const Control*>(view) != nullptr || view == compliance_.get()) return false;
    }
    return true;
}

void QORStyledImageContentView::layoutSubviews() {
    View::layoutSubviews();
    if (failed_) return;
    const double width = bounds().width();
    const double height = bounds().height();
    // The negated comparisons catch NaN as well as zero. An empty area is not a failure, since the
    // view may not have been sized yet; a real width under 200 is.
    if (!(width > 0) || !(height > 0)) return;
    if (width < 200) {
        fail();
        return;
    }
    // A 50 high banner gets 4, a taller one beyond 65 gets 8, and a native slot gets 12.
    const double inset = isBanner_ ? (height <= 65 ? 4 : 8) : 12;
    const double contentWidth = std::max(width - 2 * inset, 1.0);
    double complianceHeight = 0;
    if (!compliance_->isHidden()) {
        complianceHeight = 42;
        if (compliance_->usesInlineSummary() && std::isfinite(contentWidth)) {
            // The 10000 is a height large enough not to limit the text, so the label reports what
            // it needs at this width. The result is rounded up and kept at 28 or more.
            const double needed = compliance_->sponsorLabel().sizeThatFits({contentWidth, 10000}).height;
            complianceHeight = std::max(28.0, std::ceil(needed));
        }
    }
    // Pinned to the bottom inset; the max stops it from rising above the top inset in a slot too
    // short for it.
    compliance_->setFrame({inset, std::max(inset, height - inset - complianceHeight), contentWidth, complianceHeight});
    // A native slot of 300 by 250 with rows of 42 leaves 250 - 24 - 42 - 4 = 180. A 320 by 50
    // banner has 42 with the rows hidden but at most 10 with them shown, which fails the check
    // below.
    double contentHeight = height - 2 * inset - complianceHeight - (complianceHeight > 0 ? 4 : 0);
    contentHeight = std::max(contentHeight, 1.0);
    if (contentHeight < minimumContentHeight(style_, isBanner_)) {
        fail();
        return;
    }
    // Decided by what is left, not by the slot: a 100 high banner with rows of 28 leaves 52 and is
    // compact, although its inset is 8.
    const bool compact = isBanner_ && contentHeight <= 65;

    titleLabel_->setFont(Font::system(isBanner_ ? (compact ? 11 : 14) : 16, Font::Weight::semibold));
    descriptionLabel_->setFont(Font::system(isBanner_ ? (compact ? 9 : 11) : 13));
    // Set once, to its final value: changing it asks for another layout pass.
    const bool twoLineTitle = !isBanner_ && (isSideBySide(style_) || style_ == QORSDKDisplayStyle::doubleImage);
    titleLabel_->setNumberOfLines(twoLineTitle ? 2 : 1);
    descriptionLabel_->setNumberOfLines(1);
    // Restored on each pass because the compact arrangement with images on top hides it, and the
    // slot may have grown since.
    descriptionLabel_->setHidden(false);
    badge_->setFont(Font::system(compact ? 8 : 10));
    actionButton_->titleLabel().setFont(Font::system(compact ? 10 : 13, Font::Weight::medium));
    // Read on each pass, so a changed tint is picked up by the next layout.
    actionButton_->setTitleColor(tintColor(), ControlState::normal);
    actionButton_->setBackgroundColor(tintColor().withAlpha(0.08));
    closeButton_->setFrame({std::max(width - 30, 0.0), 2, 28, 28});

    if (isSideBySide(style_)) {
        layoutSideBySide(inset, contentWidth, contentHeight, compact);
    } else {
        layoutImagesOnTop(inset, contentWidth, contentHeight, compact);
    }
    layoutReady_ = true;
    // The images may have finished before this first usable layout, and then no later image answer
    // would trigger the check.
    readyCheck();
}

void QORStyledImageContentView::layoutSideBySide(double inset, double cw, double ch, bool compact) {
    const double imageWidth = (isBanner_ ? 0.37 : 0.38) * cw;
    const double gap = isBanner_ ? 10 : 12;
    // With a content width of 276 in a native slot, the image takes 104.88 and the text 276 -
    // 104.88 - 12 = 159.12.
    const double textWidth = std::max(cw - imageWidth - gap, 1.0);
    const bool imageLeft = style_ == QORSDKDisplayStyle::imageLeftTextRight;
    const double textX = imageLeft ? inset + imageWidth + gap : inset;
    const double imageX = imageLeft ? inset : inset + textWidth + gap;
    imageViews_[0]->setFrame({imageX, inset, imageWidth, ch});

    const double buttonWidth = std::min(0.48 * textWidth, compact ? 46.0 : 84.0);
    const double buttonHeight = std::min(ch, compact ? 22.0 : 30.0);
    const Rect button{textX + textWidth - buttonWidth, inset + ch - buttonHeight, buttonWidth, buttonHeight};
    actionButton_->setFrame(button);
    if (!compact) {
        const double titleHeight = isBanner_ ? 19 : std::min(0.34 * ch, 42.0);
        // Centres title, description and button as one group; 20 covers the description with its
        // gap and 8 the space above the button. For a height of 180 this gives (180 - 42 - 20 - 30
        // - 8) / 2 = 40. A group that is too tall starts at the inset.
        const double titleY = inset + std::max(0.0, (ch - titleHeight - 20 - buttonHeight - 8) / 2);
        // With the image on the left, the text column ends at the right edge under the close
        // button, so the title gives up 15.
        const Rect title{textX, titleY, imageLeft ? textWidth - 15 : textWidth, titleHeight};
        titleLabel_->setFrame(title);
        // The description shrinks when the button is near: a banner with 66 of content height
        // leaves 36 - 19 - 3 = 14 instead of 18.
        descriptionLabel_->setFrame(
            {textX, title.maxY() + 2, textWidth, std::clamp(button.minY() - title.maxY() - 3, 1.0, 18.0)});
        badge_->setFrame({textX, button.midY() - 8, 32, 16});
    } else {
        // In compact form the button takes the right side of the text column, so the title stops 4
        // before it, and badge and description share the bottom line.
        const Rect title{textX, inset, std::max(textWidth - buttonWidth - 4, 1.0), std::min(ch / 2, 15.0)};
        titleLabel_->setFrame(title);
        const Rect badge{textX, inset + ch - 12, 24, 12};
        badge_->setFrame(badge);
        descriptionLabel_->setFrame({textX + 28, badge.minY(), std::max(title.width() - 28, 1.0), 12});
    }
}

void QORStyledImageContentView::layoutImagesOnTop(double inset, double cw, double ch, bool compact) {
    const std::size_t count = imageViews_.size();
    const bool stacked = !isBanner_ && style_ == QORSDKDisplayStyle::doubleImage;
    const double gap = isBanner_ ? 4 : 6;
    // Height of the row below the images. When stacked, title and description move into the 44
    // above them, so that row holds just the badge and the button.
    const double block = isBanner_ ? (ch <= 65 ? 17 : 34) : (stacked ? 30 : 46);
    const double topOffset = stacked ? 44 : 0;
    const double imageHeight = std::max(ch - topOffset - block - gap, 1.0);
    const double imageTop = inset + topOffset;
    // Three images in a width of 276 get (276 - 12) / 3 = 88 each.
    const double imageWidth = std::max((cw - static_cast<double>(count - 1) * gap) / static_cast<double>(count), 1.0);
    for (std::size_t i = 0; i < count; ++i) {
        imageViews_[i]->setFrame(
            {inset + static_cast<double>(i) * (imageWidth + gap), imageTop, imageWidth, imageHeight});
    }
    const double textTop = imageTop + imageHeight + gap;
    const double buttonWidth = isBanner_ ? (ch <= 65 ? 48 : 65) : 90;
    actionButton_->setFrame({inset + cw - buttonWidth, textTop, buttonWidth, block});
    if (stacked) {
        // The 22 left free on the right keeps the text clear of the close button.
        titleLabel_->setFrame({inset, inset, cw - 22, 22});
        descriptionLabel_->setFrame({inset, inset + 24, cw - 22, 18});
        badge_->setFrame({inset, textTop + 7, 32, 16});
    } else if (compact) {
        // The 38 covers a gap of 4, the badge of 25 and 9 before the button. At a content width of
        // 312 the title gets 312 - 48 - 38 = 226.
        const Rect title{inset, textTop, std::max(cw - buttonWidth - 38, 1.0), block};
        titleLabel_->setFrame(title);
        badge_->setFrame({title.maxX() + 4, textTop + 2, 25, 12});
        descriptionLabel_->setHidden(true);
    } else {
        const double textWidth = std::max(cw - buttonWidth - 8, 1.0);
        const double titleHeight = isBanner_ ? 17 : 23;
        titleLabel_->setFrame({inset, textTop, textWidth, titleHeight});
        const Rect badge{inset, textTop + titleHeight + 2, 30, isBanner_ ? 13.0 : 16.0};
        badge_->setFrame(badge);
        // Starts 35 in, past the 30 wide badge and a gap of 5, and shares its height so both read
        // as one line.
        descriptionLabel_->setFrame({inset + 35, badge.minY(), std::max(textWidth - 35, 1.0), badge.height()});
    }
}

}  // namespace qor
