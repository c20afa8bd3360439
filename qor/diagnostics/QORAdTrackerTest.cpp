/*
 * Checks the process-wide ad tracker through its public calls while a hand-moved clock decides
 * every time difference. The tests start traces by recording or by asking for them, then read the
 * result back from snapshots and, for events and metrics, from the shared recorder and collector
 * that a recording also feeds. They cover how many traces and events are kept and in what order,
 * how an id is matched to its trace, and when the duplicate guards admit a key. Since all three
 * objects are singletons, each test depends on the fixture having cleared them first. Two tests
 * use several threads, and a few build a trace directly, without the tracker.
 */
#include "qor/diagnostics/QORAdTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using platform::ManualClock;

// The tracker feeds the process-wide recorder and collector, so each test starts them all afresh.
class QORAdTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Switching off is what forgets traces and in-flight keys left by the previous test;
        // switching on alone changes only the bound. Without this line, a key such as "K" claimed
        // by one test could be refused in the next.
        tracker.configure(false);
        tracker.configure(true, 120);
        // The recorder goes through the same off and on, because later tests compare its totals
        // and its first event exactly, and events from an earlier test would shift both.
        QORAdEventRecorder::shared().configure(false);
        QORAdEventRecorder::shared().configure(true, 200, 80);
        QORMetricsCollector::shared().setEnabled(true);
        QORMetricsCollector::shared().reset();
    }
    // Some tests end with the tracker off or with a bound of 40, so the singleton is put back to
    // on and 120 for whatever runs next. Traces and keys may remain here; the next SetUp drops
    // them.
    void TearDown() override {
        tracker.configure(true, 120);
        QORAdEventRecorder::shared().configure(false);
        QORMetricsCollector::shared().reset();
    }

    // Builds the request id from the trace id, "req-t0" for "t0". The concurrency test relies on
    // this fixed pairing to notice an event whose two ids do not belong together.
    void recordOn(const std::string& traceId, QORAdTraceStage stage,
                  std::optional<QORMetricKey> metric = std::nullopt) {
        tracker.record(traceId, "req-" + traceId, QORAdType::splash, "placement", stage, std::nullopt, metric);
    }

    // Must be declared before the scoped clock, which is built from it. Members are destroyed in
    // reverse order, so the scope ends while this clock still exists.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    platform::ScopedClock scoped{clock};
    QORAdTracker& tracker = QORAdTracker::shared();
};

TEST_F(QORAdTrackerTest, TraceCountFloorIsFortyAndEvictionGoesByCreationOrder) {
    tracker.configure(true, 10);  // becomes 40
    for (int i = 0; i < 40; ++i) recordOn("t" + std::to_string(i), QORAdTraceStage::requestStart);
    clock->advance(1);
    // A new event on a known trace must not move it to the back: eviction goes by creation, not by
    // last use, so t0 stays first in line to go.
    recordOn("t0", QORAdTraceStage::exposure);  // the oldest is still busy...
    EXPECT_EQ(tracker.snapshot(1000).activeTraceCount, 40);

    recordOn("t40", QORAdTraceStage::requestStart);  // ...and goes anyway when the 41st is created
    const auto snapshot = tracker.snapshot(1000);
    ASSERT_EQ(snapshot.activeTraceCount, 40);
    EXPECT_EQ(snapshot.recentTraces.front().traceId, "t1");
    EXPECT_EQ(snapshot.recentTraces.back().traceId, "t40");

    // A lower bound applies only at the next creation, and then evicts all the excess at once.
    tracker.configure(true, 40);
    // A bound of 0 is raised to 40 just as the 10 was, so the 40 traces held still fit and none of
    // them goes.
    tracker.configure(true, 0);
    EXPECT_EQ(tracker.snapshot(1000).activeTraceCount, 40);
}

TEST_F(QORAdTrackerTest, DefaultBoundIs120Traces) {
    // Creating 125 traces against a bound of 120 evicts the first five, t0 to t4, which leaves t5
    // as the oldest.
    for (int i = 0; i < 125; ++i) recordOn("t" + std::to_string(i), QORAdTraceStage::requestStart);
    const auto snapshot = tracker.snapshot(1000);
    ASSERT_EQ(snapshot.activeTraceCount, 120);
    EXPECT_EQ(snapshot.recentTraces.front().traceId, "t5");
}

TEST_F(QORAdTrackerTest, ATraceKeepsItsNewest120EventsAndTheLastTimestamp) {
    // One event more than the cap of 120: details run from "0" to "120", and the last one pushes
    // out "0". The clock moves before each recording, so the final event carries the present time.
    for (int i = 0; i < 121; ++i) {
        clock->advance(1);
        tracker.record("t", "r", QORAdType::banner, std::nullopt, QORAdTraceStage::click, std::to_string(i));
    }
    const auto snapshot = tracker.snapshot(1);
    ASSERT_EQ(snapshot.recentTraces.size(), 1u);
    const auto& trace = snapshot.recentTraces[0];
    ASSERT_EQ(trace.events.size(), 120u);
    EXPECT_EQ(trace.events.front().detail, "1");
    EXPECT_EQ(trace.events.back().detail, "120");
    EXPECT_EQ(trace.lastUpdatedAt, clock->now());
    EXPECT_EQ(trace.lastUpdatedAt, trace.events.back().timestamp);
}

TEST_F(QORAdTrackerTest, ATraceEventCapHasAFloorOfTwenty) {
    // The requested cap of 3 is below the floor and becomes 20. With nothing recorded yet, the
    // last update reads as the creation time.
    QORAdTrace trace("t", "r", QORAdType::native, std::nullopt, clock->now(), 3);
    EXPECT_EQ(trace.maxEventCount(), 20u);
    EXPECT_EQ(trace.snapshot().lastUpdatedAt, trace.createdAt());
    // Despite its name, this time lies 50 seconds before the trace's creation. The last update
    // must still take it, which shows that it follows the most recent recording rather than the
    // greatest timestamp.
    const auto later = clock->now().addingTimeInterval(-50);  // the given time, not the clock's, is taken
    for (int i = 0; i < 25; ++i) trace.record(QORAdTraceStage::lifecycle, std::nullopt, later);
    EXPECT_EQ(trace.snapshot().events.size(), 20u);
    EXPECT_EQ(trace.snapshot().lastUpdatedAt, later);
}

TEST_F(QORAdTrackerTest, AFullTraceKeepsItsNewestEventsInOrderHoweverOftenItWraps) {
    // The counts sit on both sides of each wrap of a 20-event trace: 19 is not yet full, 20 just
    // full, 21 overwrites once; 39 to 41 do the same around the second lap, and 67 stops in the
    // middle of one.
    for (int count : {19, 20, 21, 39, 40, 41, 67}) {
        SCOPED_TRACE(count);
        QORAdTrace trace("t", "r", QORAdType::native, std::nullopt, clock->now(), 20);
        for (int i = 0; i < count; ++i) trace.record(QORAdTraceStage::lifecycle, std::to_string(i), clock->now());
        const auto events = trace.snapshot().events;
        ASSERT_EQ(events.size(), static_cast<std::size_t>(std::min(count, 20)));
        for (std::size_t i = 0; i < events.size(); ++i) {
            // The first kept event has the number count minus size. For 67 recordings that is 67 -
            // 20 = 47, and the last is 47 + 19 = 66; for 19 recordings nothing was lost and the
            // first is 0.
            EXPECT_EQ(events[i].detail, std::to_string(count - static_cast<int>(events.size()) + static_cast<int>(i)));
        }
    }
}

// Details of any length, empty ones and absent ones come back as recorded, however many older ones were pushed
// out (and their texts let go) before them.
TEST_F(QORAdTrackerTest, AFullTraceKeepsEachDetailAsRecordedAcrossManyWraps) {
    // The same number gives the same detail, so the expected value can be rebuilt instead of
    // stored. Numbers 3, 10 and 17 have no detail, 5 and 16 have an empty one, and the rest get
    // the number plus 0 to 300 letters: 1 gives "1" followed by 37 times 'b'. Absent and empty
    // must stay distinct when read back.
    const auto detailFor = [](int i) -> std::optional<std::string> {
        if (i % 7 == 3) return std::nullopt;
        if (i % 11 == 5) return std::string();
        return std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 301), static_cast<char>('a' + i % 26));
    };
    QORAdTrace trace("t", "r", QORAdType::native, std::nullopt, clock->now(), 20);
    int recorded = 0;
    // The counter is not reset between checkpoints, so a single trace ages from partly filled to
    // wrapped dozens of times, and its content is checked along the way.
    for (int checkpoint : {5, 20, 21, 64, 333, 1000}) {
        SCOPED_TRACE(checkpoint);
        for (; recorded < checkpoint; ++recorded) {
            trace.record(QORAdTraceStage::lifecycle, detailFor(recorded), clock->now());
        }
        const auto events = trace.snapshot().events;
        // At checkpoint 5 this is 0 and five events are expected; at 64 it is 44, and events 44 to
        // 63 are expected.
        const int first = std::max(0, checkpoint - 20);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(checkpoint - first));
        for (int i = first; i < checkpoint; ++i) {
            EXPECT_EQ(events[static_cast<std::size_t>(i - first)].detail, detailFor(i)) << i;
        }
    }
}

TEST_F(QORAdTrackerTest, RecordedEventsOutliveTheirEvictedTrace) {
    tracker.configure(true, 40);
    tracker.record("first", "req-first", QORAdType::banner, "slot", QORAdTraceStage::requestStart, "begin");
    // With "first" this makes 46 traces against a bound of 40, so six go: "first" and t0 to t4.
    // That is why t0 can start afresh below, with one event instead of two.
    for (int i = 0; i < 45; ++i) recordOn("t" + std::to_string(i), QORAdTraceStage::requestStart);
    for (const auto& trace : tracker.snapshot(1000).recentTraces) EXPECT_NE(trace.traceId, "first");
    // Evicted traces are forgotten under their own ids, and their ids can start a new trace.
    recordOn("t0", QORAdTraceStage::click);
    EXPECT_EQ(tracker.snapshot(1).recentTraces.at(0).events.size(), 1u);

    const auto recorded = QORAdEventRecorder::shared().snapshot(1000);
    // One event for "first", 45 from the loop and the click make 47. The recorder still has the
    // events of evicted traces, with ids and placement intact, so they must not depend on the
    // trace being alive.
    ASSERT_EQ(recorded.recentEvents.size(), 47u);
    EXPECT_EQ(recorded.recentEvents.front(), (QORAdTraceEvent{.stage = QORAdTraceStage::requestStart,
                                                              .timestamp = clock->now(),
                                                              .traceId = "first",
                                                              .requestId = "req-first",
                                                              .adType = QORAdType::banner,
                                                              .placementId = "slot",
                                                              .detail = "begin"}));
}

// A trace pushed out of the table is kept, out of sight, only until dropRetiredTrace() or the next eviction: at
// most one, whatever the number of evictions and however often the drop is missed.
TEST_F(QORAdTrackerTest, AnEvictedTraceIsFreedByTheDropOrTheNextEviction) {
    tracker.configure(true, 40);
    // Weak pointers let the test see when a trace is freed without keeping it alive; the shared
    // pointer each call returns is gone by the end of its statement.
    std::vector<std::weak_ptr<QORAdTrace>> traces;
    for (int i = 0; i < 43; ++i) {
        traces.push_back(tracker.ensureTrace("t" + std::to_string(i), "r", QORAdType::banner, std::nullopt));
    }
    // t0..t2 were evicted in turn: only the last of them is still held.
    EXPECT_TRUE(traces[0].expired());
    EXPECT_TRUE(traces[1].expired());
    EXPECT_FALSE(traces[2].expired());
    for (const auto& trace : tracker.snapshot(1000).recentTraces) EXPECT_NE(trace.traceId, "t2");
    tracker.dropRetiredTrace();
    EXPECT_TRUE(traces[2].expired());
    tracker.dropRetiredTrace();  // nothing left to drop
    EXPECT_FALSE(traces[3].expired());

    // Several evicted at once: none of them outlives the creation but the retired one.
    tracker.configure(true, 120);
    (void)tracker.ensureTrace("u0", "r", QORAdType::banner, std::nullopt);
    // Under the bound of 120 the table could grow to 41 traces, t3 to t42 plus u0, so nothing was
    // evicted.
    EXPECT_FALSE(traces[3].expired());
    // Lowering the bound removes nothing by itself. The next creation then has to drop two of the
    // 41 traces to end at 40 with the new one included; of those two, t3 is the one held back and
    // t4 is freed at once.
    tracker.configure(true, 40);
    (void)tracker.ensureTrace("u1", "r", QORAdType::banner, std::nullopt);  // evicts t3 and t4
    EXPECT_FALSE(traces[3].expired());
    EXPECT_TRUE(traces[4].expired());
    EXPECT_EQ(tracker.snapshot(1000).activeTraceCount, 40);

    // Switching off lets go of the retired trace as well as of those in the table.
    tracker.configure(false);
    EXPECT_TRUE(traces[3].expired());
}

// The table is a ring: whatever slot a trace sits in after wraps and bound changes, its id finds it, and the
// traces keep their creation order.
TEST_F(QORAdTrackerTest, EveryKeptTraceIsFoundByItsIdAcrossWrapsAndBoundChanges) {
    tracker.configure(true, 40);
    // Holding every trace ever made keeps evicted ones alive, so no later trace can reuse an old
    // address and the pointer comparisons below are conclusive. The index in this list is also the
    // number in the id.
    std::vector<std::shared_ptr<QORAdTrace>> made;
    const auto makeUpTo = [&](int end) {
        while (static_cast<int>(made.size()) < end) {
            const std::string id = "t" + std::to_string(made.size());
            made.push_back(tracker.ensureTrace(id, "r", QORAdType::banner, std::nullopt));
        }
    };
    // Compares the order first, then looks up each id with a different request id and type. A
    // failed lookup would create a new trace, and its pointer would not equal the one first made.
    const auto expectKept = [&](int first, int last) {
        const auto snapshot = tracker.snapshot(1000);
        ASSERT_EQ(snapshot.activeTraceCount, last - first + 1);
        for (int i = first; i <= last; ++i) {
            const std::string id = "t" + std::to_string(i);
            EXPECT_EQ(snapshot.recentTraces[static_cast<std::size_t>(i - first)].traceId, id);
            EXPECT_EQ(tracker.ensureTrace(id, "other", QORAdType::splash, std::nullopt),
                      made[static_cast<std::size_t>(i)]);
        }
    };
    struct Step {
        std::int64_t bound;  // configured before the creations
        int createdUpTo;
        int firstKept;
    };
    // Traced through: 95 made under 40 leaves t55 on. Raising the bound to 60 adds 15 to those 40
    // without eviction, and at 130 the oldest is 130 - 60 = t70. Back at 40, the single creation
    // of t130 drops everything before t91. Raising it to 120 brings nothing back, and at 200 the
    // 109 traces from t91 still fit.
    for (const Step& step : {Step{40, 95, 55}, Step{60, 110, 55}, Step{60, 130, 70}, Step{40, 131, 91},
                             Step{120, 131, 91}, Step{120, 200, 91}}) {
        SCOPED_TRACE(step.createdUpTo);
        tracker.configure(true, step.bound);
        makeUpTo(step.createdUpTo);
        expectKept(step.firstKept, step.createdUpTo - 1);
    }
    // The old t0 is still alive in the list above but no longer in the table, so its id must yield
    // a new trace with the new request id.
    EXPECT_TRUE(tracker.ensureTrace("t0", "again", QORAdType::banner, std::nullopt)->requestId() == "again");
}

// The newest trace is found first, yet never one the table no longer holds: after switching off and on, or after
// its eviction, its id starts a new trace.
TEST_F(QORAdTrackerTest, TheNewestTraceIsFoundOnlyWhileTheTableHoldsIt) {
    const auto first = tracker.ensureTrace("t", "r", QORAdType::banner, std::nullopt);
    EXPECT_EQ(tracker.ensureTrace("t", "other", QORAdType::splash, std::nullopt), first);
    (void)tracker.ensureTrace("u", "r", QORAdType::banner, std::nullopt);
    // By now "u" is the newest trace, so "t" has to be found by the search through the table
    // rather than by the shortcut.
    EXPECT_EQ(tracker.ensureTrace("t", "r", QORAdType::banner, std::nullopt), first);

    tracker.configure(false);
    tracker.configure(true, 40);
    // "u" was the newest trace when tracking was switched off. A shortcut that outlived the table
    // would answer with the old trace and its request id "r".
    const auto second = tracker.ensureTrace("u", "r2", QORAdType::native, std::nullopt);
    EXPECT_EQ(second->requestId(), "r2");
    recordOn("u", QORAdTraceStage::click);
    ASSERT_EQ(tracker.snapshot(1).recentTraces.at(0).events.size(), 1u);
    EXPECT_EQ(tracker.snapshot(1).recentTraces.at(0).requestId, "r2");
}

// Events recorded while the recorder is off are the trace's alone; once it is on, both keep them, in order.
TEST_F(QORAdTrackerTest, TheRecorderGetsOnlyTheEventsRecordedWhileItIsOn) {
    // Only the recorder is switched off; the tracker stays on, so the first event reaches the
    // trace alone. From then on the recorder's event 0 matches the trace's event 1.
    QORAdEventRecorder::shared().configure(false);
    tracker.record("t", "r", QORAdType::banner, "slot", QORAdTraceStage::requestStart, "off");
    QORAdEventRecorder::shared().configure(true, 200, 80);
    tracker.record("t", "r", QORAdType::banner, "slot", QORAdTraceStage::requestEnd, "on");
    tracker.record("t", "r", QORAdType::banner, "slot", QORAdTraceStage::click);

    const auto trace = tracker.snapshot(1).recentTraces.at(0);
    ASSERT_EQ(trace.events.size(), 3u);
    EXPECT_EQ(trace.events[0].detail, "off");
    EXPECT_EQ(trace.events[1].detail, "on");
    EXPECT_EQ(trace.events[2].detail, std::nullopt);
    const auto recorded = QORAdEventRecorder::shared().snapshot(1000);
    ASSERT_EQ(recorded.recentEvents.size(), 2u);
    EXPECT_EQ(recorded.recentEvents[0], trace.events[1]);
    EXPECT_EQ(recorded.recentEvents[1], trace.events[2]);
    EXPECT_EQ(recorded.recentEvents[0], (QORAdTraceEvent{.stage = QORAdTraceStage::requestEnd,
                                                         .timestamp = clock->now(),
                                                         .traceId = "t",
                                                         .requestId = "r",
                                                         .adType = QORAdType::banner,
                                                         .placementId = "slot",
                                                         .detail = "on"}));
}

// Writers share traces while a reader takes snapshots: every event lands once, in its trace and the recorder.
TEST_F(QORAdTrackerTest, ConcurrentRecordsAndSnapshotsLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kEventsEach = 150;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& trace : tracker.snapshot(1000).recentTraces) EXPECT_LE(trace.events.size(), 120u);
            for (const auto& event : QORAdEventRecorder::shared().snapshot(1000).recentEvents) {
                // Checked while writers are running: an event put together from two different
                // recordings would break the pairing made by recordOn.
                EXPECT_EQ(event.requestId, "req-" + event.traceId);
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop changes it while the threads
        // already run.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEventsEach; ++i) {
                // Each writer sends its 75 even turns to the common trace and its 75 odd turns to
                // its own. The common one receives 4 * 75 = 300 events and keeps 120, while each
                // own trace keeps all 75.
                recordOn(i % 2 == 0 ? "shared" : "own" + std::to_string(w), QORAdTraceStage::lifecycle);
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // Set only after all writers have been joined, so the reader goes on taking snapshots for as
    // long as anything is being recorded.
    done = true;
    reader.join();

    const auto traces = tracker.snapshot(1000).recentTraces;
    ASSERT_EQ(traces.size(), 1u + kWriters);
    for (const auto& trace : traces) {
        EXPECT_EQ(trace.events.size(), trace.traceId == "shared" ? 120u : 75u) << trace.traceId;
    }
    // The total counts all 600 recordings, including those the common trace has dropped, and is
    // not reduced by the snapshot limit of 1.
    EXPECT_EQ(QORAdEventRecorder::shared().snapshot(1).totalRecorded, kWriters * kEventsEach);
}

// Threads that ask for the same new ids at once share one trace per id: a trace made by one of them while another
// made its own is the only one answered and kept.
TEST_F(QORAdTrackerTest, ThreadsMakingTheSameNewTracesTogetherShareOnePerId) {
    constexpr int kThreads = 6;
    constexpr int kIds = 30;
    // Sized before the threads start, and each thread appends only to its own inner list, so the
    // results need no lock.
    std::vector<std::vector<std::shared_ptr<QORAdTrace>>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reports in and then waits for the others, so that all of them ask for
            // the same ids at nearly the same moment.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kIds; ++i) {
                got[static_cast<std::size_t>(t)].push_back(
                    tracker.ensureTrace("t" + std::to_string(i), "r" + std::to_string(t), QORAdType::banner, "slot"));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int i = 0; i < kIds; ++i) {
        SCOPED_TRACE(i);
        const auto& first = got[0][static_cast<std::size_t>(i)];
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], first);
        // Agreement between the threads is not enough: the trace they were given must also be the
        // one the table holds, or later events would land elsewhere.
        EXPECT_EQ(tracker.ensureTrace("t" + std::to_string(i), "later", QORAdType::splash, std::nullopt), first);
    }
    const auto traces = tracker.snapshot(1000).recentTraces;
    ASSERT_EQ(traces.size(), static_cast<std::size_t>(kIds));
    std::vector<std::string> ids;
    for (const auto& trace : traces) ids.push_back(trace.traceId);
    std::sort(ids.begin(), ids.end());
    // After sorting, equal ids would be neighbours, so finding no such pair proves that no id has
    // two traces.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(QORAdTrackerTest, EventsCarryTheTracesOwnIdentity) {
    tracker.ensureTrace("t", "first", QORAdType::splash, "p1");
    const auto again = tracker.ensureTrace("t", "second", QORAdType::banner, std::nullopt);
    EXPECT_EQ(again->requestId(), "first");
    tracker.record("t", "second", QORAdType::banner, "p2", QORAdTraceStage::click, "tap");

    const auto events = tracker.snapshot(1).recentTraces.at(0).events;
    ASSERT_EQ(events.size(), 1u);
    // The recording passed "second", banner and "p2", yet the event carries what the trace was
    // created with. Only the stage, the time and the detail come from the recording.
    EXPECT_EQ(events[0], (QORAdTraceEvent{.stage = QORAdTraceStage::click,
                                          .timestamp = clock->now(),
                                          .traceId = "t",
                                          .requestId = "first",
                                          .adType = QORAdType::splash,
                                          .placementId = "p1",
                                          .detail = "tap"}));
    const auto recorded = QORAdEventRecorder::shared().snapshot(10);
    ASSERT_EQ(recorded.recentEvents.size(), 1u);
    EXPECT_EQ(recorded.recentEvents[0], events[0]);
}

// A trace keeps its ids and placement in one text: each reads back whole, however long or empty its neighbours.
TEST_F(QORAdTrackerTest, ATraceReadsBackEachIdAndItsPlacementApart) {
    struct Case {
        std::string traceId;
        std::string requestId;
        std::optional<std::string> placement;
    };
    // The cases with two empty ids differ only in whether a placement is present, so an empty
    // placement must not read back as an absent one. The others put empty and long parts next to
    // each other, where a wrong boundary would show.
    for (const Case& c : {Case{"t", "r", "p"}, Case{"", "", std::nullopt}, Case{"", "", ""}, Case{"trace", "", "p"},
                          Case{"", "request", std::nullopt}, Case{std::string(40, 't'), std::string(30, 'r'), ""},
                          Case{"ab", "cd", std::string(50, 'p')}}) {
        SCOPED_TRACE(c.traceId + "|" + c.requestId + "|" + c.placement.value_or("(none)"));
        const QORAdTrace trace(c.traceId, c.requestId, QORAdType::splash, c.placement, clock->now(), 20);
        EXPECT_EQ(trace.traceId(), c.traceId);
        EXPECT_EQ(trace.requestId(), c.requestId);
        EXPECT_EQ(trace.placementId(), c.placement);
        const auto snapshot = trace.snapshot();
        EXPECT_EQ(snapshot.traceId, c.traceId);
        EXPECT_EQ(snapshot.requestId, c.requestId);
        EXPECT_EQ(snapshot.placementId, c.placement);
    }
}

TEST_F(QORAdTrackerTest, ATraceKeepsItsOwnCopyOfThePlacementItWasGiven) {
    {
        std::string placement = "placement-long-enough-for-the-heap";
        tracker.record("t", "r", QORAdType::banner, placement, QORAdTraceStage::requestStart);
        // Overwrites the text the caller passed in. A trace that had kept the view instead of a
        // copy would now read back a row of 'x' or freed memory.
        placement.assign(placement.size(), 'x');
    }
    // Here the placement is a temporary that dies at the end of this statement, which makes the
    // same demand on the error path.
    tracker.recordError("t2", "r2", QORAdType::banner, std::string("another-placement-on-the-heap-too"),
                        QORError(QORErrorCode::requestTimeout, {}, "u", "d", QORErrorDomain::request,
                                 QORErrorLevel::error, QORErrorStage::request));
    const auto traces = tracker.snapshot(2).recentTraces;
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].placementId, "placement-long-enough-for-the-heap");
    EXPECT_EQ(traces[0].events.at(0).placementId, "placement-long-enough-for-the-heap");
    EXPECT_EQ(traces[1].placementId, "another-placement-on-the-heap-too");
    // An empty optional string converts to an empty optional view, so it must be stored as no
    // placement, not as an empty one.
    const std::optional<std::string> none;
    tracker.record("t3", "r3", QORAdType::banner, none, QORAdTraceStage::requestStart);
    EXPECT_EQ(tracker.snapshot(1).recentTraces.at(0).placementId, std::nullopt);
}

TEST_F(QORAdTrackerTest, RecordCountsItsMetricOnlyWhileTracingIsOn) {
    recordOn("t", QORAdTraceStage::requestStart, QORMetricKey::request);
    recordOn("t", QORAdTraceStage::exposure, QORMetricKey::show);
    recordOn("t", QORAdTraceStage::click);
    auto metrics = QORMetricsCollector::shared().snapshot();
    EXPECT_EQ(metrics.valueFor(QORMetricKey::request), 1);
    EXPECT_EQ(metrics.valueFor(QORMetricKey::show), 1);
    // The click named no metric but is still an event, so the recorder counts three while only two
    // metrics moved.
    EXPECT_EQ(QORAdEventRecorder::shared().snapshot(10).totalRecorded, 3);

    tracker.configure(false);
    recordOn("u", QORAdTraceStage::exposure, QORMetricKey::show);
    // Still 1: a recording made while tracing is off must leave the metric alone. The trace count
    // of 0 also shows that it creates no trace.
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::show), 1);
    EXPECT_EQ(tracker.snapshot(10).activeTraceCount, 0);

    // ensureTrace does not look at the switch.
    tracker.ensureTrace("v", "r", QORAdType::poster, std::nullopt);
    EXPECT_EQ(tracker.snapshot(10).activeTraceCount, 1);
}

TEST_F(QORAdTrackerTest, RecordErrorFilesAnErrorStageAndAlwaysFeedsTheRecorder) {
    QORError error(QORErrorCode::invalidHTTPStatus, QORErrorContext{QORErrorModule::network, "send"}, std::nullopt,
                   "status=500, body=");
    tracker.recordError("t", "r", QORAdType::video, std::nullopt, error);
    const auto events = tracker.snapshot(1).recentTraces.at(0).events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stage, QORAdTraceStage::error);
    EXPECT_EQ(events[0].detail, "invalidHTTPStatus: status=500, body=");
    // Filing an error names no metric, so every one of them must still be zero.
    for (auto key : allCases<QORMetricKey>()) EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(key), 0);

    tracker.configure(false);
    // With tracing off there is no trace and no error event, but the error itself still reaches
    // the recorder: two errors against one event.
    tracker.recordError("u", "r", QORAdType::video, std::nullopt, error);
    const auto recorded = QORAdEventRecorder::shared().snapshot(10);
    EXPECT_EQ(recorded.totalRecorded, 1);  // only the traced one is an event
    EXPECT_EQ(recorded.recentErrors.size(), 2u);
    EXPECT_EQ(tracker.snapshot(10).activeTraceCount, 0);
}

TEST_F(QORAdTrackerTest, DuplicateRequestIsRefusedWithinTheStaleTimeAndAdmittedAfter) {
    EXPECT_TRUE(tracker.beginRequestDedup("K", 3));
    clock->advance(2.5);
    EXPECT_FALSE(tracker.beginRequestDedup("K", 3));
    EXPECT_TRUE(tracker.beginRequestDedup("other", 3));
    clock->advance(0.5);
    // Exactly 3 seconds after the start the key counts as stale, as the limit is inclusive. The
    // new start is second 3, so at second 5 only 2 seconds have passed and the key is refused
    // again.
    EXPECT_TRUE(tracker.beginRequestDedup("K", 3));  // stale: admitted with a renewed start time
    clock->advance(2);
    EXPECT_FALSE(tracker.beginRequestDedup("K", 3));
    // Taking over a stale key renews its entry instead of adding one, so "K" and "other" make two.
    EXPECT_EQ(tracker.snapshot(1).activeRequestCount, 2);

    tracker.endRequestDedup("K");
    EXPECT_TRUE(tracker.beginRequestDedup("K", 3));
    tracker.endRequestDedup("never-begun");  // ignored
}

TEST_F(QORAdTrackerTest, AClaimReleasesTheKeyOnlyWhileItStillHoldsIt) {
    const auto first = tracker.claimRequestDedup("K", 3);
    ASSERT_TRUE(first);
    clock->advance(3);
    const auto takeover = tracker.claimRequestDedup("K", 3);
    ASSERT_TRUE(takeover);
    EXPECT_NE(*first, *takeover);

    tracker.releaseRequestDedup("K", *first);  // too late: the key is the takeover's now
    // The refusal shows that the late release left the takeover's hold in place.
    EXPECT_FALSE(tracker.claimRequestDedup("K", 3));
    tracker.releaseRequestDedup("K", *takeover);
    const auto again = tracker.claimRequestDedup("K", 3);
    ASSERT_TRUE(again);

    tracker.configure(false);
    // The result is a claim of 0, not an absent one; absent would mean a duplicate and stop the
    // load.
    EXPECT_EQ(tracker.claimRequestDedup("K", 3), 0u);  // off: admitted, nothing held
    tracker.releaseRequestDedup("K", 0);
    EXPECT_EQ(tracker.snapshot(1).activeRequestCount, 0);
}

// Released entries are reused for later keys: each key must be held under its own name, and only while claimed.
TEST_F(QORAdTrackerTest, KeysClaimedAfterReleasesAreHeldUnderTheirOwnNames) {
    const auto a = tracker.claimRequestDedup("key-a-long-enough-to-need-its-own-heap-text", 3);
    ASSERT_TRUE(a);
    tracker.releaseRequestDedup("key-a-long-enough-to-need-its-own-heap-text", *a);
    // The entry left by the long key may serve "b", while "c" needs one of its own. Both must then
    // be refused under their own names, and the long key must no longer be counted.
    const auto b = tracker.claimRequestDedup("b", 3);
    const auto c = tracker.claimRequestDedup("c", 3);
    ASSERT_TRUE(b && c);
    EXPECT_FALSE(tracker.claimRequestDedup("b", 3));
    EXPECT_FALSE(tracker.claimRequestDedup("c", 3));
    EXPECT_EQ(tracker.snapshot(1).activeRequestCount, 2);

    tracker.releaseRequestDedup("b", *b);
    const auto a2 = tracker.claimRequestDedup("key-a-long-enough-to-need-its-own-heap-text", 3);
    ASSERT_TRUE(a2);
    // Had the entry reused for the long key still answered to "b", this claim would be refused.
    // With "c", the long key and "b" held, the count is three.
    EXPECT_TRUE(tracker.claimRequestDedup("b", 3));  // b is free again
    EXPECT_FALSE(tracker.claimRequestDedup("key-a-long-enough-to-need-its-own-heap-text", 3));
    EXPECT_EQ(tracker.snapshot(1).activeRequestCount, 3);
}

TEST_F(QORAdTrackerTest, StaleTimeBelowOneSecondCountsAsOneSecond) {
    // Too small, zero, negative and not-a-number must all act as 1 second: refused after 0.6
    // seconds, even for 0.5, and admitted after 0.6 + 0.4.
    for (double staleAfter : {0.5, 0.0, -4.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(staleAfter);
        // The previous round ends with the key held, so it is freed before the next one; in the
        // first round there is nothing to free.
        tracker.endRequestDedup("K");
        EXPECT_TRUE(tracker.beginRequestDedup("K", staleAfter));
        clock->advance(0.6);
        EXPECT_FALSE(tracker.beginRequestDedup("K", staleAfter));
        clock->advance(0.4);
        EXPECT_TRUE(tracker.beginRequestDedup("K", staleAfter));
    }
}

TEST_F(QORAdTrackerTest, PresentationKeysNeverGoStale) {
    EXPECT_TRUE(tracker.beginPresentationDedup("ad"));
    // A whole day passes and the key is still refused: only ending the presentation or switching
    // tracing off frees it.
    clock->advance(86400);
    EXPECT_FALSE(tracker.beginPresentationDedup("ad"));
    EXPECT_EQ(tracker.snapshot(1).activePresentationCount, 1);
    tracker.endPresentationDedup("ad");
    EXPECT_TRUE(tracker.beginPresentationDedup("ad"));
}

TEST_F(QORAdTrackerTest, WhileOffEveryGuardAdmitsAndNothingIsInFlight) {
    EXPECT_TRUE(tracker.beginRequestDedup("K", 3));
    EXPECT_TRUE(tracker.beginPresentationDedup("P"));
    tracker.configure(false);
    auto snapshot = tracker.snapshot(5);
    EXPECT_EQ(snapshot.activeRequestCount, 0);
    EXPECT_EQ(snapshot.activePresentationCount, 0);
    // Repeated on purpose, since a first call that stored its key would make the second one a
    // refused duplicate.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(tracker.beginRequestDedup("K", 3));
        EXPECT_TRUE(tracker.beginPresentationDedup("P"));
    }
    snapshot = tracker.snapshot(5);
    EXPECT_EQ(snapshot.activeRequestCount, 0);
    EXPECT_EQ(snapshot.activePresentationCount, 0);
}

TEST_F(QORAdTrackerTest, SnapshotLimitIsAtLeastOneAndCountsWhatItReturns) {
    for (int i = 0; i < 5; ++i) recordOn("t" + std::to_string(i), QORAdTraceStage::requestStart);
    // A limit of 0 is raised to 1 and gives the newest trace. The count is then 1 although five
    // traces are held, because it describes the returned list.
    const auto newest = tracker.snapshot(0);
    EXPECT_EQ(newest.activeTraceCount, 1);
    ASSERT_EQ(newest.recentTraces.size(), 1u);
    EXPECT_EQ(newest.recentTraces[0].traceId, "t4");
    // The three newest of t0 to t4 start at 5 - 3 = t2 and come oldest first.
    const auto three = tracker.snapshot(3);
    ASSERT_EQ(three.activeTraceCount, 3);
    EXPECT_EQ(three.recentTraces[0].traceId, "t2");
    EXPECT_EQ(three.recentTraces[2].traceId, "t4");
}

}  // namespace
}  // namespace qor
