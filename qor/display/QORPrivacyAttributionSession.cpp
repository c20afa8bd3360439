/*
 * Moves a session through its states and turns each platform answer into a state change, a
 * delegate notice and a completion. attach() works at once, while beginView(), endView() and
 * handleTap() post a task to the main loop, check the state there, call the platform impression
 * and go on in its callback. These three report through finish(), so the delegate hears a failure
 * before the completion does. Their tasks and callbacks hold a shared pointer to the session,
 * which keeps it alive until the platform has answered.
 */
#include "qor/display/QORPrivacyAttributionSession.h"

#include <utility>

#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"

namespace qor {
namespace {

using State = QORPrivacyAttributionSessionState;
using Error = QORPrivacyAttributionError;

// attach() asks only for an alpha above 0, so a view with alpha 0.005 attaches and its begin then
// fails with invalidView.
constexpr double kMinimumVisibleAlpha = 0.01;

// Our own errors pass as they are; anything the framework says is a refusal.
Error attributionError(const QORPlatformAttributionFailure& failure) {
    if (const auto* ours = std::get_if<Error>(&failure)) return *ours;
    return Error::platformRejected;
}

}  // namespace

std::shared_ptr<QORPrivacyAttributionSession> QORPrivacyAttributionSession::make(
    std::shared_ptr<QORPlatformAttributionImpression> platformImpression) {
    // The asynchronous operations call shared_from_this(), which throws unless a shared_ptr owns
    // the session.
    return std::make_shared<QORPrivacyAttributionSession>(Key{}, std::move(platformImpression));
}

// The impression must not be null. Members are initialized in the order the class declares them,
// so framework_ has to stay declared ahead of platformImpression_: otherwise framework() would be
// called through a pointer already moved from.
QORPrivacyAttributionSession::QORPrivacyAttributionSession(
    Key, std::shared_ptr<QORPlatformAttributionImpression> platformImpression)
    : framework_(platformImpression->framework()), platformImpression_(std::move(platformImpression)) {}

std::string QORPrivacyAttributionSession::delegateName() const {
    // A session knows no ad id; its framework names it.
    return "attribution session (" + std::string(toString(framework_)) + ")";
}

// Callers update the overlay and the view before this call, because the delegate may call straight
// back into the session.
void QORPrivacyAttributionSession::change(State state) {
    state_ = state;
    if (const auto delegate = delegate_.forEvent("attributionSessionDidChange", delegateName())) {
        delegate->attributionSessionDidChange(*this, state);
    }
}

// Leaves the state alone: a failure that also ends the session calls change() first.
Error QORPrivacyAttributionSession::fail(Error error) {
    if (const auto delegate = delegate_.forEvent("attributionSessionDidFail", delegateName())) {
        delegate->attributionSessionDidFail(*this, error);
    }
    return error;
}

void QORPrivacyAttributionSession::finish(const Completion& completion, std::optional<Error> error) {
    if (error) fail(*error);
    // Stands after the notice, so a host that passed no completion still hears of failures through
    // its delegate. Calling an empty std::function would throw.
    if (!completion) return;
    if (error) {
        completion(std::unexpected(*error));
    } else {
        completion({});
    }
}

// A session may be attached without an overlay, since attach() accepts a null one.
void QORPrivacyAttributionSession::removeOverlay() {
    if (attributionOverlay_) attributionOverlay_->removeFromSuperview();
    attributionOverlay_.reset();
}

std::shared_ptr<platform::ui::View> QORPrivacyAttributionSession::liveVisibleView() const {
    auto view = adView_.lock();
    if (!view || !isAttributionViewVisible(*view)) return nullptr;
    return view;
}

QORPrivacyAttributionSession::Outcome QORPrivacyAttributionSession::attach(
    const std::shared_ptr<platform::ui::View>& view) {
    // Tested before the view, so a second attach reports invalidState whatever view it gets, and
    // no second overlay is made.
    if (state_ != State::prepared) return std::unexpected(fail(Error::invalidState));
    // No window is needed yet; beginView() makes the full visibility check.
    if (!view || view->bounds().isEmpty() || view->alpha() <= 0 || view->isHidden()) {
        return std::unexpected(fail(Error::invalidView));
    }
    // Nothing is stored before the platform has answered, so a failed attach leaves the session
    // prepared and can be tried again.
    auto overlay = platformImpression_->attachOverlay(*view);
    if (!overlay) return std::unexpected(fail(attributionError(overlay.error())));
    attributionOverlay_ = std::move(*overlay);
    adView_ = view;
    change(State::attached);
    return {};
}

void QORPrivacyAttributionSession::beginView(Completion completion) {
    // Mutable, so that the completion can be moved on into the platform callback rather than
    // copied.
    platform::runOnMainAsync([self = shared_from_this(), completion = std::move(completion)]() mutable {
        if (self->state_ != State::attached || !self->liveVisibleView()) {
            // Two causes lead here; if the state is attached, it was the view that failed.
            self->finish(completion, self->state_ == State::attached ? Error::invalidView : Error::invalidState);
            return;
        }
        self->beginAttempted_ = true;
        self->platformImpression_->beginView(
            [self, completion = std::move(completion)](std::optional<QORPlatformAttributionFailure> failure) {
                if (!failure) {
                    self->change(State::viewing);
                    self->finish(completion, std::nullopt);
                    return;
                }
                // A SKAdNetwork session skips this block and stays attached, where both endView()
                // and another beginView() are accepted.
                if (self->framework_ == QORPrivacyAttributionFramework::adAttributionKit) {
                    self->removeOverlay();
                    self->change(State::ended);
                }
                // Unlike attach() and handleTap(), this does not pass our own errors through: each
                // failure becomes platformRejected.
                self->finish(completion, Error::platformRejected);
            });
    });
}

void QORPrivacyAttributionSession::endView(Completion completion) {
    platform::runOnMainAsync([self = shared_from_this(), completion = std::move(completion)]() mutable {
        // A SKAdNetwork begin that the platform refused still gets its end.
        const bool refusedBegin = self->framework_ == QORPrivacyAttributionFramework::skAdNetwork &&
                                  self->state_ == State::attached && self->beginAttempted_;
        if (self->state_ != State::viewing && !refusedBegin) {
            self->finish(completion, Error::invalidState);
            return;
        }
        self->platformImpression_->endView(
            [self, completion = std::move(completion)](std::optional<QORPlatformAttributionFailure> failure) {
                self->removeOverlay();
                self->change(State::ended);
                self->finish(completion, failure ? std::optional<Error>(Error::platformRejected) : std::nullopt);
            });
    });
}

void QORPrivacyAttributionSession::handleTap(std::optional<platform::URL> reengagementURL, Completion completion) {
    platform::runOnMainAsync(
        [self = shared_from_this(), url = std::move(reengagementURL), completion = std::move(completion)]() mutable {
            // Comes before the state test, so a SKAdNetwork session gives this answer in every
            // state.
            if (self->framework_ == QORPrivacyAttributionFramework::skAdNetwork) {
                self->finish(completion, Error::clickNotSupported);
                return;
            }
            const auto view = self->liveVisibleView();
            // The overlay must still sit directly in the ad view; one moved elsewhere or taken out
            // makes the tap invalid.
            const bool overlayInPlace =
                view && self->attributionOverlay_ && self->attributionOverlay_->superview() == view.get();
            if (self->state_ != State::viewing || !overlayInPlace) {
                self->finish(completion, self->state_ == State::viewing ? Error::invalidView : Error::invalidState);
                return;
            }
            if (self->tapHandled_) {
                self->finish(completion, Error::duplicateTap);
                return;
            }
            // Returns before tapHandled_ is set, so a refused address does not use up the tap.
            if (url && !isValidReengagementURL(*url)) {
                self->finish(completion, Error::invalidReengagementURL);
                return;
            }
            // Set before the call: a failed tap is still the one tap of this session.
            self->tapHandled_ = true;
            self->platformImpression_->handleTap(
                url, [self, completion = std::move(completion)](std::optional<QORPlatformAttributionFailure> failure) {
                    self->finish(completion, failure ? std::optional<Error>(attributionError(*failure)) : std::nullopt);
                });
        });
}

bool QORPrivacyAttributionSession::isAttributionViewVisible(const platform::ui::View& view) {
    if (view.isHidden() || view.alpha() < kMinimumVisibleAlpha) return false;
    if (view.bounds().isEmpty()) return false;
    const platform::ui::Window* window = view.window();
    if (window == nullptr || window->isHidden() || window->alpha() < kMinimumVisibleAlpha) return false;
    // A view of 300 by 250 at x -290 in a window 375 wide still shows the strip from x 0 to 10, so
    // it counts as visible.
    const platform::ui::Rect inWindow = view.convertRectTo(view.bounds(), nullptr);
    // Some area of the view must lie on the window; touching its edge is not being seen.
    return !inWindow.isEmpty() && !inWindow.intersection(window->bounds()).isEmpty();
}

bool QORPrivacyAttributionSession::isValidReengagementURL(const platform::URL& url) {
    const platform::URLComponents components(url);
    if (platform::text::lowercased(components.scheme().value_or("")) != "https") return false;
    if (components.percentEncodedUser() || components.percentEncodedPassword() || components.percentEncodedFragment()) {
        return false;
    }
    const auto host = components.host();
    if (!host || host->empty()) return false;
    if (!isSafeHTTPSURL(url.absoluteString())) return false;
    const std::string lower = platform::text::lowercased(*host);
    // A bare name such as "intranet" has no dot, and an IPv6 host has colons.
    if (lower.find('.') == std::string::npos || lower.find(':') != std::string::npos) return false;
    // Only the ending counts, so a host that begins with "test." passes this loop.
    for (const char* reserved : {".test", ".example", ".invalid"}) {
        if (lower.ends_with(reserved)) return false;
    }
    return true;
}

}  // namespace qor
