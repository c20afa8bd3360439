// Internal: one HTML creative in a banner slot with the MRAID bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/ui/View.h"
#include "qor/platform/web/NavigationDelegate.h"

namespace qor {

namespace platform {
class JsonValue;
class RunLoopTimer;
}  // namespace platform

namespace platform::ui {
class Button;
class LayoutConstraint;
class Window;
}  // namespace platform::ui

namespace platform::web {
class WebView;
struct ScriptMessage;
}  // namespace platform::web

// One HTML creative in a banner slot with the MRAID bridge: loads the creative's page document against the
// creative document base URL, tells the page when it is ready, its state, how much of it is on screen (every
// 0.2 s while the host says it may be seen) and the output volume, answers the page's open, close, unload,
// expand and resize requests, keeps the page from navigating away, and tells its host about readiness, clicks,
// closes and the page's failure. It reports nothing itself.
//
// Only the creative may speak: script messages count from the main frame of the creative's own origin, and a
// request to open a link becomes a click only right after the user tapped the ad (or for a link the platform says
// the user followed), one click per tap. Main thread; make it with make().
class QORMRAIDBannerWebView final : public platform::ui::View, public platform::web::NavigationDelegate {
    struct Key {};

public:
    // How long after a tap on the ad a link request still counts as the user's.
    static constexpr double userActivationSeconds = 1.0;
    static constexpr double measurementInterval = 0.2;

    static std::shared_ptr<QORMRAIDBannerWebView> make(const platform::ui::Rect& frame = {});
    QORMRAIDBannerWebView(Key, const platform::ui::Rect& frame);
    ~QORMRAIDBannerWebView() override;

    // The page asked to open a link after a tap.
    std::function<void()> onClick;
    // The page closed or unloaded itself, or the close control was used with no overlay shown.
    std::function<void()> onClose;
    // A loaded document finished loading, or counts as loaded: parsed, with a picture or another resource still
    // missing once the web view's load limit passed (a creative shows as a browser would show it; the page's
    // process and the other banners it serves go on).
    std::function<void()> onReady;
    // The creative's page failed: its load failed, or its process ended (crashed, killed, stuck or past the
    // engine's memory limit). Once per loaded creative; sampling and any overlay end with it, and the view may
    // load a creative again.
    std::function<void()> onFailure;

    // False, changing nothing, when the creative is refused; else its document loads and the state is "loading"
    // again (the viewable flag too must be given again). A disposed view gets its bridge back first.
    bool loadCreativeHTML(std::string_view html);
    // An empty page, back to "loading"; the callbacks stay.
    void resetWebContent();
    // Tears the bridge down for good: no more messages, navigation questions or callbacks.
    void disposeWebView();
    // Whether the host says the banner may be seen: starts or stops exposure sampling.
    void setMraidViewable(bool viewable);

    void decidePolicyFor(platform::web::WebView& webView, const platform::web::NavigationAction& action,
                         platform::web::PolicyDecisionHandler decisionHandler) override;
    void didFinish(platform::web::WebView& webView, const platform::web::Navigation& navigation) override;
    void didFail(platform::web::WebView& webView, const platform::web::Navigation& navigation,
                 const platform::web::WebError& error) override;
    void didFailProvisionalNavigation(platform::web::WebView& webView, const platform::web::Navigation& navigation,
                                      const platform::web::WebError& error) override;
    void webContentProcessDidTerminate(platform::web::WebView& webView, const platform::web::WebError& error) override;
    void handleScriptMessage(const platform::web::ScriptMessage& message);

    platform::web::WebView& webView() const { return *webView_; }
    const std::string& mraidState() const { return mraidState_; }
    bool requestedViewable() const { return requestedViewable_; }
    bool isDisposed() const { return disposed_; }
    bool isMeasuring() const { return measurementTimer_ != nullptr; }
    float lastAudioVolume() const { return lastAudioVolume_; }
    platform::ui::View* overlayView() const { return overlayView_.get(); }
    platform::ui::Button* hostCloseButton() const { return hostCloseButton_.get(); }
    void hostCloseTapped();

    // A resize property as a number: a number, or a text that spells one whole.
    static std::optional<double> resizeNumber(const platform::JsonValue& value);
    // Where a resize overlay goes in a window of `windowSize` for an ad whose web view lies at `adFrame` (window
    // coordinates): the requested size, moved by the offsets and kept inside the window; none when the properties
    // are missing or their size is unreadable, not positive or larger than the window.
    static std::optional<platform::ui::Rect> resizeFrame(const platform::JsonValue* properties,
                                                         const platform::ui::Rect& adFrame,
                                                         platform::ui::Size windowSize);

private:
    void attachBridge();
    void creativeLoadFailed(const platform::web::Navigation& navigation, const platform::web::WebError& error);
    void pageFailed(const platform::web::WebError& error);
    void notifyMraidReady();
    void measureExposure();
    void startMeasurementTimer();
    void stopMeasurementTimer();
    void sampleMeasurements();
    void pushMraidExposure(double percentage, const platform::ui::Rect& visible);
    void pushAudioVolumeIfChanged();
    void pushMraidState(const std::string& state);
    void fireMraidError(std::string_view message, std::string_view action);
    void handleMraidExpand(const std::optional<std::string>& url);
    void handleMraidResize(const platform::JsonValue* properties);
    void presentOverlay(platform::ui::Window& window, const std::string& state, const platform::ui::Rect& rect);
    void collapseOverlay(bool restore, bool sendDefault);
    platform::web::NavigationActionPolicy decideMraidNavigation(const platform::web::NavigationAction& action);
    // Whether an open request is the user's: a link the platform says the user followed, or the first request
    // within the window after a tap. An accepted request uses the tap up, so one tap allows one open.
    bool takeUserActivation(const platform::web::NavigationAction* action);
    bool acceptsMessageFrom(const platform::web::ScriptMessage& message) const;
    void send(std::string script);
    std::weak_ptr<QORMRAIDBannerWebView> weakSelf();

    std::shared_ptr<platform::web::WebView> webView_;
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> embeddedConstraints_;
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> overlayConstraints_;
    std::shared_ptr<platform::ui::View> overlayView_;
    std::shared_ptr<platform::ui::Button> hostCloseButton_;
    std::shared_ptr<platform::RunLoopTimer> measurementTimer_;
    float lastAudioVolume_ = -1.0f;
    std::string mraidState_ = "loading";
    bool requestedViewable_ = false;
    bool didNotifyReady_ = false;
    bool disposed_ = false;
    // The creative's own load, and whether its page is still the creative's (loaded or loading, not failed,
    // reset or disposed since).
    std::uint64_t creativeNavigation_ = 0;
    bool creativeLive_ = false;
    // Uptime of the latest tap on the ad that no open request has used yet.
    std::optional<std::int64_t> lastTapNanos_;
};

}  // namespace qor
