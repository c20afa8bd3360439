// Public: a view that shows an image.
#pragma once

#include <functional>
#include <memory>

#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

// Shows an image placed by the content mode; its intrinsic size is the image's size in points. Image views
// take no touches unless told to.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(std::shared_ptr<const Image> image);

    const std::shared_ptr<const Image>& image() const { return image_; }
    // Every assignment is announced to the image's observers, also one that sets the same image again.
    void setImage(std::shared_ptr<const Image> image);
    // Observes the image property: the handler runs on the main thread, inside setImage.
    KeyValueObservation observeImage(std::function<void(const std::shared_ptr<const Image>&)> handler,
                                     ObservingOptions options = ObservingOptions::newValues);
    const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    // The image on show: the highlighted one while highlighted, when there is one.
    const std::shared_ptr<const Image>& displayedImage() const;

    // Where the image draws inside the bounds.
    Rect imageRect() const;
    // Where content of `contentSize` goes inside `bounds` for a content mode.
    static Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);

    Size intrinsicContentSize() const override;
    std::optional<std::string> debugText() const override;

private:
    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> highlightedImage_;
    ObserverList<std::shared_ptr<const Image>> imageObservers_;
    bool highlighted_ = false;
};

}  // namespace qor::platform::ui
