// Public: shows one VAST companion image beside a content-video ad.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORVASTInlineDocument.h"
#include "qor/display/QORActionResult.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/View.h"

namespace qor {

namespace platform::ui {
class Label;
class TapGestureRecognizer;
}  // namespace platform::ui

class QORAdImageView;
class QORTrackingDispatcher;
struct QORTrackingContext;

// Shows one VAST companion image beside a content-video ad: the creative view is reported once the image is on
// screen, a tap after that reports the click and opens the click-through, each at most once per binding. Only
// companions whose image and click-through URLs are safe https URLs are bound. The host creates and binds it;
// main thread.
class QORContentVideoCompanionAdView final : public platform::ui::View {
public:
    explicit QORContentVideoCompanionAdView(const platform::ui::Rect& frame = {});
    ~QORContentVideoCompanionAdView() override;

    // Kept across prepareForReuse() and re-binding.
    std::function<void(const QORVASTCompanionAd&)> onRendered;
    std::function<void(const QORVASTCompanionAd&, const QORActionResult&)> onClicked;
    // A companion refused at binding, or whose image did not load.
    std::function<void(const QORVASTCompanionAd&)> onImageFailed;

    void bind(const QORVASTCompanionAd& companion, const QORTrackingContext& trackingContext,
              std::shared_ptr<QORTrackingDispatcher> trackingDispatcher, QORDeepLinkHandler deepLinkHandler);
    void prepareForReuse();
    // The tap's action.
    void handleTap();

    QORAdImageView& imageView() const { return *imageView_; }
    platform::ui::Label& adLabel() const { return *adLabel_; }
    bool isBound() const { return companion_.has_value(); }

private:
    void setUpViews();
    void handleImageLoadFinished(bool success, const platform::Uuid& token, const QORVASTCompanionAd& companion);
    void fireTracking(const std::vector<std::string>& urls, const std::string& operation);
    void performClick();

    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<platform::ui::Label> adLabel_;
    std::optional<QORVASTCompanionAd> companion_;
    std::shared_ptr<const QORTrackingContext> trackingContext_;
    std::shared_ptr<QORTrackingDispatcher> dispatcher_;
    QORDeepLinkHandler deepLinkHandler_;
    std::optional<platform::Uuid> renderToken_;
    bool didReportCreativeView_ = false;
    bool didHandleClick_ = false;
};

}  // namespace qor
