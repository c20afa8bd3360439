#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/platform/text/Text.h"

namespace qor::fuzz {

// Log lines cost more than the code under test and say nothing to the fuzzer.
inline void silenceLogs() {
    static const bool silenced = [] {
        QORLogger::shared().setSink([](std::string_view) {});
        return true;
    }();
    (void)silenced;
}

// The load timeout the format fuzzers give their requests. The action answers before the load returns and a
// finished load withdraws its timer, so only a stall this long could let the timeout win; a short one lost the
// race on a starved machine.
inline constexpr double kLoadTimeout = 600;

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
