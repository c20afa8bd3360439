#include "qor/platform/ui/Layer.h"
#include "qor/video/QORVideoMuteButton.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"

namespace qor {
namespace {

using platform::ui::ControlState;

TEST(QORVideoMuteButtonTest, AStyleChangeWaitsForTheNextStateForItsContent) {
    QORVideoMuteButton button;
    EXPECT_TRUE(button.isMuted());
    EXPECT_EQ(button.title(ControlState::normal), "静音");
    EXPECT_EQ(button.image(ControlState::normal), nullptr);
    EXPECT_EQ(button.layer().cornerRadius(), 4);

    button.setMuted(false);
    EXPECT_EQ(button.title(ControlState::normal), "有声");

    button.setUseCompactIconStyle(true);
    EXPECT_EQ(button.layer().cornerRadius(), 16);
    EXPECT_EQ(button.title(ControlState::normal), "有声") << "content follows the next state";
    button.setMuted(false);
    EXPECT_EQ(button.title(ControlState::normal), std::nullopt);
    ASSERT_TRUE(button.image(ControlState::normal));
    EXPECT_EQ(button.image(ControlState::normal)->symbolName(), "speaker.wave.2.fill");
    button.setMuted(true);
    EXPECT_EQ(button.image(ControlState::normal)->symbolName(), "speaker.slash.fill");
}

// A compact button keeps the text title its owner set before switching it (the rewarded view does so) until the
// next state: on the 32-point circle that text stays inside the square the circle holds, leaving it a margin.
TEST(QORVideoMuteButtonTest, ATextLeftOnTheCompactCircleFitsInsideIt) {
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        QORVideoMuteButton button(platform::ui::Rect{0, 0, 32, 32});
        button.setMuted(muted);
        button.setUseCompactIconStyle(true);
        button.layoutIfNeeded();
        ASSERT_TRUE(button.title(ControlState::normal).has_value());
        const auto text = button.titleLabel().intrinsicContentSize();
        const double square = 32 / std::sqrt(2.0);
        EXPECT_LE(text.width, square);
        EXPECT_LE(text.height, square);
        EXPECT_FALSE(button.titleLabel().displayedLayout().truncated);
    }
}

}  // namespace
}  // namespace qor
