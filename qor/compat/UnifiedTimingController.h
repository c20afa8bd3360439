// Public: timed sessions of supplier price requests for one placement.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/Owned.h"

namespace qor {

class RealRequestExecutor;
class SdkSupplier;
class StrategyModel;
class UnifiedTimingCallback;
class UnifiedTimingSession;

// Runs timed sessions of supplier requests for one placement: every supplier of a list is asked at once through
// the caller's executor on the global queue, the best successful price is kept, and the session ends exactly once,
// for the first of: every supplier answered ("all_completed"), a best price above 1000 ("early_completion"), the
// global timeout ("global_timeout"), or forceCompleteAllSessions() ("force_completed"). The outcome reaches the
// caller's callback, held weakly, on the main thread. Executors may block their worker for as long as they take;
// the timeout still fires. Any thread may call.
class UnifiedTimingController : public std::enable_shared_from_this<UnifiedTimingController> {
public:
    ~UnifiedTimingController();
    // One supplier's answer; immutable.
    class TimingResult {
    public:
        // Stamped with now in milliseconds.
        TimingResult(std::shared_ptr<SdkSupplier> supplier, std::int64_t price, bool success, std::string message);

        const std::shared_ptr<SdkSupplier>& getSupplier() const { return supplier_; }
        std::int64_t getPrice() const { return price_; }
        bool isSuccess() const { return success_; }
        const std::string& getMessage() const { return message_; }
        std::int64_t getTimestamp() const { return timestamp_; }

    private:
        std::shared_ptr<SdkSupplier> supplier_;
        std::int64_t price_;
        bool success_;
        std::string message_;
        std::int64_t timestamp_;
    };

    static constexpr std::int64_t kDefaultTimeoutMs = 1000;
    // A best price above this ends the session at once.
    static constexpr std::int64_t kEarlyCompletionPrice = 1000;

    static constexpr std::string_view kNoSuppliers = "no_suppliers";
    static constexpr std::string_view kAllCompleted = "all_completed";
    static constexpr std::string_view kEarlyCompletion = "early_completion";
    static constexpr std::string_view kGlobalTimeout = "global_timeout";
    static constexpr std::string_view kForceCompleted = "force_completed";

    static UnifiedTimingController& getInstance();
    // A controller of its own, apart from the process-wide one.
    static std::shared_ptr<UnifiedTimingController> make();

    UnifiedTimingController(const UnifiedTimingController&) = delete;
    UnifiedTimingController& operator=(const UnifiedTimingController&) = delete;

    // The new session's id "timing_<now ms>_<n>", or nothing (with a warning) when the callback is missing. With
    // no suppliers (null entries do not count) the callback hears "no_suppliers" on the main thread and no session
    // is kept. The floor passed to the executor is the strategy model's bidfloor, or 0; no executor means the
    // SDK's own (DefaultRealRequestExecutor).
    std::optional<std::string> startUnifiedTiming(std::any context, std::shared_ptr<StrategyModel> strategyModel,
                                                  std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                                                  std::shared_ptr<RealRequestExecutor> executor,
                                                  const std::shared_ptr<UnifiedTimingCallback>& callback);

    // Both store max(value, 1); the global timeout applies to sessions started afterwards. The SDK timeout is
    // only kept for the host.
    void setGlobalTimeout(std::int64_t timeoutMs);
    void setSdkTimeout(std::int64_t timeoutMs);
    std::int64_t getSdkTimeout() const;

    std::size_t getActiveSessionCount() const;
    // Ends every running session with "force_completed"; answers arriving later are dropped.
    void forceCompleteAllSessions();

private:
    UnifiedTimingController();

    void removeSession(const std::string& sessionId);

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

// Receives the outcome of a timing session on the main thread; held weakly.
class UnifiedTimingCallback {
public:
    virtual ~UnifiedTimingCallback() = default;
    // The best successful result, if any, and the reason the session ended.
    virtual void onTimingCompleted(const std::string& sessionId,
                                   const std::optional<UnifiedTimingController::TimingResult>& bestResult,
                                   const std::string& reason) = 0;
};

}  // namespace qor
