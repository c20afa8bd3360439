/*
 * Guards a released flag and a list of blocks with one mutex, held just long enough to read or
 * change them.
 */
#include "qor/core/QORLifecycleGuard.h"

#include <utility>

namespace qor {

QORLifecycleGuard::~QORLifecycleGuard() { release(); }

void QORLifecycleGuard::runIfAlive(const std::function<void()>& body) {
    if (!isReleased()) body();
}

void QORLifecycleGuard::addCleanup(std::function<void()> block) {
    std::lock_guard guard(lock_);
    if (isReleased_) return;
    cleanupBlocks_.push_back(std::move(block));
}

void QORLifecycleGuard::release() {
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard guard(lock_);
        if (isReleased_) return;
        // Set before the blocks run, so a block that calls release() returns at once and one that
        // calls addCleanup() adds nothing.
        isReleased_ = true;
        blocks.swap(cleanupBlocks_);
    }
    for (auto& block : blocks) block();
}

bool QORLifecycleGuard::isReleased() const {
    std::lock_guard guard(lock_);
    return isReleased_;
}

}  // namespace qor
