// Internal: lets the work a manual clock handed out run.
#pragma once

#include <chrono>
#include <thread>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor::testkit {

// A manual clock hands what fell due (timer ticks, delayed jobs) to their queues and returns at once: the work
// they do and what they post to the main queue comes later, after a test's next look unless it waits. This waits
// for the handed-over jobs to have run and runs the main queue after them (at most 10 s, for a job that hangs).
inline void settleClockJobs() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const bool noneLeft = platform::DispatchQueue::clockJobsInFlight() == 0;
        platform::MainLoop::shared().drain();
        if ((noneLeft && platform::DispatchQueue::clockJobsInFlight() == 0) ||
            std::chrono::steady_clock::now() > deadline) {
            return;
        }
        if (!noneLeft) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace qor::testkit
