// The declarative native and banner wrappers, driven through the host that plays the declarative framework.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/native/QORBannerAdSwiftUIView.h"
#include "qor/formats/native/QORNativeAdSwiftUIView.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/ui/ViewRepresentable.h"
#include "testing/AdViewFixture.h"

namespace qor {
namespace {

using platform::ui::Rect;
using platform::ui::RepresentableHost;
using Lines = std::vector<std::string>;

// Fixture for both wrappers: it builds display models from small bids, wraps them as the
// declarative side would, and gives the hosts a slot inside the window to fill.
class WrapperTest : public testkit::AdViewFixture {
protected:
    // Bid id and impression id are fixed here, so adId is the one part in which two of these
    // models differ: "ad-1" gives the identity "b1|imp|ad-1".
    QORAdDisplayModel nativeModel(const std::string& adId) {
        Bid bid{.id = "b1", .title = "Fresh coffee"};
        bid.images = std::vector<std::string>{url("/img/a.png")};
        QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
        m.impId = "imp";
        m.adId = adId;
        return m;
    }
    QORNativeAdSwiftUIView nativeWrapper(const std::string& adId, bool visible) {
        return QORNativeAdSwiftUIView(nativeModel(adId), delegate_, QORNativeAdView::initialExposureConfig, visible);
    }
    // The mapper's result is dereferenced without a check, so the bid built here has to be one the
    // mapper accepts; it carries one image for a 320x50 slot.
    static QORBannerDisplayModel bannerModel(const std::string& bidId, const std::string& requestId) {
        const QORBannerAdLoadRequest request{
            .mediaSiteId = "ms", .tagId = "tag", .bannerSize = QORBannerSize::banner320x50};
        return *QORBannerDisplayModelMapper::map(
            Bid::make({.id = bidId, .images = std::vector<std::string>{"https://c.example.com/1.jpg"}}), requestId, "t",
            request, QORBannerRefreshPolicy(), std::nullopt);
    }
    QORBannerAdSwiftUIView bannerWrapper(const std::string& bidId, const std::string& requestId, bool visible) {
        return QORBannerAdSwiftUIView(bannerModel(bidId, requestId), {}, QORBannerAdView::defaultExposureConfig,
                                      std::nullopt, visible);
    }

    // The initializer can use window_ because the base fixture is constructed before this member.
    // Adding the slot to the window puts whatever a host shows in it into a real view tree.
    std::shared_ptr<platform::ui::View> slot_ = [this] {
        auto slot = platform::ui::View::make(Rect{0, 100, 375, 400});
        window_->addSubview(slot);
        return slot;
    }();
};

TEST_F(WrapperTest, TheNativeIdentityNamesBidImpressionAndAd) {
    EXPECT_EQ(QORNativeAdSwiftUIView::identity(nativeModel("ad-1")), "b1|imp|ad-1");
    EXPECT_NE(QORNativeAdSwiftUIView::identity(nativeModel("ad-1")),
              QORNativeAdSwiftUIView::identity(nativeModel("ad-2")));
    EXPECT_EQ(QORBannerAdSwiftUIView::identity(bannerModel("b", "r")), "b|r");
}

TEST_F(WrapperTest, TheSameNativeAdOnlyPassesVisibilityOnAndAnotherAdReplacesTheView) {
    RepresentableHost<QORNativeAdSwiftUIView> host(slot_);
    host.show(nativeWrapper("ad-1", true));
    // The ASSERT ends the test here on null, since the next lines dereference the coordinator.
    ASSERT_NE(host.coordinator(), nullptr);
    const auto first = host.coordinator()->nativeView;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->superview(), host.view());
    EXPECT_EQ(host.coordinator()->identity, "b1|imp|ad-1");
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});

    // The model is the same and visibility alone changes, so the identity still matches and the
    // wrapper has to update the existing view instead of building one.
    host.show(nativeWrapper("ad-1", false));
    EXPECT_EQ(host.coordinator()->nativeView, first);
    EXPECT_FALSE(first->isImageCarouselVisible()) << "the hidden page reached the view";
    EXPECT_EQ(delegate_->lines, Lines{"render b1"}) << "no second show";

    host.show(nativeWrapper("ad-2", true));
    // The test still holds first, which keeps the replaced view alive long enough to check that it
    // was reset and detached.
    const auto second = host.coordinator()->nativeView;
    ASSERT_NE(second, first);
    EXPECT_EQ(first->model(), std::nullopt) << "the old view was reset";
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), host.view());
    EXPECT_EQ(host.view()->subviews().size(), 1u);
    EXPECT_EQ(host.coordinator()->identity, "b1|imp|ad-2");
    // Both lines read "render b1" because the two ads share the bid id; the second line comes from
    // the new view.
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "render b1"}));
}

TEST_F(WrapperTest, DismantlingTheNativeWrapperEmptiesTheContainer) {
    RepresentableHost<QORNativeAdSwiftUIView> host(slot_);
    host.show(nativeWrapper("ad-1", true));
    // A shared reference to the container is taken before dismantle, since host.view() is null
    // afterwards and the container's state is still to be checked.
    auto container = host.view()->sharedFromThis();
    const auto shown = host.coordinator()->nativeView;
    // A stray child is added beside the ad view, so the test proves that dismantling removes
    // whatever the container holds and not just the view the wrapper made.
    container->addSubview(platform::ui::View::make(Rect{0, 0, 10, 10}));
    host.dismantle();
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_EQ(container->superview(), nullptr);
    EXPECT_EQ(shown->model(), std::nullopt);
    EXPECT_EQ(host.view(), nullptr);
}

TEST_F(WrapperTest, TheBannerWrapperKeepsTheSameAdAndDestroysTheOldOneFirst) {
    RepresentableHost<QORBannerAdSwiftUIView> host(slot_);
    host.show(bannerWrapper("bn-1", "r1", true));
    const auto first = host.coordinator()->bannerView;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->superview(), host.view());

    host.show(bannerWrapper("bn-1", "r1", false));
    EXPECT_EQ(host.coordinator()->bannerView, first) << "same bid and request: the same ad";
    EXPECT_FALSE(first->isDestroyed());

    // The bid id stays and the request id changes, turning "bn-1|r1" into "bn-1|r2": the same bid
    // from a new request counts as another ad.
    host.show(bannerWrapper("bn-1", "r2", true));
    const auto second = host.coordinator()->bannerView;
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), host.view());

    // Container and second are both held here, so they outlive the dismantling and can be
    // inspected after it.
    auto container = host.view()->sharedFromThis();
    host.dismantle();
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_TRUE(container->subviews().empty());
}

}  // namespace
}  // namespace qor
