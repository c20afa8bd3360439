// Internal: the image view every SDK-rendered ad shows remote pictures through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/ImageView.h"

namespace qor {

class ImageRequestPool;

// The image view every SDK-rendered ad shows remote pictures through. Its owner hands it a URL text: the view
// checks it (http or https with a host), picks a decoding size from its own size on screen, shows the picture
// from the process-wide decoded-image cache when it can, and otherwise waits for the image request pool; the
// bytes are decoded into a downsampled bitmap off the main thread and shown only if the view still wants that
// URL. Every outcome is a metric line and a callback. Main thread.
class QORAdImageView : public platform::ui::ImageView {
public:
    // The largest side, in pixels, a decoded picture may have, smallest first.
    static constexpr int pixelBuckets[] = {320, 640, 960, 1280};

    explicit QORAdImageView(const platform::ui::Rect& frame = {});
    ~QORAdImageView() override;

    const std::optional<platform::Uuid>& currentRequestID() const { return currentRequestID_; }
    void setCurrentRequestID(std::optional<platform::Uuid> id) { currentRequestID_ = id; }
    const std::optional<std::string>& currentURLString() const { return currentURLString_; }
    void setCurrentURLString(std::optional<std::string> text) { currentURLString_ = std::move(text); }
    const std::optional<platform::Uuid>& currentLoadToken() const { return currentLoadToken_; }
    void setCurrentLoadToken(std::optional<platform::Uuid> token) { currentLoadToken_ = token; }

    // A picture went on screen.
    std::function<void()> onImageLoaded;
    // A load ended: true for success.
    std::function<void(bool)> onImageLoadFinished;
    // The size in points of the picture put on screen.
    std::function<void(platform::ui::Size)> onImageSizeDetermined;

    // Accept only single-frame JPEG, PNG or WebP.
    bool requiresStaticImage() const { return requiresStaticImage_; }
    void setRequiresStaticImage(bool required) { requiresStaticImage_ = required; }
    double imageLoadTimeout() const { return imageLoadTimeout_; }
    void setImageLoadTimeout(double seconds) { imageLoadTimeout_ = seconds; }

    // The decoded-image cache's key of the picture this view put on screen (see DecodedImageCache); none before
    // one is. What is kept beside it there belongs to that picture only if it is still the one cached.
    const std::optional<std::string>& shownCacheKey() const { return shownCacheKey_; }

    // Withdraws the previous load, clears the picture and starts loading `urlText`.
    virtual void setImageURL(const std::string& urlText);
    // Withdraws the pending load from the pool and forgets the request id, URL and load token; the picture on
    // screen stays.
    virtual void cancelImageLoad();

    // The bucket for a view of `points` on a screen of `scale`: the first at least as large as the larger pixel
    // side (clamped to 1...1280), 1280 for a view without area.
    static int pixelBucket(platform::ui::Size points, double scale);
    // "<url>#px=<bucket>", plus "#static" when only static pictures are accepted.
    static std::string cacheKey(const std::string& urlText, int bucket, bool staticOnly);
    // Bytes into a picture whose longer side is at most `bucket` pixels, at scale 1; none when they are no
    // picture, or not a single-frame JPEG, PNG or WebP where `staticOnly` asks for one. Any thread.
    static std::shared_ptr<const platform::ui::Image> decode(std::shared_ptr<const platform::Bytes> bytes, int bucket,
                                                             bool staticOnly);
    // Forgets the process-wide decoded pictures, as memory pressure would.
    static void removeCachedImages();

private:
    struct LoadContext;
    void finish(const LoadContext& context, std::shared_ptr<const platform::ui::Image> image, const char* outcome);
    void withdraw();

    std::optional<platform::Uuid> currentRequestID_;
    std::optional<std::string> currentURLString_;
    std::optional<platform::Uuid> currentLoadToken_;
    std::optional<std::string> shownCacheKey_;
    bool requiresStaticImage_ = false;
    double imageLoadTimeout_ = 10;
};

}  // namespace qor
