// Internal: still pictures from the media at a URL.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "qor/platform/media/MediaError.h"
#include "qor/platform/media/MediaScript.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::ui {
class Image;
}

namespace qor::platform::media {

class VideoDecoder;

// Takes still pictures from the media at a URL: the decoded frame at the asked time (the media is opened on the
// first call, a remote one fetched whole), scaled down to fit the maximum size. Scripted media (a test facility,
// see MediaScriptRegistry; taken when the generator is made) gives its script's still at every time within it.
// The track transform and time tolerances are recorded; the clips have no transform, and frames are taken
// exactly. copyImage and cancelAllImageGeneration are synchronous and safe from any thread; the settings are not
// locked, so set them before the generator is shared. A remote fetch ends when generation is cancelled, from any
// thread, or when the task it runs in is cancelled.
class AssetImageGenerator {
public:
    static constexpr const char* cannotDecodeDescription = "Cannot Decode";

    explicit AssetImageGenerator(URL url);
    ~AssetImageGenerator();
    AssetImageGenerator(const AssetImageGenerator&) = delete;
    AssetImageGenerator& operator=(const AssetImageGenerator&) = delete;

    const URL& url() const { return url_; }
    bool appliesPreferredTrackTransform() const { return appliesPreferredTrackTransform_; }
    void setAppliesPreferredTrackTransform(bool applies) { appliesPreferredTrackTransform_ = applies; }
    // In pixels; a zero side leaves that side free.
    ui::Size maximumSize() const { return maximumSize_; }
    void setMaximumSize(ui::Size size) { maximumSize_ = size; }
    double requestedTimeToleranceBefore() const { return toleranceBefore_; }
    void setRequestedTimeToleranceBefore(double seconds) { toleranceBefore_ = seconds; }
    double requestedTimeToleranceAfter() const { return toleranceAfter_; }
    void setRequestedTimeToleranceAfter(double seconds) { toleranceAfter_ = seconds; }

    // Fails for media that fails to play, media without a still, and a time that is not a number, is
    // negative, or lies past the media's known end (beyond the tolerance after it).
    std::expected<std::shared_ptr<const ui::Image>, MediaError> copyImage(double atSeconds) const;
    // Ends a remote fetch in progress, and every later one: copyImage then fails with the decoder's
    // cannotOpenDescription.
    void cancelAllImageGeneration();

private:
    URL url_;
    std::optional<MediaScript> script_;
    mutable std::mutex mutex_;
    mutable std::expected<std::shared_ptr<VideoDecoder>, MediaError> decoder_;
    mutable bool opened_ = false;
    std::stop_source stop_;
    bool appliesPreferredTrackTransform_ = false;
    ui::Size maximumSize_{0, 0};
    double toleranceBefore_ = 0;
    double toleranceAfter_ = 0;
};

}  // namespace qor::platform::media
