#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Text.h"

namespace qor::fuzz {

// Log lines cost more than the code under test and say nothing to the fuzzer; written on the logger's queue, they
// would also run beside the next input and change its coverage, so the same seed could make other inputs.
inline void silenceLogs() {
    static const bool silenced = [] {
        QORLogger::shared().setDiscardingAll(true);
        return true;
    }();
    (void)silenced;
}

// The clock the format load targets run on, installed on first use. It never moves, so a load's timeout cannot
// beat the action that answers at once however long the thread stalls (a real 0.1 s timeout lost that race on a
// starved machine), and a timer a finished load failed to withdraw shows in `pendingCount()`.
inline platform::ManualClock& heldClock() {
    static const std::shared_ptr<platform::ManualClock> clock = [] {
        auto held = std::make_shared<platform::ManualClock>();
        platform::Clock::install(held);
        return held;
    }();
    return *clock;
}

// A load action answering at once with what the decoder made of the body, or the decoder's refusal.
template <class Decoded>
QORLoadAdAction answeringAtOnce(const Decoded& decoded) {
    return [&decoded](std::function<void(Result<AdResponse>)> completion) -> std::optional<platform::Task<void>> {
        if (decoded) {
            completion(*decoded);
        } else {
            completion(std::unexpected(QORError(QORErrorCode::invalidResponseFormat, {})));
        }
        return std::nullopt;
    };
}

inline bool trimmedAndNotBlank(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (url.empty() || platform::text::trimmedView(url) != url) return false;
    }
    return true;
}

}  // namespace qor::fuzz
