/*
 * Checks that a location request reaches the callback as a reset and never as a location change,
 * and that the setters leave the getters' answers alone. Small callback types count the
 * notifications they receive.
 */
#include "qor/compat/LocationHelper.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Counts the two notifications separately, so a test can tell a reset from a change.
struct LocationRecorder : QORLocationHelperCallback {
    int changed = 0;
    int reset = 0;
    void onLocationChanged() override { ++changed; }
    void onResetLocHelper() override { ++reset; }
};

TEST(LocationHelperTest, RequestLocationOnlyResetsALiveCallback) {
    LocationHelper helper(std::any(3));
    helper.requestLocation();  // no callback yet

    auto callback = std::make_shared<LocationRecorder>();
    helper.setLocationCallback(callback);
    helper.requestLocation();
    EXPECT_EQ(callback->reset, 1);
    EXPECT_EQ(callback->changed, 0);

    std::weak_ptr<LocationRecorder> weak = callback;
    // Drops the only strong reference. This is the pointer's own reset(), not the counter of the
    // same name, and the request below must cope with a callback that is gone.
    callback.reset();
    EXPECT_TRUE(weak.expired());  // held weakly
    helper.requestLocation();
}

TEST(LocationHelperTest, AnswersWithFixedValuesAndKeepsNothing) {
    LocationHelper helper;
    // Each value set here differs from the fixed answer, so a setter that stored it would fail a
    // check below.
    helper.setUseLocation(true);
    helper.setLatitude(31.2);
    helper.setLongitude(121.5);
    helper.setCountry("CN");
    helper.setCity("Shanghai");
    helper.setRegion("SH");
    helper.stopLocation();
    EXPECT_FALSE(helper.isUseLocation());
    EXPECT_FALSE(helper.isStarted());
    EXPECT_FALSE(helper.checkLocPermission());
    EXPECT_FALSE(helper.isLocationEnable());
    EXPECT_EQ(helper.getLatitude(), 0.0);
    EXPECT_EQ(helper.getLongitude(), 0.0);
    EXPECT_EQ(helper.getCountry(), std::nullopt);
    EXPECT_EQ(helper.getCity(), std::nullopt);
    EXPECT_EQ(helper.getRegion(), std::nullopt);
    EXPECT_EQ(helper.getLocationType(), 0);
}

// A callback without onResetLocHelper compiles and is not called for changes.
struct LocationMinimal : QORLocationHelperCallback {
    int changed = 0;
    void onLocationChanged() override { ++changed; }
};

TEST(LocationHelperTest, TheResetHasAnEmptyDefault) {
    LocationHelper helper;
    const auto callback = std::make_shared<LocationMinimal>();
    helper.setLocationCallback(callback);
    // Runs the base class's empty onResetLocHelper().
    helper.requestLocation();
    EXPECT_EQ(callback->changed, 0);
}

}  // namespace
}  // namespace qor
