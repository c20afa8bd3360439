#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qor/platform/ui/ImageView.h"

namespace qor::platform::ui {
namespace {

TEST(ImageViewObservationTest, EveryAssignmentOfTheImageIsReportedUntilTheObservationEnds) {
    auto view = std::make_shared<ImageView>();
    const auto red = Image::filled({4, 4}, Color::rgb(1, 0, 0));
    const auto blue = Image::filled({8, 2}, Color::rgb(0, 0, 1));
    view->setImage(red);

    std::vector<std::shared_ptr<const Image>> seen, seenWithInitial;
    auto newOnly = view->observeImage([&](const std::shared_ptr<const Image>& img) { seen.push_back(img); });
    auto withInitial =
        view->observeImage([&](const auto& img) { seenWithInitial.push_back(img); }, ObservingOptions::initialAndNew);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(seenWithInitial, (std::vector<std::shared_ptr<const Image>>{red}));

    view->setImage(blue);
    view->setImage(blue);  // the same image again is still an assignment
    view->setImage(nullptr);
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<const Image>>{blue, blue, nullptr}));
    EXPECT_EQ(view->intrinsicContentSize().width, noIntrinsicMetric);

    newOnly.invalidate();
    view->setImage(red);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seenWithInitial.back(), red);
}

TEST(ImageViewObservationTest, AHandlerMayReplaceTheImageOrReleaseTheView) {
    auto view = std::make_shared<ImageView>();
    const auto small = Image::filled({2, 2}, Color::black());
    const auto large = Image::filled({20, 20}, Color::black());
    // An observer that swaps small pictures for large ones: it sees its own assignment too.
    int calls = 0;
    auto swap = view->observeImage([&](const std::shared_ptr<const Image>& img) {
        ++calls;
        if (img == small) view->setImage(large);
    });
    view->setImage(small);
    EXPECT_EQ(view->image(), large);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view->intrinsicContentSize(), (Size{20, 20}));
    swap.invalidate();

    // Releasing the view from inside a handler (the last owner lets go) leaves the other handlers safe.
    int later = 0;
    auto release = view->observeImage([&](const auto&) { view.reset(); });
    auto after = view->observeImage([&](const auto& img) { later += img == small ? 1 : 0; });
    view->setImage(small);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace qor::platform::ui
