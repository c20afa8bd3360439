// Internal: a dark, blurred picture of an ad behind its media.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/View.h"

namespace qor {

class QORAdImageView;
class QORVideoCacheRequest;
class QORVideoDiskCache;

namespace platform {
class DispatchQueue;
}

namespace platform {
class URL;
}

namespace platform::ui {
class Image;
}

// A dark, blurred picture of an ad behind its media: the blurred cover image when it loads, otherwise a blurred
// frame taken from the video near its start; the plain backdrop colour under a veil until then, or when neither
// works. The frame comes from the video cache's copy, the one the player plays, not from a fetch of its own. Every
// asynchronous result carries a token, so a backdrop reused for another ad never shows the previous
// ad's picture. Takes no touches. Main thread; frames and blurs are made on a queue of its own, and the blur of a
// cached cover is kept beside it in the decoded-image cache (DecodedImageCache), so it is made once per picture
// and size.
class QORVideoBackdropView final : public platform::ui::View {
public:
    static constexpr double blurRadius = 12;
    static constexpr double shownAlpha = 0.92;

    explicit QORVideoBackdropView(const platform::ui::Rect& frame = {});
    ~QORVideoBackdropView() override;

    // Forgets the current configuration: pending results are dropped and the picture cleared.
    void reset();
    // Shows the blurred cover, or a blurred frame of the video when there is no cover or it fails to load. The
    // configuration in place asked for again keeps its load or picture.
    void configure(const std::string& coverImageURL, const std::string& videoURL);

    QORAdImageView& imageView() const { return *imageView_; }
    // Its blurred picture is on show (until then the image view stays transparent, even over a loaded cover).
    bool showsPicture() const;
    platform::ui::View& tintView() const { return *tintView_; }

    // The blur's radius in `image`'s pixels: blurRadius points of a view of `viewSize` that shows it
    // aspect-filled, so a clip's resolution does not change how soft its backdrop looks; blurRadius points of the
    // picture itself while the view has no size.
    static double blurPixelRadius(const platform::ui::Image& image, platform::ui::Size viewSize);
    // The blurred copy of `image` at its scale, for a view of `viewSize`; none when it has no pixels or blurring
    // fails. Any thread.
    static std::shared_ptr<const platform::ui::Image> blurred(const platform::ui::Image& image,
                                                              platform::ui::Size viewSize = {});
    // The same blur kept at a quarter of the pixels per side, at the same size in points: a blur this wide leaves
    // no detail the full-size copy would show, and it keeps a sixteenth of the memory. Any thread.
    static constexpr int reducedBlurFactor = 4;
    static std::shared_ptr<const platform::ui::Image> blurredReduced(const platform::ui::Image& image,
                                                                     platform::ui::Size viewSize = {});

    // Keep the reduced blurred copy (see blurredReduced) instead of a full-size one: for views that stay on
    // screen for long and in numbers, such as banners.
    bool keepsReducedBlur() const { return keepsReducedBlur_; }
    void setKeepsReducedBlur(bool reduced) { keepsReducedBlur_ = reduced; }
    // The cache frames are read through; the process-wide one unless set.
    void setVideoCache(std::shared_ptr<QORVideoDiskCache> cache) { videoCache_ = std::move(cache); }

    void layoutSubviews() override;

private:
    void deriveFromVideo(const std::string& videoURL);
    void deriveFromFile(const platform::URL& playable, const platform::Uuid& token, const std::string& videoURL);
    // `cacheKey`: where the decoded-image cache holds `image`, which then keeps its blur beside it.
    void blur(std::shared_ptr<const platform::ui::Image> image, std::optional<platform::Uuid> token,
              std::optional<std::string> cacheKey);
    void show(std::shared_ptr<const platform::ui::Image> image);
    std::weak_ptr<QORVideoBackdropView> weakSelf();

    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<platform::ui::View> tintView_;
    std::shared_ptr<platform::DispatchQueue> frameQueue_;
    std::optional<platform::Uuid> frameToken_;
    std::optional<platform::Uuid> contentToken_;
    std::optional<std::string> currentVideoURLString_;
    std::shared_ptr<QORVideoDiskCache> videoCache_;
    std::shared_ptr<QORVideoCacheRequest> videoCacheRequest_;
    bool keepsReducedBlur_ = false;
    // The picture last blurred, where the decoded-image cache holds it, and the radius its blur was made with:
    // a view that changes size blurs it again for its new size.
    std::shared_ptr<const platform::ui::Image> blurSource_;
    std::optional<std::string> blurSourceKey_;
    double blurSourceRadius_ = 0;
    // Cover and video of the configuration in place, trimmed; none after reset().
    std::optional<std::pair<std::string, std::string>> configured_;
};

}  // namespace qor
