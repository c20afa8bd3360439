#include "qor/video/QORVideoMuteButton.h"

#include <gtest/gtest.h>

#include "qor/platform/ui/Image.h"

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

}  // namespace
}  // namespace qor
