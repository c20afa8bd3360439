// Internal: the ids of one display and its once-flags.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace qor {

// What a format's display session is made of: the ids of one display of one ad and its once-flags. Each mark is
// one check-and-set under the lock, so two threads never both win it; the flags are read without the lock.
class QORDisplayOnceFlags {
public:
    QORDisplayOnceFlags(std::string sessionId, std::string bidId)
        : sessionId_(std::move(sessionId)), bidId_(std::move(bidId)) {}
    QORDisplayOnceFlags(const QORDisplayOnceFlags&) = delete;
    QORDisplayOnceFlags& operator=(const QORDisplayOnceFlags&) = delete;

    const std::string& sessionId() const { return sessionId_; }
    const std::string& bidId() const { return bidId_; }

protected:
    ~QORDisplayOnceFlags() = default;

    // Sets the flag when `allowed` and not yet set; true when it did. The caller holds the lock.
    static bool setOnce(std::atomic<bool>& flag, bool allowed = true) {
        if (!allowed || flag.load()) return false;
        flag.store(true);
        return true;
    }

    mutable std::mutex lock_;

private:
    const std::string sessionId_;
    const std::string bidId_;
};

}  // namespace qor
