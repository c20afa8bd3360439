/*
 * Routes log lines to one process-wide sink, or to standard error while none is installed, with a
 * mutex guarding the slot.
 */
#include "qor/platform/ui/UiLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace qor::platform::ui {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
UiLogSink& sinkSlot() {
    static UiLogSink sink;
    return sink;
}
}  // namespace

UiLogSink setUiLogSink(UiLogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(sinkSlot(), std::move(sink));
}

void uiLog(const std::string& line) {
    UiLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        // Copied out so the sink runs unlocked and may itself call uiLog or setUiLogSink.
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace qor::platform::ui
