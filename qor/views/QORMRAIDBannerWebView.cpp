/*
 * Hosts an MRAID creative in a web view and mediates between its page and the host. A load wraps
 * the HTML with the bridge script; the finished page is told its size and state, and from then on
 * its messages arrive in handleScriptMessage. Expand and resize move the same web view into an
 * overlay on the window, and collapseOverlay moves it back. While the host calls the ad viewable,
 * a timer measures the visible share and pushes it to the page. disposed_, didNotifyReady_,
 * creativeLive_ and overlayView_ decide which calls still have an effect.
 */
#include "qor/views/QORMRAIDBannerWebView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORCreativeDocument.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/media/AudioSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/web/FrameInfo.h"
#include "qor/platform/web/ScriptMessage.h"
#include "qor/platform/web/ScriptMessageHandler.h"
#include "qor/platform/web/WebView.h"
#include "qor/views/QORMRAIDBridge.h"

namespace qor {

using namespace platform::ui;
using platform::JsonValue;
using platform::web::NavigationActionPolicy;

namespace {

// Also the answer to an expand that comes before the page is ready or while an overlay is open.
constexpr const char* kExpandRefused = "expand is only allowed from default state";
constexpr const char* kResizeRefused = "resize is only allowed from default state";
constexpr const char* kResizeInvalid = "invalid or out-of-bounds resize properties";

// Receives one handler name's messages for a banner web view without keeping it alive (the content controller
// keeps its handlers).
class QORWeakScriptMessageHandler final : public platform::web::ScriptMessageHandler {
public:
    explicit QORWeakScriptMessageHandler(std::weak_ptr<QORMRAIDBannerWebView> owner) : owner_(std::move(owner)) {}

    void userContentController(platform::web::UserContentController&,
                               const platform::web::ScriptMessage& message) override {
        // The locked reference keeps the view alive until the message is handled, even if a host
        // callback lets go of it.
        if (auto owner = owner_.lock()) owner->handleScriptMessage(message);
    }

private:
    std::weak_ptr<QORMRAIDBannerWebView> owner_;
};

// Returns the constraints inactive. The caller keeps the list, so the same web view can be pinned
// to the banner or to an overlay by switching lists.
std::vector<std::shared_ptr<LayoutConstraint>> pinEdges(View& view, View& to) {
    return {view.topAnchor().equalTo(to.topAnchor()), view.leadingAnchor().equalTo(to.leadingAnchor()),
            view.trailingAnchor().equalTo(to.trailingAnchor()), view.bottomAnchor().equalTo(to.bottomAnchor())};
}

// Each web view gets its own content controller, so the handler names of two banners do not meet.
// The data store is non-persistent, so what a creative stores is not written to disk, and media
// waits for a user action.
platform::web::WebViewConfiguration adConfiguration() {
    platform::web::WebViewConfiguration configuration;
    configuration.websiteDataStore = platform::web::WebsiteDataStore::nonPersistent;
    configuration.javaScriptCanOpenWindowsAutomatically = false;
    configuration.allowsInlineMediaPlayback = true;
    configuration.mediaTypesRequiringUserActionForPlayback = platform::web::AudiovisualMediaTypes::all;
    configuration.userContentController = std::make_shared<platform::web::UserContentController>();
    return configuration;
}

}  // namespace

// Construction takes two steps because the bridge and the tap recognizer need a weak reference,
// which exists only once a shared_ptr owns the view.
std::shared_ptr<QORMRAIDBannerWebView> QORMRAIDBannerWebView::make(const Rect& frame) {
    auto view = std::make_shared<QORMRAIDBannerWebView>(Key{}, frame);
    const std::weak_ptr<QORMRAIDBannerWebView> weak = view;
    view->attachBridge();
    // Taps on the ad are what make a link request the user's.
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->lastTapNanos_ = platform::Clock::current()->uptimeNanos();
    });
    // The recognizer only notes the time; the page must still receive the touch, or its own
    // buttons and links would stop working.
    tap->setCancelsTouchesInView(false);
    view->webView_->addGestureRecognizer(std::move(tap));
    return view;
}

QORMRAIDBannerWebView::QORMRAIDBannerWebView(Key, const Rect& frame)
    : View(frame), webView_(std::make_shared<platform::web::WebView>(Rect{}, adConfiguration())) {
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);
    setAccessibilityIdentifier("qor_banner_mraid_webview");
    webView_->setOpaque(false);
    webView_->setBackgroundColor(Color::clear());
    webView_->scrollView().setScrollEnabled(false);
    webView_->scrollView().setBounces(false);
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(webView_);
    // Kept for the life of the view, since collapseOverlay activates the same list again when the
    // web view returns.
    embeddedConstraints_ = pinEdges(*webView_, *this);
    LayoutConstraint::activate(embeddedConstraints_);
}

QORMRAIDBannerWebView::~QORMRAIDBannerWebView() {
    stopMeasurementTimer();
    // The overlay is a subview of the window, not of this view, so it would stay on screen after
    // the view is gone.
    if (overlayView_) overlayView_->removeFromSuperview();
}

// Needs an owning shared_ptr, so it cannot be used in the constructor or destructor.
std::weak_ptr<QORMRAIDBannerWebView> QORMRAIDBannerWebView::weakSelf() {
    return std::static_pointer_cast<QORMRAIDBannerWebView>(sharedFromThis());
}

// Called once by make and again only for a load after disposal, which has removed the same names;
// each name thus has one handler at a time.
void QORMRAIDBannerWebView::attachBridge() {
    const auto self = weakSelf();
    webView_->setNavigationDelegate(std::weak_ptr<platform::web::NavigationDelegate>(self.lock()));
    for (std::string_view name : QORMRAIDBridge::handlerNames) {
        webView_->userContentController().addScriptMessageHandler(std::make_shared<QORWeakScriptMessageHandler>(self),
                                                                  std::string(name));
    }
}

void QORMRAIDBannerWebView::send(std::string script) { webView_->evaluateJavaScript(std::move(script)); }

// Returns false when no document can be built, and then leaves the current page and all state as
// they were.
bool QORMRAIDBannerWebView::loadCreativeHTML(std::string_view html) {
    auto document = buildMraidCreativeDocument(html, QORMRAIDBridge::headBlock());
    if (!document) return false;
    // Disposing took the bridge down; a creative loaded afterwards needs it back to be heard at all.
    if (disposed_) attachBridge();
    disposed_ = false;
    didNotifyReady_ = false;
    mraidState_ = "loading";
    // The host's viewable request does not carry over to a new creative: setMraidViewable has to
    // be called again after the load.
    requestedViewable_ = false;
    // The id lets creativeLoadFailed tell this load from the empty pages and from earlier
    // creatives.
    creativeNavigation_ = webView_->loadHTMLString(std::move(*document), creativeDocumentBaseURL()).id;
    creativeLive_ = true;
    return true;
}

// Empties the page but keeps the bridge and the host's callbacks, so the view can take another
// creative. disposeWebView removes those too.
void QORMRAIDBannerWebView::resetWebContent() {
    stopMeasurementTimer();
    collapseOverlay(true, false);
    didNotifyReady_ = false;
    requestedViewable_ = false;
    mraidState_ = "loading";
    // Cleared before the load is stopped, so an error caused by stopping is not reported as a
    // failed page.
    creativeLive_ = false;
    webView_->stopLoading();
    webView_->loadHTMLString("", creativeDocumentBaseURL());
}

void QORMRAIDBannerWebView::disposeWebView() {
    if (disposed_) return;
    // Goes up first, so a call that comes back during the teardown returns at its own check.
    disposed_ = true;
    stopMeasurementTimer();
    // Brings the web view home without a state message, as the page is about to be replaced.
    collapseOverlay(true, false);
    didNotifyReady_ = false;
    creativeLive_ = false;
    onClick = nullptr;
    onClose = nullptr;
    onReady = nullptr;
    onFailure = nullptr;
    webView_->stopLoading();
    webView_->setNavigationDelegate({});
    for (std::string_view name : QORMRAIDBridge::handlerNames) {
        webView_->userContentController().removeScriptMessageHandler(name);
    }
    webView_->loadHTMLString("", std::nullopt);
}

// Viewable before the page is ready is only remembered: the measurement returns early, and
// notifyMraidReady makes it up. Turning it off reports zero at once, without waiting for a timer
// step.
void QORMRAIDBannerWebView::setMraidViewable(bool viewable) {
    if (disposed_) return;
    requestedViewable_ = viewable;
    if (viewable) {
        measureExposure();
        startMeasurementTimer();
    } else {
        stopMeasurementTimer();
        pushMraidExposure(0, Rect::zero());
    }
}

// May be called repeatedly, as a running timer is kept. The timer holds the view weakly and
// invalidates itself if it fires after the view is gone.
void QORMRAIDBannerWebView::startMeasurementTimer() {
    if (measurementTimer_ || !requestedViewable_ || disposed_) return;
    measurementTimer_ = platform::RunLoopTimer::scheduled(measurementInterval, true,
                                                          [weak = weakSelf()](platform::RunLoopTimer& timer) {
                                                              if (auto self = weak.lock()) {
                                                                  self->sampleMeasurements();
                                                              } else {
                                                                  timer.invalidate();
                                                              }
                                                          });
}

void QORMRAIDBannerWebView::stopMeasurementTimer() {
    if (!measurementTimer_) return;
    measurementTimer_->invalidate();
    measurementTimer_.reset();
}

// Also ends a timer left over from before a new load, which clears the viewable request without
// stopping it.
void QORMRAIDBannerWebView::sampleMeasurements() {
    if (requestedViewable_ && !disposed_) {
        measureExposure();
    } else {
        stopMeasurementTimer();
    }
}

// Reports the percentage of the web view inside the window and that part in the ad's own
// coordinates. An ad of 320 by 50 whose top is 10 above the window shows 320 by 40: 12800 of
// 16000, so 80 percent, with the visible rectangle at (0, 10).
void QORMRAIDBannerWebView::measureExposure() {
    if (!didNotifyReady_ || disposed_) return;
    Window* window = webView_->window();
    // Asks the web view for its window, not this view, because in an overlay the two have
    // different parents. A hidden or nearly transparent banner reports zero.
    if (!requestedViewable_ || isHidden() || !(alpha() > 0.01) || window == nullptr) {
        pushMraidExposure(0, Rect::zero());
        return;
    }
    const Rect frame = webView_->convertRectTo(webView_->bounds(), nullptr);
    const Rect visible = frame.intersection(window->bounds());
    const double total = std::max(frame.width(), 0.0) * std::max(frame.height(), 0.0);
    const double shown = visible.isNull() ? 0 : std::max(visible.width(), 0.0) * std::max(visible.height(), 0.0);
    // An ad without area gives 0 here instead of a division by zero.
    const double percentage = total > 0 ? std::clamp(shown * 100 / total, 0.0, 100.0) : 0;
    const Rect inAd = visible.isNull() ? Rect::zero()
                                       : Rect{visible.minX() - frame.minX(), visible.minY() - frame.minY(),
                                              visible.width(), visible.height()};
    pushMraidExposure(percentage, inAd);
    pushAudioVolumeIfChanged();
}

void QORMRAIDBannerWebView::pushMraidExposure(double percentage, const Rect& visible) {
    send(QORMRAIDBridge::exposureScript(percentage, visible));
}

void QORMRAIDBannerWebView::pushAudioVolumeIfChanged() {
    const float volume = platform::media::AudioSession::shared().outputVolume();
    if (!(std::fabs(volume - lastAudioVolume_) >= 0.001f)) return;
    lastAudioVolume_ = volume;
    send(QORMRAIDBridge::volumeScript(volume));
}

void QORMRAIDBannerWebView::pushMraidState(const std::string& state) {
    mraidState_ = state;
    // The page hears the size it has after the move into or out of an overlay.
    if (View* holder = webView_->superview()) holder->layoutIfNeeded();
    const Rect bounds = webView_->bounds();
    send(QORMRAIDBridge::stateScript(state, bounds.width(), bounds.height()));
    // The move has changed the web view's frame, so the page gets fresh exposure values right
    // after its new state.
    if (requestedViewable_) measureExposure();
}

void QORMRAIDBannerWebView::fireMraidError(std::string_view message, std::string_view action) {
    if (auto script = QORMRAIDBridge::errorScript(message, action)) send(std::move(*script));
}

// Takes effect once per load. The ready script goes first, then the exposure that waited for it;
// the host is told last, when the page state is complete.
void QORMRAIDBannerWebView::notifyMraidReady() {
    if (disposed_ || didNotifyReady_) return;
    didNotifyReady_ = true;
    mraidState_ = "default";
    const Rect own = bounds();
    send(QORMRAIDBridge::readyScript(own.width(), own.height()));
    if (requestedViewable_) {
        measureExposure();
        startMeasurementTimer();
    }
    if (onReady) onReady();
}

// Only the creative's top page may drive the bridge. Messages from embedded frames, or from a page
// of another origin, are dropped.
bool QORMRAIDBannerWebView::acceptsMessageFrom(const platform::web::ScriptMessage& message) const {
    return message.frameInfo.isMainFrame &&
           message.frameInfo.securityOrigin == platform::web::SecurityOrigin::of(creativeDocumentBaseURL());
}

// Decides whether a click request stems from the user: either the navigation is a user's link
// activation or a tap came shortly before.
bool QORMRAIDBannerWebView::takeUserActivation(const platform::web::NavigationAction* action) {
    // The tap is used up whatever the outcome, so one tap cannot vouch for two requests.
    const std::optional<std::int64_t> tap = std::exchange(lastTapNanos_, std::nullopt);
    if (action && action->isUserInitiated && action->navigationType == platform::web::NavigationType::linkActivated) {
        return true;
    }
    if (!tap) return false;
    const std::int64_t since = platform::Clock::current()->uptimeNanos() - *tap;
    // The limit itself still counts as recent, and a negative difference is refused.
    return since >= 0 && since <= platform::secondsToNanos(userActivationSeconds);
}

void QORMRAIDBannerWebView::handleScriptMessage(const platform::web::ScriptMessage& message) {
    if (disposed_ || !acceptsMessageFrom(message)) return;
    const std::string& name = message.name;
    if (name == QORMRAIDBridge::openHandler) {
        // The URL is not used: the host opens the ad's own click action.
        if (onClick && takeUserActivation(nullptr)) onClick();
    } else if (name == QORMRAIDBridge::closeHandler) {
        // With an overlay open, close means going back to the banner; only a close from the banner
        // itself reaches the host.
        if (overlayView_) {
            collapseOverlay(true, true);
        } else if (onClose) {
            onClose();
        }
    } else if (name == QORMRAIDBridge::unloadHandler) {
        // Collapses without announcing "default", since "hidden" is the next state the page should
        // hear.
        collapseOverlay(true, false);
        pushMraidState("hidden");
        if (onClose) onClose();
    } else if (name == QORMRAIDBridge::expandHandler) {
        // A body that is not a string counts as an expand without a URL.
        handleMraidExpand(message.body.isString() ? std::optional<std::string>(*message.body.ifString())
                                                  : std::nullopt);
    } else if (name == QORMRAIDBridge::resizeHandler) {
        handleMraidResize(message.body.isObject() ? &message.body : nullptr);
    }
}

void QORMRAIDBannerWebView::handleMraidExpand(const std::optional<std::string>& url) {
    // Admits one overlay at a time, and only after ready; a refusal is answered with an error
    // event, not with silence.
    if (disposed_ || !didNotifyReady_ || overlayView_ || mraidState_ != "default") {
        fireMraidError(kExpandRefused, "expand");
        return;
    }
    // A blank URL is treated as none, so the expand goes ahead with the current page.
    if (url && !platform::text::trimmed(*url).empty()) {
        fireMraidError("two-part expand is disabled", "expand");
        return;
    }
    Window* window = this->window();
    if (window == nullptr) {
        fireMraidError("host window is unavailable", "expand");
        return;
    }
    presentOverlay(*window, "expanded", window->bounds());
}

// Accepts a number or a text that parses as one, as page scripts may pass sizes either way.
std::optional<double> QORMRAIDBannerWebView::resizeNumber(const JsonValue& value) {
    if (value.isNumber()) return value.asDouble();
    if (const std::string* text = value.ifString()) return platform::text::parseDouble(*text);
    return std::nullopt;
}

// The size must fit the window or the request fails; the position is moved to fit. In a window of
// 375 by 800, an ad at (0, 100) asking for 300 by 250 with offsets 100 and -150 would land at
// (100, -50) and is placed at (75, 0).
std::optional<Rect> QORMRAIDBannerWebView::resizeFrame(const JsonValue* properties, const Rect& adFrame,
                                                       Size windowSize) {
    if (properties == nullptr || !properties->isObject()) return std::nullopt;
    const auto width = resizeNumber((*properties)["width"]);
    const auto height = resizeNumber((*properties)["height"]);
    // Written as negated comparisons so that NaN is refused too. The upper limits also keep the
    // position range below from becoming negative.
    if (!width || !height || !(*width > 0) || !(*height > 0) || !(*width <= windowSize.width) ||
        !(*height <= windowSize.height)) {
        return std::nullopt;
    }
    auto offset = [&](const char* key) {
        const auto number = resizeNumber((*properties)[key]);
        // A missing, unreadable or infinite offset counts as 0, whereas a bad width or height
        // refuses the resize.
        return number && std::isfinite(*number) ? *number : 0.0;
    };
    const double x = std::min(std::max(adFrame.minX() + offset("offsetX"), 0.0), windowSize.width - *width);
    const double y = std::min(std::max(adFrame.minY() + offset("offsetY"), 0.0), windowSize.height - *height);
    return Rect{x, y, *width, *height};
}

void QORMRAIDBannerWebView::handleMraidResize(const JsonValue* properties) {
    if (disposed_ || !didNotifyReady_ || overlayView_ || mraidState_ != "default") {
        fireMraidError(kResizeRefused, "resize");
        return;
    }
    Window* window = this->window();
    const auto frame =
        window ? resizeFrame(properties, webView_->convertRectTo(webView_->bounds(), nullptr), window->bounds().size)
               : std::nullopt;
    // A missing window and an unusable size get the same answer.
    if (window == nullptr || !frame) {
        fireMraidError(kResizeInvalid, "resize");
        return;
    }
    presentOverlay(*window, "resized", *frame);
}

// Moves the live web view, not a copy, so the page keeps its script state. Callers must have made
// sure that no overlay is open, since the members for overlay, button and constraints hold just
// one.
void QORMRAIDBannerWebView::presentOverlay(Window& window, const std::string& state, const Rect& rect) {
    auto overlay = std::make_shared<View>(rect);
    overlay->setBackgroundColor(Color::clear());
    // An expanded overlay follows the window's size, for example on rotation; a resized one keeps
    // the size the page asked for.
    overlay->setAutoresizingMask(state == "expanded"
                                     ? AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight
                                     : AutoresizingMask::none);
    window.addSubview(overlay);

    // Released before the web view leaves the banner; the list itself is kept for the way back.
    LayoutConstraint::deactivate(embeddedConstraints_);
    webView_->removeFromSuperview();
    overlay->addSubview(webView_);
    overlayConstraints_ = pinEdges(*webView_, *overlay);
    LayoutConstraint::activate(overlayConstraints_);

    // Sits in the top right corner: at x 256 in an overlay 300 wide, and at 0 in one narrower than
    // 44. Being native, it works even when the page does not respond.
    auto button = std::make_shared<Button>(ButtonType::system, Rect{std::max(rect.width() - 44, 0.0), 0, 44, 44});
    button->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleBottomMargin);
    button->setTitle("×", ControlState::normal);
    button->titleLabel().setFont(Font::system(28, Font::Weight::semibold));
    button->setAccessibilityLabel("关闭广告");
    button->addTarget(ControlEvent::touchUpInside, [weak = weakSelf()](Control&) {
        if (auto self = weak.lock()) self->hostCloseTapped();
    });
    overlay->addSubview(button);
    overlay->bringSubviewToFront(*button);

    overlayView_ = std::move(overlay);
    hostCloseButton_ = std::move(button);
    // Comes last, because the page is told the size the web view has inside the overlay.
    pushMraidState(state);
}

// Does nothing without an overlay, so teardown paths can call it freely. With restore the web view
// returns to the banner; sendDefault also tells the page, which callers skip when the page is
// going away or another state follows.
void QORMRAIDBannerWebView::collapseOverlay(bool restore, bool sendDefault) {
    if (!overlayView_) return;
    LayoutConstraint::deactivate(overlayConstraints_);
    overlayConstraints_.clear();
    webView_->removeFromSuperview();
    hostCloseButton_->removeAllTargets();
    hostCloseButton_.reset();
    overlayView_->removeFromSuperview();
    overlayView_.reset();
    if (restore) {
        // Back in the banner first, as the embedded constraints join the web view to this view and
        // need it in the same hierarchy.
        addSubview(webView_);
        LayoutConstraint::activate(embeddedConstraints_);
    }
    if (sendDefault) pushMraidState("default");
}

void QORMRAIDBannerWebView::hostCloseTapped() {
    if (disposed_) return;
    if (overlayView_) {
        collapseOverlay(true, true);
    } else if (onClose) {
        onClose();
    }
}

void QORMRAIDBannerWebView::decidePolicyFor(platform::web::WebView&, const platform::web::NavigationAction& action,
                                            platform::web::PolicyDecisionHandler decisionHandler) {
    decisionHandler(decideMraidNavigation(action));
}

// Lets embedded frames, the creative's own base URL and about pages load; every other main-frame
// navigation is cancelled, so the ad cannot leave its page. An https link with a recent tap
// becomes the host's click instead, while an http link is cancelled without one.
NavigationActionPolicy QORMRAIDBannerWebView::decideMraidNavigation(const platform::web::NavigationAction& action) {
    if (disposed_) return NavigationActionPolicy::cancel;
    if (!action.isMainFrame()) return NavigationActionPolicy::allow;
    if (action.requestURL && *action.requestURL == creativeDocumentBaseURL()) return NavigationActionPolicy::allow;
    if (action.requestURL && action.requestURL->scheme() == "about") return NavigationActionPolicy::allow;
    if (action.requestURL) {
        const std::string scheme = platform::text::lowercased(action.requestURL->scheme().value_or(""));
        if ((scheme == "https" || scheme == "about") && onClick && takeUserActivation(&action)) onClick();
    }
    return NavigationActionPolicy::cancel;
}

void QORMRAIDBannerWebView::didFinish(platform::web::WebView&, const platform::web::Navigation&) { notifyMraidReady(); }

void QORMRAIDBannerWebView::didFail(platform::web::WebView&, const platform::web::Navigation& navigation,
                                    const platform::web::WebError& error) {
    creativeLoadFailed(navigation, error);
}

void QORMRAIDBannerWebView::didFailProvisionalNavigation(platform::web::WebView&,
                                                         const platform::web::Navigation& navigation,
                                                         const platform::web::WebError& error) {
    creativeLoadFailed(navigation, error);
}

// The end of the process belongs to no navigation, so it skips the id check and relies on
// creativeLive_ alone.
void QORMRAIDBannerWebView::webContentProcessDidTerminate(platform::web::WebView&,
                                                          const platform::web::WebError& error) {
    pageFailed(error);
}

void QORMRAIDBannerWebView::creativeLoadFailed(const platform::web::Navigation& navigation,
                                               const platform::web::WebError& error) {
    // A load this view stopped or replaced itself is no failure of the page; neither is one of the empty pages.
    if (navigation.id != creativeNavigation_ || error.code == platform::web::WebError::Code::cancelled) return;
    pageFailed(error);
}

void QORMRAIDBannerWebView::pageFailed(const platform::web::WebError& error) {
    // creativeLive_ falls with the first failure, so one load reports at most one, and an emptied
    // view reports none.
    if (disposed_ || !creativeLive_) return;
    creativeLive_ = false;
    stopMeasurementTimer();
    collapseOverlay(true, false);
    didNotifyReady_ = false;
    mraidState_ = "loading";
    QORLogger& logger = QORLogger::shared();
    // Asked first so that the message text is not built when warnings are off.
    if (logger.wouldLog(QORLogLevel::warning)) {
        logger.log(QORLogLevel::warning,
                   "mraid page failed code=" + std::string(toString(error.code)) + " message=" + error.message,
                   QORErrorModule::sdk, std::string("mraidBanner"));
    }
    // Told last: the overlay is closed and the state reset by then, so the host can load another
    // creative or dispose of the view from here.
    if (onFailure) onFailure();
}

}  // namespace qor
