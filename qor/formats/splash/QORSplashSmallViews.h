// Internal: the splash countdown, picture and skip views.
#pragma once

#include <cstdint>

#include "qor/platform/ui/Label.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdSkipButton.h"

namespace qor {

// The remaining seconds on a small dark pill ("5s"). Nothing in the SDK shows it; hosts building their own splash
// layout may. Main thread.
class QORSplashCountdownView final : public platform::ui::Label {
public:
    explicit QORSplashCountdownView(const platform::ui::Rect& frame = {});
    void update(std::int64_t seconds);
};

// The splash picture: the shared remote image view, filling its frame. Main thread.
class QORSplashImageView final : public QORAdImageView {
public:
    explicit QORSplashImageView(const platform::ui::Rect& frame = {});
};

// The splash skip control: a small outlined pill with the countdown in its title ("跳过 3s"), hit over at least
// 44 by 44 points around its centre so the small pill stays easy to reach. Main thread.
class QORSplashSkipButton final : public QORAdSkipButton {
public:
    static constexpr double minimumHitSide = 44;

    explicit QORSplashSkipButton(const platform::ui::Rect& frame = {});

    void updateCountdown(std::int64_t seconds);
    static std::string countdownTitle(std::int64_t seconds) { return "跳过 " + std::to_string(seconds) + "s"; }

    bool pointInside(platform::ui::Point point) const override;
    void layoutSubviews() override;
};

}  // namespace qor
