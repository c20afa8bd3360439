/*
 * Loads an image by address into the view, from the decoded cache when possible and otherwise
 * through the shared request pool. A new address first withdraws the running load, then is
 * validated and given a pixel bucket that sets the decode size and is part of the cache key.
 * Fetched bytes are decoded and cached in the pool's callback, and the result goes to the main
 * queue, where it is applied only if its token still matches the view's. The address, token and
 * request id on the view describe the current load, and withdrawing clears all three.
 */
#include "qor/views/QORAdImageView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/image/ImageSource.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/url/URL.h"
#include "qor/views/DecodedImageCache.h"
#include "qor/views/ImageRequestPool.h"

namespace qor {

using platform::ui::Image;
using platform::ui::Size;

namespace {

void logMetric(const char* outcome, const char* source, int bucket, std::int64_t startNanos) {
    auto& logger = QORLogger::shared();
    // Asked first so that the message is not built when debug logging is off.
    if (!logger.wouldLog(QORLogLevel::debug)) return;
    const std::int64_t elapsed = platform::Clock::current()->uptimeNanos() - startNanos;
    // Whole milliseconds, rounded down: 1'999'999 ns logs 1. A clock that did not advance logs 0.
    const std::int64_t millis = elapsed > 0 ? elapsed / 1'000'000 : 0;
    logger.log(QORLogLevel::debug,
               std::string("metric stage=material_image outcome=") + outcome + " durationMs=" + std::to_string(millis) +
                   " source=" + source + " pixelBucket=" + std::to_string(bucket),
               QORErrorModule::sdk, "performance");
}

// Accepts http and https with a non-empty host. The scheme is lowercased first, so "HTTPS" passes
// too.
std::optional<platform::URL> validImageURL(const std::string& text) {
    auto url = platform::URL::parse(text);
    if (!url) return std::nullopt;
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    return url;
}

}  // namespace

// What the load was started with, copied so that later changes to the view do not affect it. The
// view is held weakly, so a pending load does not keep it alive.
struct QORAdImageView::LoadContext {
    std::weak_ptr<QORAdImageView> view;
    platform::Uuid token;
    std::string urlText;
    int bucket = 0;
    std::int64_t startNanos = 0;
    bool staticOnly = false;
    std::string cacheKey;
};

QORAdImageView::QORAdImageView(const platform::ui::Rect& frame) : ImageView(frame) {}

QORAdImageView::~QORAdImageView() { withdraw(); }

// The longer side in pixels, capped at 1280, picks the first bucket that is at least as large: 48
// by 20 points at scale 3 is 144 by 60, so the target is 144. If either side is not positive, as
// before layout, the target is 1280.
int QORAdImageView::pixelBucket(Size points, double scale) {
    const double width = points.width > 0 && points.height > 0 ? points.width * scale : 0;
    const double height = points.width > 0 && points.height > 0 ? points.height * scale : 0;
    double target = 1280;
    if (width > 0 && height > 0) target = std::clamp(std::max(width, height), 1.0, 1280.0);
    for (int bucket : pixelBuckets) {
        if (bucket >= target) return bucket;
    }
    return 1280;
}

// Size and static rule are part of the key, so an image decoded without the static check is not
// served to a view that requires it. Address "u" with bucket 320 and the rule on gives
// "u#px=320#static".
std::string QORAdImageView::cacheKey(const std::string& urlText, int bucket, bool staticOnly) {
    return urlText + "#px=" + std::to_string(bucket) + (staticOnly ? "#static" : "");
}

std::shared_ptr<const Image> QORAdImageView::decode(std::shared_ptr<const platform::Bytes> bytes, int bucket,
                                                    bool staticOnly) {
    if (!bytes) return nullptr;
    auto source = platform::image::ImageSource::create(std::move(bytes));
    if (!source) return nullptr;
    if (staticOnly) {
        const auto type = source->typeIdentifier();
        // Exactly one frame and one of three formats: a GIF is refused even with a single frame.
        if (source->frameCount() != 1 ||
            (type != "public.jpeg" && type != "public.png" && type != "org.webmproject.webp")) {
            return nullptr;
        }
    }
    auto bitmap = source->thumbnail(bucket > 0 ? bucket : 1);
    if (!bitmap) return nullptr;
    return Image::fromBitmap(std::move(*bitmap), 1);
}

void QORAdImageView::removeCachedImages() { DecodedImageCache::shared().removeAll(); }

void QORAdImageView::setImageURL(const std::string& urlText) {
    const std::int64_t start = platform::Clock::current()->uptimeNanos();
    // Comes before validation, so an unusable address also ends the former load and leaves the
    // view empty.
    cancelImageLoad();
    setImage(nullptr);
    shownCacheKey_.reset();
    std::string trimmed = platform::text::trimmed(urlText);
    const auto url = validImageURL(trimmed);
    if (!url) {
        logMetric("failure", "validation", 0, start);
        if (onImageLoadFinished) onImageLoadFinished(false);
        return;
    }
    currentURLString_ = trimmed;
    // Uses the bounds of this moment; a view not laid out yet decodes for 1280.
    const int bucket = pixelBucket(bounds().size, platform::Screen::main().scale);
    std::string key = cacheKey(trimmed, bucket, requiresStaticImage_);
    // On a hit the hooks run before this call returns, so an owner has to set them beforehand.
    if (auto cached = DecodedImageCache::shared().image(key)) {
        const Size size = cached->size();
        setImage(std::move(cached));
        shownCacheKey_ = std::move(key);
        logMetric("success", "memory_cache", bucket, start);
        if (onImageLoaded) onImageLoaded();
        if (onImageLoadFinished) onImageLoadFinished(true);
        if (onImageSizeDetermined) onImageSizeDetermined(size);
        return;
    }
    // Two separate ids: the request id lets the pool cancel the request, the token lets `finish`
    // recognise the load.
    const auto token = platform::Uuid::random();
    const auto requestId = platform::Uuid::random();
    currentLoadToken_ = token;
    currentRequestID_ = requestId;
    auto context =
        std::make_shared<LoadContext>(LoadContext{.view = std::static_pointer_cast<QORAdImageView>(sharedFromThis()),
                                                  .token = token,
                                                  .urlText = trimmed,
                                                  .bucket = bucket,
                                                  .startNanos = start,
                                                  .staticOnly = requiresStaticImage_,
                                                  .cacheKey = std::move(key)});
    ImageRequestPool::shared().request(
        *url, trimmed, requestId, imageLoadTimeout_, [context](ImageRequestPool::Bytes bytes) {
            // Nothing is decoded for a view that is gone.
            if (context->view.expired()) return;
            std::shared_ptr<const Image> image;
            const char* outcome = "failure";
            if (bytes) {
                image = decode(std::move(bytes), context->bucket, context->staticOnly);
                // Tells bytes that would not decode from bytes that never came. `finish` ignores
                // it when there is an image.
                outcome = "decode_failure";
                // Stored before the token is checked, so a load replaced in the meantime still
                // serves a later request for the same key.
                if (image) DecodedImageCache::shared().setImage(context->cacheKey, image);
            }
            platform::DispatchQueue::main()->async([context, image = std::move(image), outcome] {
                // Locked again here because the view may have gone while the block was queued.
                if (auto view = context->view.lock()) view->finish(*context, image, outcome);
            });
        });
}

// Withdrawing empties the token, and an empty one matches no load, so cancelled results end here
// too.
void QORAdImageView::finish(const LoadContext& context, std::shared_ptr<const Image> image, const char* outcome) {
    // A result for a load this view no longer wants is dropped without a word.
    if (currentLoadToken_ != context.token || currentURLString_ != context.urlText) return;
    if (!image) {
        logMetric(outcome, "request_pool", context.bucket, context.startNanos);
        if (onImageLoadFinished) onImageLoadFinished(false);
        return;
    }
    const Size size = image->size();
    setImage(std::move(image));
    // Taken from the context, not computed again: the bounds or the static setting may have
    // changed since the start.
    shownCacheKey_ = context.cacheKey;
    logMetric("success", "request_pool", context.bucket, context.startNanos);
    if (onImageLoaded) onImageLoaded();
    if (onImageLoadFinished) onImageLoadFinished(true);
    if (onImageSizeDetermined) onImageSizeDetermined(size);
}

void QORAdImageView::cancelImageLoad() { withdraw(); }

void QORAdImageView::withdraw() {
    // After a cache hit just the address is set, and there is no request to cancel.
    if (currentURLString_ && currentRequestID_) {
        ImageRequestPool::shared().cancelRequest(*currentURLString_, *currentRequestID_);
    }
    currentRequestID_.reset();
    currentURLString_.reset();
    currentLoadToken_.reset();
}

}  // namespace qor
