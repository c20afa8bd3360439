// Public: a host delegate the SDK holds weakly, and the warning when it is gone.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <string_view>
#include <utility>

namespace qor {

// Marks the thread as inside a host's show call for its lifetime (nesting allowed). An inline delegate hears what
// its ad tells within the call and is released as the call returns, so those events do not count as heard.
class QORShowCallScope {
public:
    QORShowCallScope();
    ~QORShowCallScope();
    QORShowCallScope(const QORShowCallScope&) = delete;
    QORShowCallScope& operator=(const QORShowCallScope&) = delete;
    static bool active();
};

// The one warning of a host delegate gone: the first event it would have heard logs it, naming the ad and the event.
// Shared by the copies of one weak delegate, so one ad warns once however many of its parts hold the delegate.
class QORDelegateGoneNotice {
public:
    void tell(std::string_view ad, std::string_view event);
    // The delegate heard an event after the show call that gave it: its later release is the host's own teardown,
    // not a delegate made inline.
    void heard() {
        if (QORShowCallScope::active()) return;
        // Read first: every event passes here, and a store on each would keep the line bouncing between threads.
        if (!heard_.load(std::memory_order_relaxed)) heard_.store(true, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> told_{false};
    std::atomic<bool> heard_{false};
};

// A host delegate the SDK holds weakly. An inline delegate (a temporary the host does not keep) is released at once;
// without a word every event of its ad would be lost, so `forEvent` tells that once, at warning level through the
// SDK's logger, when the delegate is gone before it heard any event outside its show call. One released after it
// heard some (a host tearing down its screen) and one the host never gave (an empty pointer) stay silent.
template <class Delegate>
class QORWeakDelegate {
public:
    QORWeakDelegate() = default;
    // Implicit: it stands wherever the weak pointer it wraps stood.
    QORWeakDelegate(std::weak_ptr<Delegate> delegate)
        : delegate_(std::move(delegate)),
          notice_(wasGiven(delegate_) ? std::make_shared<QORDelegateGoneNotice>() : nullptr) {}
    template <class Other>
        requires std::convertible_to<Other*, Delegate*>
    QORWeakDelegate(std::weak_ptr<Other> delegate) : QORWeakDelegate(std::weak_ptr<Delegate>(std::move(delegate))) {}
    template <class Other>
        requires std::convertible_to<Other*, Delegate*>
    QORWeakDelegate(const std::shared_ptr<Other>& delegate) : QORWeakDelegate(std::weak_ptr<Delegate>(delegate)) {}

    // The delegate for one event of the ad `ad` (its id as the SDK knows it), or null when there is none.
    std::shared_ptr<Delegate> forEvent(std::string_view event, std::string_view ad) const {
        std::shared_ptr<Delegate> held = delegate_.lock();
        if (notice_) {
            if (held) {
                notice_->heard();
            } else {
                notice_->tell(ad, event);
            }
        }
        return held;
    }
    // The delegate without telling anything: for a question, not an event.
    std::shared_ptr<Delegate> peek() const { return delegate_.lock(); }

private:
    // An expired pointer still shares its owner's control block; one never given has none.
    static bool wasGiven(const std::weak_ptr<Delegate>& delegate) {
        const std::weak_ptr<Delegate> none;
        return delegate.owner_before(none) || none.owner_before(delegate);
    }

    std::weak_ptr<Delegate> delegate_;
    std::shared_ptr<QORDelegateGoneNotice> notice_;
};

}  // namespace qor
