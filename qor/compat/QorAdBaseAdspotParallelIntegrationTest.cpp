/*
 * Checks that the ad spot's entry declines parallel work at once, yet reports the live status of
 * the parallel layer. A recorder turns the callback's arguments into one text for comparison. A
 * probe asks for the status from inside a callback of the layer, a moment when a session is
 * expected to be open. Both tests read their results right after the call, so they rely on the
 * callbacks running before it returns.
 */
#include "qor/compat/QorAdBaseAdspotParallelIntegration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/bidding/IntegrationCallback.h"
#include "qor/bidding/ParallelIntegrationInterface.h"
#include "qor/compat/ParallelProcessingCallback.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

class AdspotParallelRecorder : public ParallelProcessingCallback {
public:
    void onProcessingCompleted(bool success, const std::shared_ptr<SdkSupplier>& winner, std::int64_t count,
                               const std::string& message) override {
        // The winner is reduced to present or absent, which is enough because a fallback must
        // carry none.
        calls.push_back(std::string(success ? "true" : "false") + " " + (winner ? "winner" : "none") + " " +
                        std::to_string(count) + " " + message);
    }
    std::vector<std::string> calls;
};

std::shared_ptr<SdkSupplier> adspotApiSupplier(std::int64_t biddingPrice) {
    auto entry = std::make_shared<SdkSupplier>();
    entry->setTag("api");
    entry->setBiddingPrice(biddingPrice);
    return entry;
}

TEST(QorAdBaseAdspotParallelIntegrationTest, AlwaysFallsBackToTheOriginalPathAtOnce) {
    const auto callback = std::make_shared<AdspotParallelRecorder>();
    // Even with API suppliers that would win a bidding, the ad spot stays on its own path.
    QorAdBaseAdspotParallelIntegration::executeParallelProcessing({}, std::make_shared<StrategyModel>(),
                                                                  std::vector{adspotApiSupplier(500)}, callback);
    // The single entry also rules out a second callback for the same request.
    EXPECT_EQ(callback->calls, std::vector<std::string>{"false none 0 fallback_to_original"});

    // Null model, absent list and null callback together: the check is that the call returns
    // without touching any of them.
    QorAdBaseAdspotParallelIntegration::executeParallelProcessing({}, nullptr, std::nullopt, nullptr);  // nothing

    // Covers an absent list, an empty one and one with a priced supplier, so both sides of the
    // optional are taken.
    for (const auto& suppliers : std::vector<std::optional<std::vector<std::shared_ptr<SdkSupplier>>>>{
             std::nullopt, std::vector<std::shared_ptr<SdkSupplier>>{}, std::vector{adspotApiSupplier(9)}}) {
        EXPECT_FALSE(QorAdBaseAdspotParallelIntegration::shouldUseParallelProcessing(suppliers));
    }
}

// Reads the facade's status while a run of the parallel layer is calling back.
class AdspotStatusProbe : public IntegrationCallback {
public:
    void onIntegrationCompleted(const std::shared_ptr<SdkSupplier>& /*winner*/, std::int64_t /*price*/,
                                const std::string& /*message*/,
                                const std::shared_ptr<BiddingReport>& /*report*/) override {
        inside = QorAdBaseAdspotParallelIntegration::checkSystemStatus();
    }
    // Stays empty until the callback has run, which lets the test tell "never called" from "called
    // while inactive".
    std::optional<ParallelSystemStatus> inside;
};

TEST(QorAdBaseAdspotParallelIntegrationTest, StatusIsTheParallelLayersOwnNow) {
    // Must be in place before the first status is read, because the expected status time is this
    // clock's start value.
    testkit::ManualClockAt clock;
    const ParallelSystemStatus idle = QorAdBaseAdspotParallelIntegration::checkSystemStatus();
    EXPECT_FALSE(idle.isActive());
    EXPECT_EQ(idle.getActiveSessionCount(), 0);
    EXPECT_EQ(idle.getStatusTime(), testkit::ManualClockAt::kStartMillis);

    const auto probe = std::make_shared<AdspotStatusProbe>();
    ParallelIntegrationInterface::shared().startParallelRequestAndProcessing({}, nullptr, {adspotApiSupplier(5)},
                                                                             probe);
    // ASSERT stops the test here if the callback did not run; the lines below would otherwise read
    // an empty optional.
    ASSERT_TRUE(probe->inside);
    EXPECT_TRUE(probe->inside->isActive());
    // At least one, not exactly one, since the layer is shared and may hold other sessions.
    EXPECT_GE(probe->inside->getActiveSessionCount(), 1);
}

}  // namespace
}  // namespace qor
