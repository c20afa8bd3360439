/*
 * Builds a small rounded card with two stacked labels, a fixed title above the reward's name and
 * amount. Styling and layout are done once in the constructor; bind changes just the texts, so it
 * can be called again for another reward.
 */
#include "qor/formats/rewarded/QORRewardedVideoRewardInfoView.h"

#include <string>

#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"

namespace qor {

using namespace platform::ui;

QORRewardedVideoRewardInfoView::QORRewardedVideoRewardInfoView(const Rect& frame)
    : View(frame), titleLabel_(std::make_shared<Label>()), valueLabel_(std::make_shared<Label>()) {
    setupViews();
}

void QORRewardedVideoRewardInfoView::setupViews() {
    setBackgroundColor(Color::white(0, 0.45));
    layer().setCornerRadius(8);
    setClipsToBounds(true);
    titleLabel_->setFont(Font::system(11));
    titleLabel_->setTextColor(Color::white(0.9, 1));
    valueLabel_->setFont(Font::system(13, Font::Weight::semibold));
    valueLabel_->setTextColor(Color::white());
    for (const auto& label : {titleLabel_, valueLabel_}) {
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(label);
    }
    // The chain from top to bottom sets the card's height: 6 above, 2 between and 6 below, so both
    // labels plus 14. Trailing and bottom offsets are negative because they point inwards.
    LayoutConstraint::activate({
        titleLabel_->topAnchor().equalTo(topAnchor(), 6),
        titleLabel_->leadingAnchor().equalTo(leadingAnchor(), 8),
        titleLabel_->trailingAnchor().equalTo(trailingAnchor(), -8),
        valueLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), 2),
        valueLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
        valueLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
        valueLabel_->bottomAnchor().equalTo(bottomAnchor(), -6),
    });
}

void QORRewardedVideoRewardInfoView::bind(const QORRewardedInfo& reward) {
    titleLabel_->setText("奖励");
    // The amount is not checked, so 0 reads "x0".
    valueLabel_->setText(reward.rewardName + " x" + std::to_string(reward.rewardAmount));
}

}  // namespace qor
