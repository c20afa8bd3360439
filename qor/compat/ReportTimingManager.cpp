/*
 * Puts report actions on the main queue, either after a fixed delay or as soon as the queue
 * reaches them. The three delayed kinds share one helper that consults a process-wide shutdown
 * flag, while valid clicks go straight to the queue.
 */
#include "qor/compat/ReportTimingManager.h"

#include <mutex>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

namespace {

struct ReportTimingManagerState {
    // Guards the flag, which is read on the main queue and may be written from another thread.
    std::mutex lock;
    bool isShutdown = false;
};

// Lives for the whole process, so a pending block never outlives it.
ReportTimingManagerState& reportTimingManagerState() {
    static auto* state = new ReportTimingManagerState();
    return *state;
}

void reportTimingManagerRunDelayed(ReportTimingManager::ReportAction action, int delayMs) {
    // The delay is divided as a double, so 500 ms becomes 0.5 s instead of being cut to 0.
    if (!action || ReportTimingManager::isShutdown()) return;
    // The flag is read again when the block runs: a shutdown in between drops it, a reset revives it.
    platform::DispatchQueue::main()->asyncAfter(static_cast<double>(delayMs) / 1000.0, [action = std::move(action)] {
        // isShutdown() has released the lock by the time the action runs, so an action may itself
        // call shutdown() without a deadlock.
        if (!ReportTimingManager::isShutdown()) action();
    });
}

}  // namespace

void ReportTimingManager::scheduleExposureReport(ReportAction action) {
    reportTimingManagerRunDelayed(std::move(action), kExposureDelayMs);
}

void ReportTimingManager::scheduleInterruptedExposureReport(ReportAction action) {
    reportTimingManagerRunDelayed(std::move(action), kInterruptedExposureDelayMs);
}

void ReportTimingManager::scheduleInvalidClickReport(ReportAction action) {
    reportTimingManagerRunDelayed(std::move(action), kInvalidClickDelayMs);
}

void ReportTimingManager::scheduleValidClickReport(ReportAction action) {
    if (!action) return;
    platform::DispatchQueue::main()->async(std::move(action));
}

void ReportTimingManager::shutdown() {
    auto& state = reportTimingManagerState();
    std::lock_guard guard(state.lock);
    state.isShutdown = true;
}

void ReportTimingManager::resetForTesting() {
    auto& state = reportTimingManagerState();
    std::lock_guard guard(state.lock);
    state.isShutdown = false;
}

bool ReportTimingManager::isShutdown() {
    auto& state = reportTimingManagerState();
    std::lock_guard guard(state.lock);
    return state.isShutdown;
}

}  // namespace qor
