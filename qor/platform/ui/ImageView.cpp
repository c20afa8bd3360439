/*
 * Holds a normal and a highlighted image, computes where the shown one lands in the bounds, and
 * reports changes of the normal one. Assigning the normal image updates layout state first and
 * then notifies observers, so handlers already see the new image. Intrinsic size follows the
 * normal image alone, while drawing position and debug text follow whichever image is displayed.
 */
#include "qor/platform/ui/ImageView.h"

#include <cmath>

namespace qor::platform::ui {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setContentHuggingPriority(251, LayoutAxis::horizontal);
    setContentHuggingPriority(251, LayoutAxis::vertical);
}

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
    // The size is read before the pointer is moved into the member; a null image leaves the frame
    // empty.
    if (image) setFrame({{0, 0}, image->size()});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    if (image != image_) {
        // Must be taken before image_ changes, since intrinsicContentSize reads that member.
        // Replacing a 4 x 4 image by another of 4 x 4 asks for layout but keeps the intrinsic size
        // valid.
        const Size before = intrinsicContentSize();
        image_ = std::move(image);
        if (intrinsicContentSize() != before) invalidateIntrinsicContentSize();
        setNeedsLayout();
    }
    // Handlers may set another image or release this view: they get copies of the value and the list.
    if (imageObservers_.empty()) return;
    const std::shared_ptr<const Image> value = image_;
    // Nothing after this call may touch a member, because a handler can have destroyed the view. A
    // handler that sets another image starts a nested round with its own value.
    ObserverList<std::shared_ptr<const Image>>::notify(imageObservers_.live(), value);
}

KeyValueObservation ImageView::observeImage(std::function<void(const std::shared_ptr<const Image>&)> handler,
                                            ObservingOptions options) {
    // The local copy keeps the image alive even if a handler called at once replaces it.
    const std::shared_ptr<const Image> current = image_;
    return observeValue(imageObservers_, current, options, std::move(handler));
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) { highlightedImage_ = std::move(image); }

const std::shared_ptr<const Image>& ImageView::displayedImage() const {
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

Rect ImageView::imageRect() const {
    const auto& img = displayedImage();
    // The null rect means nothing is shown, unlike an empty rect at some position.
    if (!img) return Rect::null();
    return contentRect(contentMode(), img->size(), bounds());
}

Rect ImageView::contentRect(ContentMode mode, Size c, const Rect& b) {
    const auto at = [&](double x, double y) { return Rect{x, y, c.width, c.height}; };
    switch (mode) {
        case ContentMode::scaleToFill:
        case ContentMode::redraw: return b;
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            // Written as negated comparisons so that NaN is caught along with zero and negative
            // sizes, before the divisions.
            if (!(c.width > 0) || !(c.height > 0)) return b;
            const double sx = b.width() / c.width, sy = b.height() / c.height;
            // A 20 x 10 image in 60 x 60 has ratios 3 and 6: fit gives 60 x 30 at y = 15, fill
            // gives 120 x 60 at x = -30.
            const double s = mode == ContentMode::scaleAspectFit ? std::fmin(sx, sy) : std::fmax(sx, sy);
            const double w = c.width * s, h = c.height * s;
            return {b.minX() + (b.width() - w) / 2, b.minY() + (b.height() - h) / 2, w, h};
        }
        case ContentMode::center: return at(b.midX() - c.width / 2, b.midY() - c.height / 2);
        case ContentMode::top: return at(b.midX() - c.width / 2, b.minY());
        case ContentMode::bottom: return at(b.midX() - c.width / 2, b.maxY() - c.height);
        case ContentMode::left: return at(b.minX(), b.midY() - c.height / 2);
        case ContentMode::right: return at(b.maxX() - c.width, b.midY() - c.height / 2);
        case ContentMode::topLeft: return at(b.minX(), b.minY());
        case ContentMode::topRight: return at(b.maxX() - c.width, b.minY());
        case ContentMode::bottomLeft: return at(b.minX(), b.maxY() - c.height);
        case ContentMode::bottomRight: return at(b.maxX() - c.width, b.maxY() - c.height);
    }
    // Reached only by a mode value outside the cases above.
    return b;
}

std::optional<std::string> ImageView::debugText() const {
    const auto& img = displayedImage();
    if (!img) return std::nullopt;
    if (img->isSymbol()) return "symbol:" + img->symbolName();
    if (!img->name().empty()) return "image:" + img->name();
    return std::nullopt;
}

}  // namespace qor::platform::ui
