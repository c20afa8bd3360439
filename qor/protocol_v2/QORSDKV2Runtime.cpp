#include "qor/protocol_v2/QORSDKV2Runtime.h"

#include "qor/platform/runtime/Once.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"

namespace qor {

QORSDKV2Runtime& QORSDKV2Runtime::shared() { return platform::processSingleton<QORSDKV2Runtime>(); }

std::uint64_t QORSDKV2Runtime::currentGeneration() const {
    std::lock_guard guard(lock_);
    return runtimeGeneration_;
}

void QORSDKV2Runtime::reset() { invalidate(0, true); }

bool QORSDKV2Runtime::invalidate(std::uint64_t expectedGeneration, bool force) {
    std::lock_guard guard(lock_);
    if (!force && expectedGeneration != runtimeGeneration_) return false;
    runtimeGeneration_ += 1;
    storedSession_.reset();
    storedConfig_.reset();
    return true;
}

bool QORSDKV2Runtime::store(QORSDKV2Session session, QORSDKV2ConfigSnapshot config, std::uint64_t expectedGeneration,
                            bool force) {
    std::lock_guard guard(lock_);
    if (!force && expectedGeneration != runtimeGeneration_) return false;
    storedSession_ = std::move(session);
    storedConfig_ = std::move(config);
    return true;
}

bool QORSDKV2Runtime::sessionUsable(std::int64_t now) const {
    // expires - now > margin, written so that it cannot overflow: the saturated sum is exact where it matters.
    return storedSession_ && !storedSession_->accessToken.empty() &&
           storedSession_->expiresAtMilliseconds > QORSDKV2Clock::saturatingAdd(now, kSessionMarginMilliseconds);
}

std::optional<QORSDKV2Session> QORSDKV2Runtime::currentSession() const {
    std::lock_guard guard(lock_);
    if (!sessionUsable(QORSDKV2Clock::nowMilliseconds())) return std::nullopt;
    return storedSession_;
}

std::optional<QORSDKV2ConfigSnapshot> QORSDKV2Runtime::currentConfigSnapshot() const {
    std::lock_guard guard(lock_);
    if (!storedConfig_ || QORSDKV2Clock::nowMilliseconds() >= storedConfig_->expiresAtMilliseconds) {
        return std::nullopt;
    }
    return storedConfig_;
}

bool QORSDKV2Runtime::hasUsableState(std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    if (generation != runtimeGeneration_) return false;
    const std::int64_t now = QORSDKV2Clock::nowMilliseconds();
    const std::int64_t expiry = storedConfig_ ? storedConfig_->expiresAtMilliseconds : 0;
    return sessionUsable(now) && now < expiry;
}

}  // namespace qor
