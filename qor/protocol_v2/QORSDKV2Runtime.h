// Internal: the process-wide session and configuration of the second-generation protocol.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "qor/protocol_v2/QORSDKV2ConfigSnapshot.h"
#include "qor/protocol_v2/QORSDKV2Session.h"

namespace qor {

// The process-wide memory of the second-generation protocol: the session, the configuration snapshot and the
// generation they belong to. Every exchange captures the generation when it starts and may store its result only
// while the generation is unchanged; start-up, shutdown and consent changes advance it. Nothing is persisted.
// Every operation takes the one lock for its whole body and calls nothing outside; any thread.
class QORSDKV2Runtime {
public:
    // A session with this much time left, or less, counts as missing.
    static constexpr std::int64_t kSessionMarginMilliseconds = 30'000;

    static QORSDKV2Runtime& shared();

    QORSDKV2Runtime() = default;
    QORSDKV2Runtime(const QORSDKV2Runtime&) = delete;
    QORSDKV2Runtime& operator=(const QORSDKV2Runtime&) = delete;

    std::uint64_t currentGeneration() const;
    // Advances the generation (wrapping) and clears both values.
    void reset();
    // reset(), unless `force` is false and the generation is no longer `expectedGeneration`; true when it reset.
    bool invalidate(std::uint64_t expectedGeneration, bool force);
    // Replaces both values unless `force` is false and the generation is no longer `expectedGeneration`; true
    // when it stored. The generation does not move.
    bool store(QORSDKV2Session session, QORSDKV2ConfigSnapshot config, std::uint64_t expectedGeneration, bool force);

    // The stored session when its token is not empty and it has more than 30 s left.
    std::optional<QORSDKV2Session> currentSession() const;
    // The stored snapshot while now is before its expiry.
    std::optional<QORSDKV2ConfigSnapshot> currentConfigSnapshot() const;
    // `generation` is current, the session is usable and the snapshot unexpired.
    bool hasUsableState(std::uint64_t generation) const;

private:
    bool sessionUsable(std::int64_t now) const;

    mutable std::mutex lock_;
    std::optional<QORSDKV2Session> storedSession_;
    std::optional<QORSDKV2ConfigSnapshot> storedConfig_;
    std::uint64_t runtimeGeneration_ = 0;
};

}  // namespace qor
