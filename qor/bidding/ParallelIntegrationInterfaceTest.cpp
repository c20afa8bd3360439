/*
 * Covers the parallel run from three sides: the request manager, a single session and the
 * integration call that adds the choice of a winner. Recorders turn each callback into a short
 * line of text, so a test compares a whole list and thereby checks order, number and content of
 * the events at once. They also read the system status while being called, which shows whether a
 * session is registered at that moment. Several tests then check that the shared manager's session
 * count is back at 0.
 */
#include "qor/bidding/ParallelIntegrationInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "qor/bidding/BiddingReport.h"
#include "qor/bidding/IntegrationCallback.h"
#include "qor/bidding/ParallelRequestCallback.h"
#include "qor/bidding/ParallelRequestManager.h"
#include "qor/bidding/ParallelRequestSession.h"
#include "qor/bidding/ParallelSystemStatus.h"
#include "qor/bidding/SupplierRequestResult.h"
#include "qor/strategy/StrategyModel.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

using Suppliers = std::vector<std::shared_ptr<SdkSupplier>>;
using Events = std::vector<std::string>;

// Joins the tags in list order with their case untouched, so "api,API" shows that the suppliers
// were neither sorted nor rewritten.
std::string parallelTags(const Suppliers& suppliers) {
    std::string out;
    for (const auto& entry : suppliers) out += (out.empty() ? "" : ",") + entry->getTag();
    return out;
}

// Writes what it hears into a list that outlives it, and can drop the last owner of itself while it listens.
class ParallelSessionRecorder : public ParallelRequestCallback {
public:
    explicit ParallelSessionRecorder(Events& events) : events_(events) {}

    void onAllRequestsCompleted(const Suppliers& validSuppliers, const std::string& reason) override {
        // The status is taken inside the callback on purpose: "active" means that the session is
        // still registered while it reports its end.
        const ParallelSystemStatus status = ParallelSystemStatus::current();
        events_.push_back("completed [" + parallelTags(validSuppliers) + "] " + reason +
                          (status.isActive() ? " active" : " idle"));
    }
    void onRequestProgress(std::int64_t completed, std::int64_t total) override {
        events_.push_back("progress " + std::to_string(completed) + "/" + std::to_string(total));
        // This must stay the last statement. The reset may drop the recorder's last owner, so no
        // member may be touched after it.
        if (releaseOnProgress != nullptr) releaseOnProgress->reset();
    }

    // Null for ordinary use; otherwise it points at the test's own owner of this recorder, which
    // must still exist when progress arrives.
    std::shared_ptr<ParallelRequestCallback>* releaseOnProgress = nullptr;

private:
    Events& events_;
};

// Flattens an outcome into one line, for example "completed w 250 success api_only". A missing
// winner is written as "-" and a missing report as "no report".
class ParallelIntegrationRecorder : public IntegrationCallback {
public:
    void onIntegrationCompleted(const std::shared_ptr<SdkSupplier>& winner, std::int64_t winnerPrice,
                                const std::string& message, const std::shared_ptr<BiddingReport>& report) override {
        const ParallelSystemStatus status = ParallelSystemStatus::current();
        statusInside = status.getActiveSessionCount();
        events.push_back("completed " + (winner ? winner->getAdSpotId() : std::string("-")) + " " +
                         std::to_string(winnerPrice) + " " + message + " " +
                         (report ? report->getCompletionReason().value_or("?") : std::string("no report")));
    }

    Events events;
    // Stays -1 until an outcome is heard, which tells "not called" from "called with no session
    // registered".
    std::int64_t statusInside = -1;
};

// Puts progress and outcome into the one list of the wrapped recorder, so that their order can be
// compared.
class ParallelAdvancedRecorder : public AdvancedIntegrationCallback {
public:
    void onIntegrationCompleted(const std::shared_ptr<SdkSupplier>& winner, std::int64_t winnerPrice,
                                const std::string& message, const std::shared_ptr<BiddingReport>& report) override {
        plain.onIntegrationCompleted(winner, winnerPrice, message, report);
    }
    void onRequestProgress(std::int64_t completed, std::int64_t total) override {
        plain.events.push_back("progress " + std::to_string(completed) + "/" + std::to_string(total));
    }

    ParallelIntegrationRecorder plain;
};

std::shared_ptr<SdkSupplier> parallelSupplier(const std::string& tag, const std::string& spot, std::int64_t price) {
    return supplier(tag, spot, price);
}

TEST(ParallelRequestManagerTest, KeepsApiSuppliersAndNamesWhyTheSessionEnded) {
    struct Case {
        const char* name;
        std::vector<const char*> tags;
        Events events;
    };
    // Tags match "api" in any case, and progress counts the kept suppliers out of all given:
    // "api", "API" and "sdk" make 2/3. With other tags only, a session still runs and reports 0/2.
    // An empty list ends with no progress line and with no session registered, hence "idle".
    const Case cases[] = {
        {"mixed",
         {"api", "API", "sdk"},
         {"progress 2/3", "completed [api,API] api_only_filtered_unsupported_suppliers active"}},
        {"all api", {"Api", "aPI"}, {"progress 2/2", "completed [Api,aPI] api_only active"}},
        {"none api", {"gdt", "csj"}, {"progress 0/2", "completed [] no_api_suppliers active"}},
        {"no suppliers", {}, {"completed [] no_suppliers idle"}},
    };
    for (const Case& c : cases) {
        Events events;
        const auto recorder = std::make_shared<ParallelSessionRecorder>(events);
        Suppliers suppliers;
        for (const char* tag : c.tags) suppliers.push_back(supplier(tag));
        ParallelRequestManager::shared().startParallelRequest({}, nullptr, suppliers, recorder);
        EXPECT_EQ(events, c.events) << c.name;
        // The manager is shared by all cases, so a session left behind by one of them would show
        // up here.
        EXPECT_EQ(ParallelRequestManager::shared().getActiveSessionCount(), 0) << c.name;
    }
}

TEST(ParallelRequestManagerTest, RunsWithoutCallbackAndSkipsOneReleasedMeanwhile) {
    // With no listener at all the run must still finish and take its session off the list.
    ParallelRequestManager::shared().startParallelRequest({}, nullptr, {supplier("api")}, nullptr);
    EXPECT_EQ(ParallelRequestManager::shared().getActiveSessionCount(), 0);

    // The listener's last owner lets go while it hears the progress: the completion is skipped, nothing crashes.
    Events events;
    // Held as the base type, so the call itself makes no temporary owner.
    auto made = std::make_shared<ParallelSessionRecorder>(events);
    std::shared_ptr<ParallelRequestCallback> recorder = made;
    made->releaseOnProgress = &recorder;
    const std::weak_ptr<ParallelRequestCallback> watch = recorder;
    // From here on recorder is the only owner, so the reset made during the progress event
    // releases the object.
    made.reset();
    ParallelRequestManager::shared().startParallelRequest({}, nullptr, {supplier("api")}, recorder);
    // The absence of a "completed" line is the point: the listener was gone before the session
    // came to report its end.
    EXPECT_EQ(events, Events{"progress 1/1"});
    EXPECT_TRUE(watch.expired());
}

TEST(ParallelRequestManagerTest, SessionIdCarriesTheTimeAndAnUpperCaseUuid) {
    // The clock stands still at 1700000000000, so the time part of the id can be matched exactly.
    ManualClockAt clock;
    const std::string id = ParallelRequestManager::generateSessionId();
    // The fixed 4 and the digit from 8, 9, A or B are the version and variant marks of a random
    // UUID.
    EXPECT_TRUE(std::regex_match(id, std::regex("parallel_1700000000000_[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << id;
    // Both ids carry the same time, so the UUID alone has to keep them apart.
    EXPECT_NE(id, ParallelRequestManager::generateSessionId());
}

TEST(ParallelRequestSessionTest, CountsReportedResultsPerKeyAndStaysCompleted) {
    Events events;
    const auto recorder = std::make_shared<ParallelSessionRecorder>(events);
    // Two suppliers make the total 2. The results below are reported by hand under the keys "a"
    // and "b", so the session is tested without the manager.
    ParallelRequestSession session("s-1", {}, nullptr, {supplier("api", "a"), supplier("sdk", "b")}, 1000, recorder);
    EXPECT_EQ(session.getSessionId(), "s-1");
    EXPECT_EQ(session.getStrategyTimeout(), 1000);

    session.onRequestCompleted("a", SupplierRequestResult::success(supplier("api"), std::nullopt, 5));
    EXPECT_FALSE(session.isCompleted());
    session.onRequestCompleted("a", SupplierRequestResult::timeout(nullptr));  // same key: replaced
    session.onRequestCompleted("b", nullptr);                                  // nothing stored
    EXPECT_FALSE(session.isCompleted());
    // The second distinct key brings the count from 1 to 2, which completes the session. What
    // counts is that a result is there, not that it succeeded.
    session.onRequestCompleted("b", SupplierRequestResult::failure(nullptr, "x"));
    EXPECT_TRUE(session.isCompleted());
    session.onRequestCompleted("b", SupplierRequestResult::failure(nullptr, "y"));
    // Five reports give five progress lines, including the replaced and the null one, which leave
    // the count at 1. No "completed" line appears: reaching 2/2 this way changes isCompleted() but
    // does not call the listener's completion.
    EXPECT_EQ(events, (Events{"progress 1/2", "progress 1/2", "progress 1/2", "progress 2/2", "progress 2/2"}));

    // A cleaned-up session stays completed even when a late result arrives.
    ParallelRequestSession other("s-2", {}, nullptr, {supplier("api"), supplier("api")}, 5, recorder);
    // No result has been reported at this point, so it is the cleanup alone that marks the session
    // completed.
    other.cleanup();
    EXPECT_TRUE(other.isCompleted());
    other.onRequestCompleted("late", SupplierRequestResult::success(nullptr, std::nullopt, 1));
    EXPECT_TRUE(other.isCompleted());
}

TEST(ParallelIntegrationInterfaceTest, AdvancedCallbackHearsProgressThenTheWinner) {
    auto strategy = std::make_shared<StrategyModel>();
    const auto callback = std::make_shared<ParallelAdvancedRecorder>();
    // The supplier priced 900 has the tag "sdk" and is filtered out before prices are compared. Of
    // the two kept, 300 beats 100, so "high" wins although it comes last in the list.
    ParallelIntegrationInterface::shared().startParallelRequestAndProcessing(
        {}, strategy,
        {parallelSupplier("api", "low", 100), parallelSupplier("sdk", "sdk", 900),
         parallelSupplier("API", "high", 300)},
        callback);
    EXPECT_EQ(callback->plain.events,
              (Events{"progress 2/3", "completed high 300 success api_only_filtered_unsupported_suppliers"}));
    // The run was registered while it called back, and is gone afterwards.
    EXPECT_GE(callback->plain.statusInside, 1);
    // The call runs to its end before returning, so the status can be read at once without
    // waiting.
    const ParallelSystemStatus after = ParallelIntegrationInterface::shared().getSystemStatus();
    EXPECT_FALSE(after.isActive());
    EXPECT_EQ(after.getActiveSessionCount(), 0);
}

TEST(ParallelIntegrationInterfaceTest, PlainCallbackHearsOnlyTheOutcome) {
    struct Case {
        const char* name;
        Suppliers suppliers;
        const char* outcome;
    };
    // Two different causes share the message no_valid_suppliers: API suppliers whose price is 0,
    // and a priced supplier that is not an API one. Only the empty list gives the bare
    // "no_suppliers".
    const Case cases[] = {
        {"winner", {parallelSupplier("api", "w", 250)}, "completed w 250 success api_only"},
        {"prices below 1",
         {parallelSupplier("api", "a", 0), parallelSupplier("api", "b", 0)},
         "completed - 0 processing_failed: no_valid_suppliers no report"},
        {"no api supplier",
         {parallelSupplier("gdt", "g", 500)},
         "completed - 0 processing_failed: no_valid_suppliers no report"},
        {"no suppliers", {}, "completed - 0 no_suppliers no report"},
    };
    for (const Case& c : cases) {
        const auto callback = std::make_shared<ParallelIntegrationRecorder>();
        ParallelIntegrationInterface::shared().startParallelRequestAndProcessing({}, nullptr, c.suppliers, callback);
        // The list must hold exactly one line, so a progress event or a second outcome would fail
        // the case.
        EXPECT_EQ(callback->events, Events{c.outcome}) << c.name;
    }
}

TEST(ParallelIntegrationInterfaceTest, MissingCallbackIsLoggedAndParallelProcessingIsNeverAdvised) {
    DebugLogs logs;
    // The supplier is one that would normally be kept, so the missing callback is the only reason
    // for the run not to start.
    ParallelIntegrationInterface::shared().startParallelRequestAndProcessing({}, nullptr, {supplier("api")}, nullptr);
    EXPECT_EQ(
        logs.linesOf("parallelIntegration"),
        std::vector<std::string>{"[ERROR][module=sdk][op=parallelIntegration] parallel integration callback is nil"});
    EXPECT_EQ(ParallelRequestManager::shared().getActiveSessionCount(), 0);

    EXPECT_FALSE(ParallelIntegrationInterface::shared().shouldUseParallelProcessing({}));
    // Two API suppliers, which a session would keep, do not change the answer either.
    EXPECT_FALSE(
        ParallelIntegrationInterface::shared().shouldUseParallelProcessing({supplier("api"), supplier("API")}));
}

TEST(ParallelSystemStatusTest, DescribesItself) {
    // The status is built from fixed values and not read from the running system, so the text can
    // be compared in full.
    const ParallelSystemStatus status(true, 2, 1700000000123);
    EXPECT_EQ(status.toString(), "ParallelSystemStatus{isActive=true, activeSessionCount=2, statusTime=1700000000123}");
    // A negative time is printed as given.
    EXPECT_EQ(ParallelSystemStatus(false, 0, -1).description(),
              "ParallelSystemStatus{isActive=false, activeSessionCount=0, statusTime=-1}");
}

}  // namespace
}  // namespace qor
