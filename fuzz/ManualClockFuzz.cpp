// Drives the manual clock with arbitrary schedule, cancel and advance operations and checks that callbacks
// fire exactly once, never before their deadline, never after cancellation, and with time never going back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "qor/platform/runtime/Clock.h"

// Reads the input as operation bytes, each with an argument byte where one is needed, and keeps a
// record per timer that its callback and the cancel branch both update. A final advance brings due
// whatever is still pending, so the closing loop can compare every record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::platform::ManualClock clock;
    struct Entry {
        std::int64_t deadline;
        bool cancelled = false;
        int fired = 0;
    };
    std::vector<Entry> entries;
    std::vector<qor::platform::Clock::TimerId> ids;
    std::int64_t lastFireTime = INT64_MIN;

    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const auto op = next() % 3;
        if (op == 0) {
            // Spans -20,000 to 235,000 ns: byte 5 gives -15,000, a deadline already past when
            // scheduled.
            const std::int64_t offset = static_cast<std::int64_t>(next()) * 1000 - 20'000;
            const auto index = entries.size();
            entries.push_back({qor::platform::saturatingAdd(clock.uptimeNanos(), offset)});
            // Captures the index because a later push_back can move the entries and leave a
            // reference dangling.
            ids.push_back(clock.schedule(entries.back().deadline, [&, index] {
                auto& entry = entries[index];
                const auto now = clock.uptimeNanos();
                if (entry.cancelled || now < entry.deadline || now < lastFireTime) std::abort();
                lastFireTime = now;
                ++entry.fired;
            }));
        } else if (op == 1 && !entries.empty()) {
            const auto index = next() % entries.size();
            // Marking a timer that already fired would make the final check expect 0 against its
            // count of 1.
            if (entries[index].fired == 0) {
                entries[index].cancelled = true;
                clock.cancel(ids[index]);
            }
        } else {
            clock.advanceNanos(static_cast<std::int64_t>(next()) * 500);
        }
    }
    // Exceeds the largest offset, 235,000 ns.
    clock.advanceNanos(1'000'000'000);
    for (const auto& entry : entries) {
        if (entry.fired != (entry.cancelled ? 0 : 1)) std::abort();
    }
    return 0;
}
