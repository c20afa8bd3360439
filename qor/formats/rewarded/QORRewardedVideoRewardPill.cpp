/*
 * Builds a rounded pill holding an icon, a countdown text and a close button in one horizontal
 * stack. The owner feeds it the remaining seconds and receives close taps through a callback. Once
 * the pill is marked ready, countdown updates are ignored, so the owner can put its own text in
 * the label.
 */
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"

#include <string>

#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"

namespace qor {

using namespace platform::ui;

QORRewardedVideoRewardPill::QORRewardedVideoRewardPill(const Rect& frame)
    : View(frame),
      iconLabel_(std::make_shared<Label>()),
      textLabel_(std::make_shared<Label>()),
      closeButton_(std::make_shared<Button>(ButtonType::system)),
      stackView_(std::make_shared<StackView>()) {
    setupViews();
}

void QORRewardedVideoRewardPill::setupViews() {
    setBackgroundColor(Color::white(0.22, 0.58));
    layer().setCornerRadius(16);
    setClipsToBounds(true);
    iconLabel_->setText("🎁");
    iconLabel_->setFont(Font::system(13, Font::Weight::semibold));
    iconLabel_->setTextAlignment(TextAlignment::center);
    textLabel_->setFont(Font::system(13, Font::Weight::semibold));
    textLabel_->setTextColor(Color::white());
    // Shown until the first countdown update arrives.
    textLabel_->setText("0s后领取观看奖励");
    closeButton_->setTitle("✕", ControlState::normal);
    closeButton_->setAccessibilityIdentifier("qor_rewarded_skip");
    closeButton_->titleLabel().setFont(Font::system(12, Font::Weight::semibold));
    closeButton_->setTitleColor(Color::white(), ControlState::normal);
    closeButton_->setBackgroundColor(Color::white(0, 0.18));
    closeButton_->layer().setCornerRadius(10);
    // The handler is registered through lifetime_ and is handed the pill, so it captures nothing
    // itself.
    closeButton_->addTarget(ControlEvent::touchUpInside, lifetime_.guard(this, [](QORRewardedVideoRewardPill& pill,
                                                                                  Control&) { pill.onTapClose(); }));
    stackView_->setAxis(LayoutAxis::horizontal);
    stackView_->setAlignment(StackAlignment::center);
    stackView_->setSpacing(6);
    // The casts give the three pointers one common type, which the braced list needs for its
    // element type to be deduced.
    for (const auto& arranged : {std::static_pointer_cast<View>(iconLabel_), std::static_pointer_cast<View>(textLabel_),
                                 std::static_pointer_cast<View>(closeButton_)}) {
        arranged->setTranslatesAutoresizingMaskIntoConstraints(false);
        stackView_->addArrangedSubview(arranged);
    }
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stackView_);
    // The numbers fit together: the 20 high button plus 6 above and below makes the minimum height
    // of 32, and the radii of 16 and 10 are half the heights of pill and button.
    LayoutConstraint::activate({
        stackView_->topAnchor().equalTo(topAnchor(), 6),
        stackView_->bottomAnchor().equalTo(bottomAnchor(), -6),
        stackView_->leadingAnchor().equalTo(leadingAnchor(), 10),
        stackView_->trailingAnchor().equalTo(trailingAnchor(), -8),
        iconLabel_->widthAnchor().equalTo(16),
        closeButton_->widthAnchor().equalTo(20),
        closeButton_->heightAnchor().equalTo(20),
        heightAnchor().atLeast(32),
    });
}

void QORRewardedVideoRewardPill::updateCountdown(std::int64_t remainingSeconds) {
    // Keeps a late tick from overwriting the ready text. setRewardReady changes only the flag, so
    // the text has to be set separately.
    if (isRewardReady_) return;
    textLabel_->setText(std::to_string(remainingSeconds < 1 ? 0 : remainingSeconds) + "s后领取观看奖励");
}

void QORRewardedVideoRewardPill::onTapClose() {
    // Calling an empty std::function would throw, so a tap without a callback does nothing.
    if (onCloseTapped) onCloseTapped();
}

}  // namespace qor
