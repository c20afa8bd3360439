// Internal: ties one attribution impression to one ad view through its protocol.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORPlatformAttributionImpression.h"
#include "qor/display/QORPrivacyAttributionError.h"
#include "qor/display/QORPrivacyAttributionFramework.h"

namespace qor {

enum class QORPrivacyAttributionSessionState { prepared, attached, viewing, ended };

template <>
struct EnumNames<QORPrivacyAttributionSessionState> {
    using S = QORPrivacyAttributionSessionState;
    static constexpr std::array<EnumName<S>, 4> table{{
        {S::prepared, "prepared"},
        {S::attached, "attached"},
        {S::viewing, "viewing"},
        {S::ended, "ended"},
    }};
};

class QORPrivacyAttributionSession;

// Hears a session's changes and failures, on the main thread; held weakly. Both do nothing unless overridden.
class QORPrivacyAttributionSessionDelegate {
public:
    virtual ~QORPrivacyAttributionSessionDelegate() = default;

    // After the new state is stored.
    virtual void attributionSessionDidChange(QORPrivacyAttributionSession&, QORPrivacyAttributionSessionState) {}
    // Just before the failing operation fails with the error.
    virtual void attributionSessionDidFail(QORPrivacyAttributionSession&, QORPrivacyAttributionError) {}
};

// Ties one platform attribution impression to one ad view and walks it through the view-through and tap
// protocol in a fixed order: attach to the view, begin the view while the ad is visible, at most one tap
// (AdAttributionKit only), end the view. Made by QORPrivacyAttribution::prepare and driven only by the host.
//
// Main thread: attach() must be called there; the other operations hop there before they read anything, and
// their completions and the delegate run there. No lock: the state is tested before a platform call and written
// after its answer, so an operation started meanwhile sees the state as it was before the call. `ended` is
// final. Releasing a session ends nothing and leaves an overlay in place.
class QORPrivacyAttributionSession final : public std::enable_shared_from_this<QORPrivacyAttributionSession> {
    struct Key {};

public:
    using Outcome = std::expected<void, QORPrivacyAttributionError>;
    using Completion = std::function<void(Outcome)>;

    static std::shared_ptr<QORPrivacyAttributionSession> make(
        std::shared_ptr<QORPlatformAttributionImpression> platformImpression);
    QORPrivacyAttributionSession(Key, std::shared_ptr<QORPlatformAttributionImpression> platformImpression);

    QORPrivacyAttributionFramework framework() const { return framework_; }
    QORPrivacyAttributionSessionState state() const { return state_; }
    std::shared_ptr<QORPrivacyAttributionSessionDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<QORPrivacyAttributionSessionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // prepared → attached. The view must have a size, an alpha above 0 and not be hidden; it is kept weakly.
    Outcome attach(const std::shared_ptr<platform::ui::View>& view);
    // attached → viewing, while the view is alive and visible. A platform refusal ends an AdAttributionKit
    // session and leaves a SKAdNetwork one attached (its end is still accepted).
    void beginView(Completion completion = nullptr);
    // viewing → ended, whatever the platform answers.
    void endView(Completion completion = nullptr);
    // Hands the user's tap to the platform once (AdAttributionKit only), with an optional re-engagement URL.
    void handleTap(std::optional<platform::URL> reengagementURL, Completion completion = nullptr);

    // Not hidden, alpha at least 0.01, with a size, in a window that is not hidden and has alpha at least 0.01,
    // and overlapping the window's bounds.
    static bool isAttributionViewVisible(const platform::ui::View& view);
    // https, no user, password or fragment, a public host (isSafeHTTPSURL) with a dot and no colon, and not a
    // ".test", ".example" or ".invalid" host.
    static bool isValidReengagementURL(const platform::URL& url);

private:
    std::string delegateName() const;
    void change(QORPrivacyAttributionSessionState state);
    // Tells the delegate and hands back the error.
    QORPrivacyAttributionError fail(QORPrivacyAttributionError error);
    void finish(const Completion& completion, std::optional<QORPrivacyAttributionError> error);
    void removeOverlay();
    std::shared_ptr<platform::ui::View> liveVisibleView() const;

    const QORPrivacyAttributionFramework framework_;
    QORPrivacyAttributionSessionState state_ = QORPrivacyAttributionSessionState::prepared;
    QORWeakDelegate<QORPrivacyAttributionSessionDelegate> delegate_;
    const std::shared_ptr<QORPlatformAttributionImpression> platformImpression_;
    std::weak_ptr<platform::ui::View> adView_;
    std::shared_ptr<platform::ui::View> attributionOverlay_;
    bool beginAttempted_ = false;
    bool tapHandled_ = false;
};

}  // namespace qor
