/*
 * Checks the poster's settings straight after construction, and that the video views' close button
 * matches the shared one in title and intrinsic size.
 */
#include "qor/views/QORVideoPosterView.h"

#include <gtest/gtest.h>

#include "qor/views/QORVideoCloseButton.h"

namespace qor {
namespace {

TEST(QORVideoPosterViewTest, APosterFitsItsPictureClippedOnClear) {
    QORVideoPosterView poster;
    EXPECT_EQ(poster.frame(), platform::ui::Rect{});
    EXPECT_EQ(poster.contentMode(), platform::ui::ContentMode::scaleAspectFit);
    EXPECT_TRUE(poster.clipsToBounds());
    EXPECT_EQ(poster.backgroundColor(), platform::ui::Color::clear());

    // The video close button is the shared one under its own type.
    QORVideoCloseButton close({0, 0, 32, 32});
    // Built with the same frame as the button above, so a mismatch below can only come from the
    // type.
    QORAdCloseButton shared({0, 0, 32, 32});
    EXPECT_EQ(close.title(platform::ui::ControlState::normal), shared.title(platform::ui::ControlState::normal));
    EXPECT_EQ(close.intrinsicContentSize(), shared.intrinsicContentSize());
}

}  // namespace
}  // namespace qor
