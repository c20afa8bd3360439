// Public: records the first close of each ad and tells its listener once.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/platform/Owned.h"

namespace qor {

class SdkSupplier;

// Records the first close of each ad, by the user or automatic, and tells the ad's listener once, on the
// thread that reported the close. Listeners are held strongly until they are unregistered.
class CloseEventManager {
public:
    ~CloseEventManager();
    enum class CloseType { notClosed, userClose, autoClose };

    class CloseEventListener {
    public:
        virtual ~CloseEventListener() = default;
        virtual void onAdClosed(const std::string& /*adId*/, CloseType /*type*/) {}
    };

    CloseEventManager();
    static CloseEventManager& shared();
    static CloseEventManager& getInstance() { return shared(); }

    // Needs both; replaces an earlier listener of the ad.
    void registerCloseListener(std::optional<std::string_view> adId,
                               const std::shared_ptr<CloseEventListener>& listener);
    // Drops the listener and the close record: the ad can be closed again.
    void unregisterCloseListener(std::optional<std::string_view> adId);
    // True when this call closed the ad. The context, budget id and supplier are not read.
    bool handleUserClose(std::optional<std::string_view> adId, const std::any& context = {},
                         std::optional<std::string_view> budgetId = std::nullopt,
                         const std::shared_ptr<SdkSupplier>& supplier = nullptr);
    bool handleAutoClose(std::optional<std::string_view> adId, std::optional<std::string_view> reason = std::nullopt);
    bool isClosed(std::optional<std::string_view> adId) const;
    CloseType getCloseType(std::optional<std::string_view> adId) const;
    // The reason and time of the first close; empty and 0 when the ad is not closed.
    std::string getCloseReason(std::optional<std::string_view> adId) const;
    std::int64_t getCloseTime(std::optional<std::string_view> adId) const;

private:
    struct CloseRecord {
        bool closed = false;
        CloseType closeType = CloseType::notClosed;
        std::string closeReason;
        std::int64_t closeTime = 0;
    };

    bool handleClose(std::optional<std::string_view> adId, CloseType type, std::string_view reason);
    std::optional<CloseRecord> recordOf(std::optional<std::string_view> adId) const;

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

template <>
struct EnumNames<CloseEventManager::CloseType> {
    using T = CloseEventManager::CloseType;
    static constexpr std::array<EnumName<T>, 3> table{{
        {T::notClosed, "notClosed"},
        {T::userClose, "userClose"},
        {T::autoClose, "autoClose"},
    }};
};

}  // namespace qor
