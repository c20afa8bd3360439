/*
 * Pins down the equality of click descriptions: a table changes one thing at a time in a common
 * base value and states whether the result still equals an untouched one.
 */
#include "qor/display/ActResultRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace qor {
namespace {

// Returns a new value on each call, so a change made by one case can't reach the next. The point
// must be present because two cases write through it, and the fallback stays absent so that one
// case can add it.
ActResultRequest actResultBase() {
    return ActResultRequest{.clickURL = "https://c.example",
                            .deepLinkURL = "app://open",
                            .fallbackURL = std::nullopt,
                            .point = platform::ui::Point{1.5, 2.5},
                            .extras = {{"k", "v"}}};
}

TEST(ActResultRequestTest, EqualOnlyWhenEveryFieldIsEqual) {
    struct Case {
        const char* name;
        std::function<void(ActResultRequest&)> change;
        bool equal;
    };
    // The unchanged case guards against a comparison that is false for everything; the others
    // would pass with one.
    const std::vector<Case> cases = {
        {"unchanged", [](auto&) {}, true},
        {"one extra map entry", [](auto& r) { r.extras["k2"] = "v2"; }, false},
        {"map value", [](auto& r) { r.extras["k"] = "w"; }, false},
        {"click url absent", [](auto& r) { r.clickURL.reset(); }, false},
        {"fallback present", [](auto& r) { r.fallbackURL = ""; }, false},
        {"deep link", [](auto& r) { r.deepLinkURL = "app://other"; }, false},
        {"point absent", [](auto& r) { r.point.reset(); }, false},
        {"point x", [](auto& r) { r.point->x = 1.25; }, false},
        {"point y", [](auto& r) { r.point->y = 0; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = actResultBase();
        c.change(changed);
        EXPECT_EQ(changed == actResultBase(), c.equal);
        // Compared in both orders, so equality must also be symmetric.
        EXPECT_EQ(actResultBase() == changed, c.equal);
    }
}

TEST(ActResultRequestTest, TwoWithoutPointOrTextsAreEqual) {
    const ActResultRequest a{};
    const ActResultRequest b{};
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace qor
