// Internal: runs work only while an owner is alive, and its clean-up once.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace qor {

// For hosts: runs work only while an owner is alive, and clean-up blocks exactly once when it is released (by
// release() or by destruction). Bodies and blocks run outside the lock, so they may call back into the guard.
class QORLifecycleGuard {
public:
    QORLifecycleGuard() = default;
    ~QORLifecycleGuard();
    QORLifecycleGuard(const QORLifecycleGuard&) = delete;
    QORLifecycleGuard& operator=(const QORLifecycleGuard&) = delete;

    void runIfAlive(const std::function<void()>& body);
    // Dropped without running once released.
    void addCleanup(std::function<void()> block);
    // Runs the clean-up blocks in the order they were added; later calls do nothing.
    void release();
    bool isReleased() const;

private:
    mutable std::mutex lock_;
    bool isReleased_ = false;
    std::vector<std::function<void()>> cleanupBlocks_;
};

}  // namespace qor
