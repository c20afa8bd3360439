/*
 * Paints a blurred still under a dark tint, to lie behind other content. configure() loads a cover
 * image, or falls back to an early frame of the video, and hands the sharp picture to blur(),
 * which works on a serial queue and shows the result on the main queue. Random tokens tie queued
 * work to the binding that started it, so results that arrive after a reset or a new binding are
 * dropped. The sharp source is kept, so that a layout pass can blur it again when the view's size
 * calls for another radius.
 */
#include "qor/views/QORVideoBackdropView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "qor/platform/image/AreaResampler.h"
#include "qor/platform/image/Bitmap.h"
#include "qor/platform/image/GaussianBlur.h"
#include "qor/platform/media/AssetImageGenerator.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/views/DecodedImageCache.h"
#include "qor/views/QORAdImageView.h"

namespace qor {

using platform::Uuid;
using platform::ui::Color;
using platform::ui::Image;

// The tint is added after the image view and so lies over the picture. Until a blur is shown, the
// image view has alpha 0 and only the tinted background colour is seen.
QORVideoBackdropView::QORVideoBackdropView(const platform::ui::Rect& frame)
    : View(frame),
      imageView_(std::make_shared<QORAdImageView>()),
      tintView_(std::make_shared<platform::ui::View>()),
      frameQueue_(platform::DispatchQueue::makeSerial("com.lantrel.ads.videoBackdrop.frame")) {
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
    setBackgroundColor(Color::rgb(0.17, 0.19, 0.23));
    setAccessibilityIdentifier("qor_material_glass_backdrop");
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    imageView_->setContentMode(platform::ui::ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    imageView_->setAlpha(0);
    imageView_->setAccessibilityIdentifier("qor_material_blurred_image");
    tintView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tintView_->setBackgroundColor(Color::black().withAlpha(0.16));
    tintView_->setUserInteractionEnabled(false);
    tintView_->setAccessibilityIdentifier("qor_material_glass_overlay");
    addSubview(imageView_);
    addSubview(tintView_);
    platform::ui::LayoutConstraint::activate({
        imageView_->topAnchor().equalTo(topAnchor()),
        imageView_->leadingAnchor().equalTo(leadingAnchor()),
        imageView_->trailingAnchor().equalTo(trailingAnchor()),
        imageView_->bottomAnchor().equalTo(bottomAnchor()),
        tintView_->topAnchor().equalTo(topAnchor()),
        tintView_->leadingAnchor().equalTo(leadingAnchor()),
        tintView_->trailingAnchor().equalTo(trailingAnchor()),
        tintView_->bottomAnchor().equalTo(bottomAnchor()),
    });
}

QORVideoBackdropView::~QORVideoBackdropView() { reset(); }

// Needs the view to be owned by a shared_ptr already, so it can't be called from the constructor.
std::weak_ptr<QORVideoBackdropView> QORVideoBackdropView::weakSelf() {
    return std::static_pointer_cast<QORVideoBackdropView>(sharedFromThis());
}

// Clearing both tokens is what disowns work already queued: a block's captured token no longer
// equals the empty member. The load handler must go too, because blur() shows a cached result
// without comparing tokens. Dropping blurSource_ keeps a later layout pass from bringing the old
// picture back.
void QORVideoBackdropView::reset() {
    configured_.reset();
    frameToken_.reset();
    if (auto request = std::exchange(videoCacheRequest_, nullptr)) request->cancel();
    contentToken_.reset();
    currentVideoURLString_.reset();
    imageView_->cancelImageLoad();
    imageView_->onImageLoadFinished = nullptr;
    imageView_->setImage(nullptr);
    imageView_->setAlpha(0);
    blurSource_.reset();
    blurSourceKey_.reset();
}

// Both addresses are trimmed before they are compared, so a change in surrounding spaces alone
// does not restart the load, and a cover of only spaces counts as none.
void QORVideoBackdropView::configure(const std::string& coverImageURL, const std::string& videoURL) {
    std::string cover = platform::text::trimmed(coverImageURL);
    std::string video = platform::text::trimmed(videoURL);
    // Starting over would withdraw the download the view shares with its owner's picture (a banner's carousel
    // shows its first picture right after the banner is bound) and flash the backdrop.
    if (configured_ && configured_->first == cover && configured_->second == video) return;
    reset();
    configured_.emplace(cover, video);
    const Uuid token = Uuid::random();
    contentToken_ = token;
    currentVideoURLString_ = video;
    if (cover.empty()) {
        deriveFromVideo(video);
        return;
    }
    // The cover loads into the image view, which stays transparent until its blurred copy replaces it.
    imageView_->onImageLoadFinished = [weak = weakSelf(), token, video](bool success) {
        auto self = weak.lock();
        if (!self) return;
        // A load that reports success but leaves no image is treated as a failure and falls back
        // to the video.
        if (success && self->imageView_->image()) {
            self->blur(self->imageView_->image(), token, self->imageView_->shownCacheKey());
        } else {
            self->deriveFromVideo(video);
        }
    };
    // The handler is set before this call because a cached cover may finish at once.
    imageView_->setImageURL(cover);
}

void QORVideoBackdropView::deriveFromVideo(const std::string& videoURL) {
    if (videoURL.empty()) return;
    const auto url = platform::URL::parse(videoURL);
    // Only web videos are read: a local path in a bid must not open a file of the host.
    const std::string scheme = url ? platform::text::lowercased(url->scheme().value_or("")) : "";
    // An address that did not parse has an empty scheme and ends here, so url holds a value below.
    if (scheme != "http" && scheme != "https") return;
    const Uuid token = Uuid::random();
    // frameToken_ guards the steps up to the captured frame, while contentToken_ guards the blur
    // that follows.
    frameToken_ = token;
    currentVideoURLString_ = videoURL;
    // The frame is read from the copy the video cache fetches for the player too: the show fetches the video once.
    if (!videoCache_) videoCache_ = QORVideoDiskCache::shared();
    if (auto request = std::exchange(videoCacheRequest_, nullptr)) request->cancel();
    videoCacheRequest_ = videoCache_->requestVideo(
        *url, std::nullopt, [weak = weakSelf(), token, videoURL](const QORVideoCacheAnswer& answer) {
            platform::runOnMainAsync([weak, token, videoURL, answer] {
                auto self = weak.lock();
                if (!self || self->frameToken_ != token) return;
                if (answer.failure) {
                    // With neither cover nor video copy, the request is released and the plain
                    // tinted background stays.
                    if (auto request = std::exchange(self->videoCacheRequest_, nullptr)) request->cancel();
                    return;
                }
                self->deriveFromFile(answer.url, token, videoURL);
            });
        });
}

void QORVideoBackdropView::deriveFromFile(const platform::URL& playable, const Uuid& token,
                                          const std::string& videoURL) {
    // The block works on captured copies only; the weak reference is locked back on the main
    // queue, where the view's state is read and changed.
    frameQueue_->async([weak = weakSelf(), token, videoURL, playable] {
        platform::media::AssetImageGenerator generator(playable);
        generator.setAppliesPreferredTrackTransform(true);
        generator.setMaximumSize({720, 1280});
        // Asked for 0.1 with no tolerance before and 0.5 after, the generator may answer with a
        // frame from 0.1 to 0.6, but not an earlier one.
        generator.setRequestedTimeToleranceBefore(0);
        generator.setRequestedTimeToleranceAfter(0.5);
        auto frame = generator.copyImage(0.1);
        // A failed capture still goes on to the main queue as null, because the cache request has
        // to be released there.
        std::shared_ptr<const Image> image = frame ? *frame : nullptr;
        platform::DispatchQueue::main()->async([weak, token, videoURL, image = std::move(image)] {
            auto self = weak.lock();
            if (!self || self->frameToken_ != token) return;
            // The frame is taken: the copy need not stay pinned for the backdrop.
            if (auto request = std::exchange(self->videoCacheRequest_, nullptr)) request->cancel();
            // The blur is checked against contentToken_, so that token is passed on. A frame has
            // no cache key, so its blur is made afresh for each new size.
            if (self->currentVideoURLString_ == videoURL && image) self->blur(image, self->contentToken_, std::nullopt);
        });
    });
}

// Call it on the main queue: the view's size and settings are read here and passed by value to the
// background block. An empty token means the view was reset, and nothing is done.
void QORVideoBackdropView::blur(std::shared_ptr<const Image> image, std::optional<Uuid> token,
                                std::optional<std::string> cacheKey) {
    if (!token) return;
    const bool reduced = keepsReducedBlur_;
    const platform::ui::Size viewSize = bounds().size;
    // The sharp picture is remembered because show() replaces the one in the image view; blurring
    // that one again would blur a blur.
    blurSource_ = image;
    blurSourceKey_ = cacheKey;
    // Recorded before the work starts, so layout passes in the meantime don't queue the same blur
    // again. The variant name below uses tenths of a pixel: a radius of 12.34 gives
    // "backdrop@123".
    blurSourceRadius_ = blurPixelRadius(*image, viewSize);
    // A blur is as wide as the view it is made for: each size keeps its own.
    const std::string variant =
        std::string(reduced ? "backdrop.reduced@" : "backdrop@") + std::to_string(std::lround(blurSourceRadius_ * 10));
    // A cached picture's blur is made once and kept beside it: binding it again shows that at once.
    if (cacheKey) {
        if (auto kept = DecodedImageCache::shared().derived(*cacheKey, *image, variant)) {
            show(std::move(kept));
            return;
        }
    }
    // The queue is serial, so queued blurs that share a token finish in order and the newest size
    // lands last.
    frameQueue_->async([weak = weakSelf(), image = std::move(image), token = *token, reduced, viewSize, variant,
                        cacheKey = std::move(cacheKey)] {
        auto result = reduced ? blurredReduced(*image, viewSize) : blurred(*image, viewSize);
        if (result && cacheKey) result = DecodedImageCache::shared().keepDerived(*cacheKey, *image, variant, result);
        // If no blur could be made, the sharp picture is shown instead. It is not stored as a
        // derived picture, so a later binding tries again.
        if (!result) result = image;
        platform::DispatchQueue::main()->async([weak, token, result = std::move(result)] {
            auto self = weak.lock();
            if (!self || self->contentToken_ != token) return;
            self->show(result);
        });
    });
}

void QORVideoBackdropView::layoutSubviews() {
    View::layoutSubviews();
    // A picture blurred before the view had its size (a cached cover binds at once) is blurred again for it.
    if (!blurSource_ || std::abs(blurPixelRadius(*blurSource_, bounds().size) - blurSourceRadius_) < 0.5) return;
    blur(blurSource_, contentToken_, blurSourceKey_);
}

// An image alone is not enough: a cover still waiting for its blur sits in the image view at alpha
// 0.
bool QORVideoBackdropView::showsPicture() const { return imageView_->image() != nullptr && imageView_->alpha() > 0; }

void QORVideoBackdropView::show(std::shared_ptr<const Image> image) {
    imageView_->setImage(std::move(image));
    imageView_->setAlpha(shownAlpha);
}

// Turns the radius from points into pixels of the picture. A 1080x1920 picture in a 360x800 view
// gives min(3, 2.4), so 2.4 pixels per point. Before the view has a size, the picture's own scale
// stands in.
double QORVideoBackdropView::blurPixelRadius(const Image& image, platform::ui::Size viewSize) {
    const double width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) return 0;
    if (!(viewSize.width > 0) || !(viewSize.height > 0)) return blurRadius * image.scale();
    // Aspect fill: the side that fills the view with the fewest pixels sets the pixels per point.
    return blurRadius * std::min(width / viewSize.width, height / viewSize.height);
}

std::shared_ptr<const Image> QORVideoBackdropView::blurred(const Image& image, platform::ui::Size viewSize) {
    if (!image.hasPixels()) return nullptr;
    platform::image::Bitmap bitmap;
    bitmap.width = image.pixelWidth();
    bitmap.height = image.pixelHeight();
    // Rows are packed at four bytes a pixel, without padding. The cast comes first so that the
    // product is not computed as an int.
    bitmap.bytesPerRow = static_cast<std::size_t>(image.pixelWidth()) * 4;
    bitmap.pixels = image.rgba();
    auto result = platform::image::gaussianBlur(bitmap, blurPixelRadius(image, viewSize));
    if (!result) return nullptr;
    return Image::fromBitmap(std::move(*result), image.scale());
}

// Shrinks the picture first, then blurs it with a radius shrunk alike, so far fewer pixels are
// blurred. The divisions round up: with a factor of 4, a width of 1081 would become 271, and no
// side falls below 1.
std::shared_ptr<const Image> QORVideoBackdropView::blurredReduced(const Image& image, platform::ui::Size viewSize) {
    if (!image.hasPixels()) return nullptr;
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    const int smallWidth = std::max(1, (width + reducedBlurFactor - 1) / reducedBlurFactor);
    const int smallHeight = std::max(1, (height + reducedBlurFactor - 1) / reducedBlurFactor);
    // Nothing would shrink, as with a single pixel, so the plain blur does the work.
    if (smallWidth == width && smallHeight == height) return blurred(image, viewSize);
    // Row by row from the picture's own pixels: no full-size copy is made.
    platform::image::AreaResampler resampler(width, height, smallWidth, smallHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) resampler.pushRow(image.rgba().data() + rowBytes * static_cast<std::size_t>(y));
    // The longer side gives the truer ratio, since rounding up distorts it less: 1000x3 shrunk by
    // 4 is 250x1, which is 0.25 across but 0.33 down.
    const double factor =
        width >= height ? static_cast<double>(smallWidth) / width : static_cast<double>(smallHeight) / height;
    auto result = platform::image::gaussianBlur(resampler.finish(), blurPixelRadius(image, viewSize) * factor);
    if (!result) return nullptr;
    // Scaling by the same factor keeps the size in points: 1080 pixels at scale 3 and 270 at 0.75
    // are both 360 points wide.
    return Image::fromBitmap(std::move(*result), image.scale() * factor);
}

}  // namespace qor
