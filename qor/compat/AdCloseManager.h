// Public: the Android-style two-step close handshake per ad.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/platform/Owned.h"

namespace qor {

// The host side of the close handshake; every operation has an empty default (an ad that does not say it is
// showing is not closed).
class AdCloseListener;

// Runs a two-step close handshake per ad: a close request is checked (not already closing or closed, not the
// countdown of an ad the user clicked into, at most one accepted request a second), then the listener hears
// onAdClose on the main thread and, 200 ms later, onAdCloseConfirmed, after which the ad counts as closed.
// The listener is held weakly: a host that lets it go mid-handshake cancels the rest, and the ad goes back to
// not closing. A forced close skips the checks.
class AdCloseManager : public std::enable_shared_from_this<AdCloseManager> {
public:
    ~AdCloseManager();
    enum class CloseReason { countdownFinished, userManual, appBackground, clickJump, systemAuto, error };

    static constexpr std::int64_t kMinCloseIntervalMs = 1000;
    static constexpr std::int64_t kStaleStateMs = 300'000;

    // A manager of its own (the process-wide one is shared()).
    static std::shared_ptr<AdCloseManager> create();
    static AdCloseManager& shared();
    static AdCloseManager& getInstance() { return shared(); }

    // Needs both; replaces any earlier state of the ad. The listener is not kept.
    void registerAdClose(std::optional<std::string_view> adId, const std::shared_ptr<AdCloseListener>& listener);
    void unregisterAdClose(std::optional<std::string_view> adId);
    void markUserClicked(std::optional<std::string_view> adId);
    bool hasUserClicked(std::optional<std::string_view> adId) const;
    // True when the handshake was started.
    bool requestCloseAd(std::optional<std::string_view> adId, CloseReason reason,
                        const std::shared_ptr<AdCloseListener>& listener);
    // Closes a registered ad at once; the listener hears both steps on the main thread even for an unknown ad.
    void forceCloseAd(std::optional<std::string_view> adId, const std::shared_ptr<AdCloseListener>& listener);
    bool isAdClosed(std::optional<std::string_view> adId) const;
    bool isAdClosing(std::optional<std::string_view> adId) const;
    std::optional<CloseReason> getLastCloseReason(std::optional<std::string_view> adId) const;
    // Drops the states whose last close request is more than five minutes old.
    void cleanup();

    std::int64_t confirmationDelayMs() const { return confirmationDelayMs_; }

private:
    struct CloseState {
        std::string adId;
        bool isClosing = false;
        bool isClosed = false;
        bool hasUserClicked = false;
        std::int64_t lastCloseAttemptTime = 0;
        std::optional<CloseReason> lastCloseReason;
    };

    AdCloseManager();
    std::shared_ptr<CloseState> stateOf(const std::optional<std::string_view>& adId) const;
    void clearClosing(const std::shared_ptr<CloseState>& state);
    void runCloseStep(const std::shared_ptr<CloseState>& state, CloseReason reason,
                      const std::weak_ptr<AdCloseListener>& weakListener);
    void runConfirmStep(const std::shared_ptr<CloseState>& state, const std::weak_ptr<AdCloseListener>& weakListener);

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
    const std::int64_t confirmationDelayMs_ = 200;
};

class AdCloseListener {
public:
    virtual ~AdCloseListener() = default;
    virtual void onAdClose(AdCloseManager::CloseReason /*reason*/) {}
    virtual void onAdCloseConfirmed() {}
    virtual std::string getAdId() { return {}; }
    virtual bool isAdShowing() { return false; }
};

template <>
struct EnumNames<AdCloseManager::CloseReason> {
    struct Row {
        AdCloseManager::CloseReason value;
        std::string_view name;
        std::string_view description;
    };
    using R = AdCloseManager::CloseReason;
    static constexpr std::array<Row, 6> table{{
        {R::countdownFinished, "countdownFinished", "倒计时结束"},
        {R::userManual, "userManual", "用户手动关闭"},
        {R::appBackground, "appBackground", "应用进入后台"},
        {R::clickJump, "clickJump", "点击跳转"},
        {R::systemAuto, "systemAuto", "系统自动关闭"},
        {R::error, "error", "异常关闭"},
    }};
};

std::string_view getDescription(AdCloseManager::CloseReason reason);

}  // namespace qor
