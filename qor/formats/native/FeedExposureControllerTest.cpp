/*
 * Exercises the exposure controller through a callback that writes down what it hears, so that
 * tests compare whole event sequences and not just the last result. They cover the once-per-key
 * rule, each refusal reason, direct recording, competing threads and the choice of a fallback.
 * Most use the controller and callback of the fixture, which GoogleTest builds anew for each test,
 * so no record leaks from one test into another. The record count is checked beside the events,
 * because a refused call must also leave no trace.
 */
#include "qor/formats/native/FeedExposureController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {
namespace {

// What the host's callback heard, in order: the supplier's adSpotId for a success, the reason for a failure.
class FeedRecordingCallback : public FeedExposureCallback {
public:
    void onExposureSuccess(const std::shared_ptr<SdkSupplier>& supplier) override {
        // The concurrency test shares one callback among four threads, and the controller calls it
        // without holding its own lock, so the event list needs this one.
        std::lock_guard lock(mutex_);
        // A null supplier becomes the event "success null", which shows up as a failed comparison
        // where a dereference would crash the test.
        events_.push_back("success " + (supplier ? supplier->getAdSpotId() : std::string("null")));
        lastSupplier_ = supplier;
    }
    void onExposureFailed(const std::string& reason) override {
        std::lock_guard lock(mutex_);
        events_.push_back("failed " + reason);
    }
    std::vector<std::string> events() const {
        // Returns a copy made under the lock, so the caller can inspect it while other threads
        // still append.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::shared_ptr<SdkSupplier> lastSupplier() const {
        std::lock_guard lock(mutex_);
        return lastSupplier_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::shared_ptr<SdkSupplier> lastSupplier_;
};

// The defaults give a usable supplier as long as tag, adSpotId and price are good; a test spoils
// one argument to make it unusable.
std::shared_ptr<SdkSupplier> feedSupplier(std::string tag, std::string adSpotId, double price,
                                          std::int64_t priority = 1, bool withData = true) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setTag(std::move(tag));
    supplier->setAdSpotId(std::move(adSpotId));
    // The controller only asks whether ad data is present, so the content is arbitrary.
    if (withData) supplier->setAdvJsonData(platform::JsonObject{{"us", "u"}});
    supplier->setPrice(price);
    supplier->setPriority(priority);
    return supplier;
}

class FeedExposureControllerTest : public ::testing::Test {
protected:
    FeedExposureController controller_;
    FeedRecordingCallback callback_;
};

TEST_F(FeedExposureControllerTest, ExposesOncePerTrimmedKey) {
    const auto supplier = feedSupplier("s1", "spot-1", 12.5);
    // Asking does not record anything, so the exposure that follows still succeeds.
    EXPECT_TRUE(controller_.canExposeFeedAd(supplier, " 1001 "));
    // A ratio of exactly 0.5 passes, since the threshold itself counts as visible.
    controller_.exposeFeedAd(supplier, " 1001 ", 0.5f, true, &callback_);
    EXPECT_EQ(controller_.getExposureRecordCount(), 1u);
    EXPECT_FALSE(controller_.canExposeFeedAd(supplier, "1001"));
    // The same key whatever white space or line breaks surround the placement id.
    controller_.exposeFeedAd(supplier, "\n1001\t", 0.9f, true, &callback_);
    // Another placement, and another supplier with the same tag sharing the first key.
    controller_.exposeFeedAd(supplier, "1002", 1.0f, true, &callback_);
    // The adSpotId is not part of the key: "spot-9" under tag "s1" still gives "s1_1001", which is
    // taken.
    controller_.exposeFeedAd(feedSupplier("s1", "spot-9", 3), "1001", 1.0f, true, &callback_);
    EXPECT_EQ(callback_.events(), (std::vector<std::string>{"success spot-1", "failed permission_check_failed",
                                                            "success spot-1", "failed permission_check_failed"}));
    EXPECT_EQ(callback_.lastSupplier(), supplier);
    // The two records are "s1_1001" and "s1_1002"; the two refused calls added none.
    EXPECT_EQ(controller_.getExposureRecordCount(), 2u);

    controller_.clearExposureRecords();
    EXPECT_EQ(controller_.getExposureRecordCount(), 0u);
    // Clearing makes the same key available again, as the next exposure confirms.
    EXPECT_TRUE(controller_.canExposeFeedAd(supplier, "1001"));
    controller_.exposeFeedAd(supplier, "1001", 0.5f, true, &callback_);
    EXPECT_EQ(callback_.events().back(), "success spot-1");
}

TEST_F(FeedExposureControllerTest, ReasonsTable) {
    struct Case {
        const char* name;
        std::shared_ptr<SdkSupplier> supplier;
        // The views refer to string literals, which live as long as the program, so storing them
        // in the table is fine.
        std::optional<std::string_view> placement;
        float ratio;
        bool loaded;
        const char* expected;
    };
    const auto usable = feedSupplier("s1", "spot-1", 12.5);
    // The supplier and placement rows use full visibility and loaded material, so only the spoiled
    // input can cause the refusal. The row with both faults of display, notLoadedNorVisible, fixes
    // which of the two reasons is reported.
    const std::vector<Case> cases{
        {"belowHalf", usable, "p", 0.49f, true, "failed visibility_check_failed"},
        {"nanRatio", usable, "p", std::nanf(""), true, "failed visibility_check_failed"},
        {"notLoaded", usable, "p", 0.9f, false, "failed material_not_loaded"},
        {"notLoadedNorVisible", usable, "p", 0.1f, false, "failed material_not_loaded"},
        {"noSupplier", nullptr, "p", 1.0f, true, "failed permission_check_failed"},
        {"noPlacement", usable, std::nullopt, 1.0f, true, "failed permission_check_failed"},
        {"blankPlacement", usable, " \u3000\n", 1.0f, true, "failed permission_check_failed"},
        {"priceZero", feedSupplier("s1", "spot-1", 0), "p", 1.0f, true, "failed permission_check_failed"},
        {"priceNaN", feedSupplier("s1", "spot-1", std::nan("")), "p", 1.0f, true, "failed permission_check_failed"},
        {"noAdData", feedSupplier("s1", "spot-1", 5, 1, false), "p", 1.0f, true, "failed permission_check_failed"},
        {"blankTag", feedSupplier("  ", "spot-1", 5), "p", 1.0f, true, "failed permission_check_failed"},
        {"blankAdSpotId", feedSupplier("s1", "\t", 5), "p", 1.0f, true, "failed permission_check_failed"},
    };
    for (const Case& c : cases) {
        // A fresh controller and callback per row keep each event list to one entry and stop one
        // row from affecting the next.
        FeedExposureController controller;
        FeedRecordingCallback callback;
        controller.exposeFeedAd(c.supplier, c.placement, c.ratio, c.loaded, &callback);
        EXPECT_EQ(callback.events(), std::vector<std::string>{c.expected}) << c.name;
        EXPECT_EQ(controller.getExposureRecordCount(), 0u) << c.name;
    }
}

TEST_F(FeedExposureControllerTest, VisibilityCheckAlone) {
    EXPECT_TRUE(FeedExposureController::canExposeFeedAd(0.5f, true));
    // There is no upper limit on the ratio, so even infinity counts as visible.
    EXPECT_TRUE(FeedExposureController::canExposeFeedAd(INFINITY, true));
    // Just under the threshold and still refused, so the ratio is not rounded.
    EXPECT_FALSE(FeedExposureController::canExposeFeedAd(0.4999999f, true));
    EXPECT_FALSE(FeedExposureController::canExposeFeedAd(std::nanf(""), true));
    EXPECT_FALSE(FeedExposureController::canExposeFeedAd(1.0f, false));
    EXPECT_EQ(FeedExposureController::visibilityThreshold, 0.5f);
}

TEST_F(FeedExposureControllerTest, SilentWithoutCallbackButStillRecords) {
    const auto supplier = feedSupplier("s1", "spot-1", 1);
    controller_.exposeFeedAd(supplier, "p", 1.0f, true, nullptr);
    EXPECT_EQ(controller_.getExposureRecordCount(), 1u);
    // With no callback the first call was silent; this refusal shows that it took the key.
    controller_.exposeFeedAd(supplier, "p", 1.0f, true, &callback_);
    EXPECT_EQ(callback_.events(), std::vector<std::string>{"failed permission_check_failed"});
}

TEST_F(FeedExposureControllerTest, RecordingSkipsTheUsabilityTestButNotThePermissionCheck) {
    // The price of 0 makes this supplier unusable for exposeFeedAd, while recordFeedExposure needs
    // only a supplier and a non-blank id.
    const auto unusable = feedSupplier("s1", "spot-1", 0);
    controller_.recordFeedExposure(unusable, " p ");
    controller_.recordFeedExposure(unusable, " p ");
    // This call and the next two have no key to record under and do nothing, so the count below
    // stays at 1.
    controller_.recordFeedExposure(nullptr, "p");
    controller_.recordFeedExposure(unusable, std::nullopt);
    controller_.recordFeedExposure(unusable, "  ");
    EXPECT_EQ(controller_.getExposureRecordCount(), 1u);
    // The price alone would refuse this supplier, so it is the next check, with a usable one, that
    // proves the record matters.
    EXPECT_FALSE(controller_.canExposeFeedAd(unusable, "p"));
    // A usable row under the same tag meets the recorded key.
    EXPECT_FALSE(controller_.canExposeFeedAd(feedSupplier("s1", "spot-2", 4), "p"));
    // The counterpart: tag "s2" gives the key "s2_p", which has no record.
    EXPECT_TRUE(controller_.canExposeFeedAd(feedSupplier("s2", "spot-2", 4), "p"));
}

TEST_F(FeedExposureControllerTest, ConcurrentExposuresOfOneKeyGiveOneSuccess) {
    const auto supplier = feedSupplier("s1", "spot-1", 1);
    // A race shows up only with some timings, so the contest is repeated many times.
    for (int round = 0; round < 50; ++round) {
        // Without this the record from the previous round would refuse all four threads.
        controller_.clearExposureRecords();
        FeedRecordingCallback callback;
        // Holds the threads back until all are started, so that their calls overlap as much as
        // possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // Capturing by reference is sound because the threads are joined before the round's
            // locals go out of scope.
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                controller_.exposeFeedAd(supplier, "1001", 1.0f, true, &callback);
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        const auto events = callback.events();
        // Four calls must give four events; one success and three refusals add up only if no call
        // was lost.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(std::count(events.begin(), events.end(), "success spot-1"), 1) << "round " << round;
        EXPECT_EQ(std::count(events.begin(), events.end(), "failed permission_check_failed"), 3);
        EXPECT_EQ(controller_.getExposureRecordCount(), 1u);
    }
}

TEST_F(FeedExposureControllerTest, FallbackTakesSmallestPriorityThenHighestPriceThenListOrder) {
    using Suppliers = std::vector<std::shared_ptr<SdkSupplier>>;
    // The adSpotId appears in the success event, so each supplier carries a distinct one to show
    // which was chosen.
    const auto first = feedSupplier("a", "p2-9", 9, 2);
    const auto low = feedSupplier("b", "p1-3", 3, 1);
    const auto best = feedSupplier("c", "p1-7", 7, 1);
    const auto tie = feedSupplier("d", "p1-7-later", 7, 1);
    // Priority 0 would put this one first, but its price of 0 removes it before the sort.
    const auto unusable = feedSupplier("e", "p0-100", 0, 0);
    // Priority 1 beats the higher price of 9 at priority 2, and then 7 beats 3, so "p1-7" wins.
    controller_.handleMaterialLoadFailure(first, Suppliers{first, low, best}, &callback_);
    // The unusable and null entries are skipped, and best precedes tie in the list, so it wins the
    // draw.
    controller_.handleMaterialLoadFailure(first, Suppliers{unusable, first, nullptr, low, best, tie}, &callback_);
    // The same two equals in reverse order give the other winner, which is what the stable sort
    // guarantees.
    controller_.handleMaterialLoadFailure(first, Suppliers{tie, best}, &callback_);
    // The failed supplier itself may come back.
    controller_.handleMaterialLoadFailure(first, Suppliers{first}, &callback_);
    // An empty list and an absent one give the same reason, and the failed supplier may be null
    // because it is not consulted.
    controller_.handleMaterialLoadFailure(nullptr, Suppliers{}, &callback_);
    controller_.handleMaterialLoadFailure(nullptr, std::nullopt, &callback_);
    controller_.handleMaterialLoadFailure(first, Suppliers{unusable, feedSupplier(" ", "x", 5)}, &callback_);
    // A list holding only null is not empty, so the reason is no_valid_fallback.
    controller_.handleMaterialLoadFailure(first, Suppliers{nullptr}, &callback_);
    EXPECT_EQ(callback_.events(),
              (std::vector<std::string>{"success p1-7", "success p1-7", "success p1-7-later", "success p2-9",
                                        "failed no_fallback_available", "failed no_fallback_available",
                                        "failed no_valid_fallback", "failed no_valid_fallback"}));
    // Offering a fallback is not an exposure; the host still has to report one when the ad is
    // shown.
    EXPECT_EQ(controller_.getExposureRecordCount(), 0u);
    // Silent without a callback.
    controller_.handleMaterialLoadFailure(first, std::nullopt, nullptr);
}

TEST(FeedExposureControllerSharedTest, OneProcessWideInstance) {
    EXPECT_EQ(&FeedExposureController::shared(), &FeedExposureController::getInstance());
    // Separate instances can be created and keep their own records, which is what lets the other
    // tests stay clear of the shared one.
    FeedExposureController other;
    EXPECT_NE(&other, &FeedExposureController::shared());
}

}  // namespace
}  // namespace qor
