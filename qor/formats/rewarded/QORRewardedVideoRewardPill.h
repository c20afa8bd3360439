// Internal: the countdown and reward pill of a rewarded video.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform::ui {
class Button;
class Label;
class StackView;
}  // namespace platform::ui

// The countdown and reward pill at the top left of a rewarded video, with its ✕ skip button. The rewarded view
// drives its states. Main thread.
class QORRewardedVideoRewardPill final : public platform::ui::View {
public:
    explicit QORRewardedVideoRewardPill(const platform::ui::Rect& frame = {});

    // "<n>s后领取观看奖励" with values below 1 shown as 0; nothing while the pill is ready.
    void updateCountdown(std::int64_t remainingSeconds);
    void onTapClose();

    bool isRewardReady() const { return isRewardReady_; }
    void setRewardReady(bool ready) { isRewardReady_ = ready; }
    std::function<void()> onCloseTapped;

    platform::ui::Label& iconLabel() const { return *iconLabel_; }
    platform::ui::Label& textLabel() const { return *textLabel_; }
    platform::ui::Button& closeButton() const { return *closeButton_; }
    platform::ui::StackView& stackView() const { return *stackView_; }

private:
    void setupViews();

    std::shared_ptr<platform::ui::Label> iconLabel_;
    std::shared_ptr<platform::ui::Label> textLabel_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    bool isRewardReady_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
