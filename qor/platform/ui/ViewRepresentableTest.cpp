/*
 * Checks the call sequence a representable host gives its representable, from making a coordinator
 * and view to dismantling them. The test representable logs each call with its own value, and its
 * coordinator counts updates, so the log shows both which value was used and whether the
 * coordinator survived. The host copies each value it is shown, and the copies write to one shared
 * log.
 */
#include "qor/platform/ui/ViewRepresentable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::platform::ui {
namespace {

struct RepresentableLog {
    std::vector<std::string> calls;
};

// Lives as long as one place in the tree; a count that keeps rising across values proves that the
// coordinator was reused.
struct CountingCoordinator {
    int updates = 0;
};

// A representable that writes down which of the framework's calls it got, with its own value.
class LoggedRepresentable final : public ViewRepresentable<CountingCoordinator> {
public:
    LoggedRepresentable(std::shared_ptr<RepresentableLog> log, std::string value)
        : log_(std::move(log)), value_(std::move(value)) {}

    std::shared_ptr<CountingCoordinator> makeCoordinator() const override {
        log_->calls.push_back("coordinator " + value_);
        return std::make_shared<CountingCoordinator>();
    }
    std::shared_ptr<View> makeUIView(Context&) const override {
        log_->calls.push_back("make " + value_);
        // The empty frame doesn't last: the host sets the parent's bounds on the view right after
        // making it.
        return View::make(Rect{});
    }
    void updateUIView(View&, Context& context) const override {
        ++context.coordinator.updates;
        log_->calls.push_back("update " + value_);
    }
    void dismantleUIView(View&, CountingCoordinator& coordinator) const override {
        log_->calls.push_back("dismantle " + value_ + " after " + std::to_string(coordinator.updates));
    }

private:
    std::shared_ptr<RepresentableLog> log_;
    std::string value_;
};

TEST(RepresentableHostTest, MakesOnceUpdatesWithEveryValueAndDismantlesWithTheLast) {
    auto log = std::make_shared<RepresentableLog>();
    auto parent = View::make(Rect{0, 0, 300, 200});
    {
        // The inner block destroys the host before the log is compared, so the destructor does the
        // dismantling.
        RepresentableHost<LoggedRepresentable> host(parent);
        EXPECT_EQ(host.view(), nullptr);
        host.show(LoggedRepresentable(log, "a"));
        ASSERT_NE(host.view(), nullptr);
        EXPECT_EQ(host.view()->superview(), parent.get());
        EXPECT_EQ(host.view()->frame(), (Rect{0, 0, 300, 200}));
        host.show(LoggedRepresentable(log, "b"));
        parent->setFrame(Rect{0, 0, 320, 240});
        EXPECT_EQ(host.view()->frame(), (Rect{0, 0, 320, 240})) << "follows the parent's size";
    }
    // Only "a" makes the coordinator and view. "b" reuses both, so the count reaches 2, and the
    // dismantling goes to "b" as the last value shown.
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"coordinator a", "make a", "update a", "update b", "dismantle b after 2"}));
    EXPECT_TRUE(parent->subviews().empty());
}

TEST(RepresentableHostTest, ADismantledPlaceStartsOverWithANewCoordinator) {
    auto log = std::make_shared<RepresentableLog>();
    auto parent = View::make(Rect{0, 0, 100, 100});
    RepresentableHost<LoggedRepresentable> host(parent);
    host.show(LoggedRepresentable(log, "a"));
    host.dismantle();
    // The first call emptied the host, so this one returns early and logs nothing.
    host.dismantle();
    host.show(LoggedRepresentable(log, "c"));
    // The first coordinator ends with one update; showing "c" then makes a new coordinator and
    // view instead of reviving the old ones.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"coordinator a", "make a", "update a", "dismantle a after 1",
                                                    "coordinator c", "make c", "update c"}));
    EXPECT_EQ(parent->subviews().size(), 1u);
}

}  // namespace
}  // namespace qor::platform::ui
