/*
 * Drives an ExposureController over a real BudgetManager and a hand-moved clock. Most tests name
 * the best ad source to the budget, grant a permission, run an exposure and compare the exact
 * reports the callback heard. The budget deducts only for the placement last named by
 * syncBestAdSourceId, so tests that expect a success call that first. Status and remaining budget
 * are then read back to confirm what was charged.
 */
#include "qor/bidding/ExposureController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/bidding/BudgetManager.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

// Records what the controller reports, and may act from inside a report.
class RecordingCallback : public ExposureCallback {
public:
    std::vector<std::string> heard;
    // Runs inside the success report, while the controller still treats the exposure as running.
    std::function<void()> duringSuccess;

    void onExposureSuccess(const std::shared_ptr<SdkSupplier>& exposed, std::int64_t cost) override {
        heard.push_back("success " + exposed->getTag() + " " + std::to_string(cost));
        if (duringSuccess) duringSuccess();
    }
    void onExposureFailed(const std::string& reason) override { heard.push_back(reason); }
};

// budget_ has to be declared before controller_, since members are initialised in that order and
// the controller copies the pointer.
class ExposureControllerTest : public ::testing::Test {
protected:
    ManualClockAt clock_;
    std::shared_ptr<BudgetManager> budget_ = std::make_shared<BudgetManager>();
    ExposureController controller_{budget_};
    RecordingCallback callback_;

    // Empties the record first, so the returned list holds the reports of this one call. An exact
    // list also catches an outcome reported twice.
    std::vector<std::string> expose(const std::shared_ptr<SdkSupplier>& supplier) {
        callback_.heard.clear();
        controller_.executeExposure(JsonValue(), supplier, &callback_);
        return callback_.heard;
    }
};

TEST_F(ExposureControllerTest, NothingIsShownWithoutAGrant) {
    DebugLogs logs;
    EXPECT_EQ(expose(supplier("KS", "spot")), std::vector<std::string>{"no_permission"});
    EXPECT_EQ(expose(nullptr), std::vector<std::string>{"supplier_null"});
    // Neither a supplier nor a callback: the refusal has nobody to go to and must simply not
    // crash.
    controller_.executeExposure(JsonValue(), nullptr, nullptr);
    controller_.grantExposurePermission(nullptr, 5);
    // Only the null grant logs; the refused exposures above leave no line under this operation.
    EXPECT_EQ(logs.linesOf("exposureControl"),
              std::vector<std::string>{
                  "[WARNING][module=sdk][op=exposureControl] grant exposure permission failed supplier nil"});
}

TEST_F(ExposureControllerTest, AGrantRevokesEveryEarlierOneAndLastsFiveMinutes) {
    auto a = supplier("KS", "A");
    auto b = supplier("GDT", "B");
    controller_.grantExposurePermission(a, 10);
    controller_.grantExposurePermission(b, 10);
    // The two placements differ, so this shows that a grant clears the whole map and not only its
    // own key.
    EXPECT_FALSE(controller_.checkExposurePermission(a));
    EXPECT_TRUE(controller_.checkExposurePermission(b));

    // Exactly 300000 ms is still within the limit; one more millisecond ends the grant.
    clock_.advanceMillis(300000);
    EXPECT_TRUE(controller_.checkExposurePermission(b));
    clock_.advanceMillis(1);
    EXPECT_FALSE(controller_.checkExposurePermission(b));
    // By age alone the grant would be valid again at this time, so the refusal proves that it was
    // erased.
    clock_.setMillis(ManualClockAt::kStartMillis);  // the expired grant is gone for good
    EXPECT_FALSE(controller_.checkExposurePermission(b));

    // A clock set back leaves a grant valid.
    controller_.grantExposurePermission(a, 10);
    // The grant was made at kStartMillis, so its age is now -1000000 ms.
    clock_.setMillis(ManualClockAt::kStartMillis - 1000000);
    EXPECT_TRUE(controller_.checkExposurePermission(a));
}

TEST_F(ExposureControllerTest, OnlyTheGrantedSupplierOfAPlacementMayBeShown) {
    budget_->syncBestAdSourceId("spot");
    auto granted = supplier("KS", "spot");
    auto sameEntry = supplier("KS", "spot");  // another entry naming the same supplier and placement
    // Same placement but another tag, so the lookup by placement finds a grant and the comparison
    // of tags has to refuse it.
    auto rival = supplier("GDT", "spot");
    controller_.grantExposurePermission(granted, 50);
    EXPECT_FALSE(controller_.checkExposurePermission(rival));
    EXPECT_FALSE(controller_.canExpose(rival, std::nullopt));
    EXPECT_EQ(expose(rival), std::vector<std::string>{"no_permission"});
    // The refusal comes before any claim, so neither a budget entry nor a status is created.
    EXPECT_EQ(budget_->getBudgetStatus("spot"), nullptr);
    EXPECT_EQ(controller_.getExposureStatus("spot"), nullptr);
    EXPECT_TRUE(controller_.canExpose(sameEntry, std::nullopt));
    EXPECT_EQ(expose(sameEntry), std::vector<std::string>{"success KS 50"});
}

TEST_F(ExposureControllerTest, ASuccessfulExposureChargesTheGrantedPriceOnce) {
    budget_->syncBestAdSourceId("spot");
    // Its own bidding price of 7 differs from the granted 50, which shows below which of the two
    // is charged.
    auto ks = supplier("KS", "spot", 7);
    controller_.grantExposurePermission(ks, 50);
    EXPECT_TRUE(controller_.canExpose(ks, "ignored"));
    // Separates the time of the exposure from the time of the grant.
    clock_.advanceMillis(3);
    EXPECT_EQ(expose(ks), std::vector<std::string>{"success KS 50"});
    const auto status = controller_.getExposureStatus("spot");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isExposed());
    EXPECT_TRUE(status->isSuccess());
    EXPECT_EQ(status->getExposureTime(), ManualClockAt::kStartMillis + 3);
    EXPECT_EQ(budget_->getBudgetStatus("spot")->getRemainingBudget(), BudgetManager::kUnlimitedBudget - 50);
    // The permission outlives the exposure; it is the status entry that refuses the second
    // attempt.
    EXPECT_TRUE(controller_.checkExposurePermission(ks));
    EXPECT_FALSE(controller_.canExpose(ks, std::nullopt));
    EXPECT_EQ(expose(ks), std::vector<std::string>{"already_exposed"});
}

TEST_F(ExposureControllerTest, AFailedDeductionStillCountsAsExposed) {
    auto ks = supplier("KS", "spot");
    // Two ways to fail a deduction: 50 while no best source is set, and 0 while the placement is
    // the best source.
    for (std::int64_t price : {50, 0}) {
        budget_->syncBestAdSourceId(price == 0 ? std::optional<std::string>("spot") : std::nullopt);
        controller_.grantExposurePermission(ks, price);
        EXPECT_EQ(expose(ks), std::vector<std::string>{"budget_deduction_failed"}) << price;
        const auto status = controller_.getExposureStatus("spot");
        EXPECT_TRUE(status->isExposed());
        EXPECT_FALSE(status->isSuccess());
        EXPECT_EQ(status->getErrorMessage(), "budget_deduction_failed");
        EXPECT_EQ(expose(ks), std::vector<std::string>{"already_exposed"});
        // Without this the second pass would hear "already_exposed" before reaching the budget.
        controller_.clearExposureStatus();
    }
}

TEST_F(ExposureControllerTest, ExposuresRunOneAtATime) {
    budget_->syncBestAdSourceId("spot");
    auto ks = supplier("KS", "spot");
    controller_.grantExposurePermission(ks, 5);
    // A callback of its own keeps the nested report apart from the outer one.
    RecordingCallback inner;
    // Captures locals by reference, which holds because the function runs only within the expose
    // call below.
    callback_.duringSuccess = [&] {
        controller_.executeExposure(JsonValue(), ks, &inner);
        EXPECT_FALSE(controller_.canExpose(ks, std::nullopt));
    };
    EXPECT_EQ(expose(ks), std::vector<std::string>{"success KS 5"});
    // The status is already marked exposed at this point, yet the running exposure is reported,
    // because that flag is tested first.
    EXPECT_EQ(inner.heard, std::vector<std::string>{"exposure_in_progress"});
}

TEST_F(ExposureControllerTest, RecordedExposuresDropThePermission) {
    auto ks = supplier("KS", "spot");
    controller_.grantExposurePermission(ks, 5);
    controller_.recordExposure(ks, std::nullopt, 40);  // not the best source: not charged, still a success
    EXPECT_FALSE(controller_.checkExposurePermission(ks));
    EXPECT_TRUE(controller_.getExposureStatus("spot")->isSuccess());
    // The refused charge leaves no budget entry behind, although the status above says success.
    EXPECT_EQ(budget_->getBudgetStatus("spot"), nullptr);

    budget_->syncBestAdSourceId("other");
    // Needs no grant: recording does not check permissions.
    controller_.recordExposure(supplier("YLH", "other"), std::nullopt, 40);
    EXPECT_EQ(budget_->getBudgetStatus("other")->getRemainingBudget(), BudgetManager::kUnlimitedBudget - 40);
    // A null supplier is ignored before anything is stored or charged.
    controller_.recordExposure(nullptr, std::nullopt, 40);

    controller_.grantExposurePermission(ks, 5);
    controller_.clearExposurePermissions();
    EXPECT_FALSE(controller_.checkExposurePermission(ks));
    EXPECT_EQ(controller_.getExposureStatus(std::nullopt), nullptr);
}

}  // namespace
}  // namespace qor
