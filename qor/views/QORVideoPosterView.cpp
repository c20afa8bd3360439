/*
 * Sets up an image view that shows whole pictures, leaving uncovered parts of its frame clear.
 */
#include "qor/views/QORVideoPosterView.h"

namespace qor {

QORVideoPosterView::QORVideoPosterView(const platform::ui::Rect& frame) : QORAdImageView(frame) {
    setContentMode(platform::ui::ContentMode::scaleAspectFit);
    setClipsToBounds(true);
    setBackgroundColor(platform::ui::Color::clear());
}

}  // namespace qor
