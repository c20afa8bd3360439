/*
 * Checks where the native ad card puts its parts, by binding a model to a view in a test window
 * and reading frames, constraints, fonts and hidden flags back. Data runs from a bid through the
 * mapper into a display model, then through bind() into a view that placed() has pinned inside a
 * host container. A maximum height moves the card from its standard layout to the compact one, and
 * clearing it moves the card back. Frames are valid only after a layout pass, so tests lay the
 * window out again after changing the height. The carousel tests step the clock and look at the
 * picture index and the timer instead of frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "testing/AdViewFixture.h"
#include "testing/SnapshotPixels.h"

namespace qor {
namespace {

using platform::ui::ContentMode;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

class NativeLayoutTest : public testkit::AdViewFixture {
protected:
    // Builds the model through the mapper, as a bid would become one, with the paths turned into
    // full addresses by the fixture's url(). With withApp the bid also carries an app's name,
    // developer and privacy policy, which is what brings up the compliance view.
    QORAdDisplayModel model(const std::vector<std::string>& paths, bool withApp = false) {
        Bid bid{.id = "b1", .title = "Fresh coffee", .desc = "Roasted this morning", .actionText = "Order"};
        std::vector<std::string> urls;
        for (const auto& path : paths) urls.push_back(url(path));
        bid.images = urls;
        if (withApp) {
            RespApp app;
            app.name = "Coffee";
            app.developer = "Roastery Ltd";
            app.privacyPolicy = "https://example.com/p";
            bid.app = app;
        }
        return QORDisplayModelMapper::map(bid, std::nullopt);
    }
    // Placed as the show path places it: pinned to the top and sides of a host container, its bottom at most the
    // container's.
    std::shared_ptr<QORNativeAdView> placed() {
        // The width of 375 is the base of the numbers in the tests: an image inset by 10 on both
        // sides is 375 - 20 = 355 wide. The height of 600 leaves room for a standard card of 300
        // or more.
        container_ = platform::ui::View::make(Rect{0, 80, 375, 600});
        window_->addSubview(container_);
        auto view = std::make_shared<QORNativeAdView>();
        // Turned off so that the anchors below decide the frame, with no constraints made from the
        // view's own initial frame.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The view joins the container before the constraints between the two are activated, so
        // both ends belong to one hierarchy.
        container_->addSubview(view);
        // No height is given here. The card's own content, minimum and maximum decide it, and the
        // bottom anchor merely caps it at the container's.
        platform::ui::LayoutConstraint::activate({
            view->topAnchor().equalTo(container_->topAnchor()),
            view->leadingAnchor().equalTo(container_->leadingAnchor()),
            view->trailingAnchor().equalTo(container_->trailingAnchor()),
            view->bottomAnchor().atMost(container_->bottomAnchor()),
        });
        return view;
    }
    // Visibility is set after the binding, and layout comes last, so a caller can read frames at
    // once. Calling it again on the same view binds anew but leaves a maximum height set earlier
    // in place.
    void bind(QORNativeAdView& view, const QORAdDisplayModel& m) {
        view.bind(m, makeBridge(), QORAdActionHandler::makeForShownAd(), QORNativeAdView::initialExposureConfig);
        view.setHostPageVisible(true);
        window_->layoutIfNeeded();
    }

    // The container of the latest placed() call, kept so that a test can fade it or take it out of
    // the window. A new call replaces the pointer but does not remove the old container from the
    // window.
    std::shared_ptr<platform::ui::View> container_;
};

// ---- Standard and compact layouts -------------------------------------------------------------------------------

TEST_F(NativeLayoutTest, TheStandardLayoutStacksMediaTitleAndActionRow) {
    auto view = placed();
    bind(*view, model({"/img/a.png"}));
    const Rect image = view->mainImageView().frame();
    // Inset 10 from the card's top and sides. The image ends at y = 10 + 206 = 216 and x = 10 +
    // 355 = 365, and the title and badge positions below are counted from there.
    EXPECT_EQ(image, (Rect{10, 10, 355, 206}));
    EXPECT_EQ(view->materialBackdropView().frame(), image);
    // 12 under the image: 216 + 12 = 228.
    EXPECT_EQ(view->titleLabel().frame().minY(), 228);
    EXPECT_EQ(view->titleLabel().frame().minX(), 12);
    EXPECT_GE(view->frame().height(), 300);
    const Rect close = view->closeButton().frame();
    EXPECT_EQ(close.maxX(), 375 - 8);
    EXPECT_EQ(close.maxY(), view->bounds().height() - 10);
    EXPECT_EQ(view->detailButton().frame().midY(), close.midY());
    EXPECT_EQ(view->detailButton().frame().maxX(), close.minX() - 10);
    // The badge is 32 by 18 and sits 8 inside the image's lower right corner, so its origin is x =
    // 365 - 8 - 32 = 325 and y = 216 - 8 - 18 = 190.
    EXPECT_EQ(view->cornerAdTagView().frame(), (Rect{365 - 8 - 32, 216 - 8 - 18, 32, 18}));
    EXPECT_FALSE(view->separatorLine().isHidden());
    EXPECT_EQ(view->mainImageView().contentMode(), ContentMode::scaleAspectFill);
    // The standard layout holds the image height at 1000; the compact one lowers it to 750.
    EXPECT_EQ(view->mediaHeightConstraint()->priority(), 1000);
    EXPECT_TRUE(view->minimumHeightConstraint()->isActive());
    EXPECT_EQ(layoutDiagnostics_, Lines{});
}

TEST_F(NativeLayoutTest, CompactAtTwoHundredAndBack) {
    auto view = placed();
    bind(*view, model({"/img/a.png"}));
    // The height changes on a view that is already bound, so the layouts must switch without a new
    // binding.
    view->setMaximumHeight(200);
    window_->layoutIfNeeded();
    EXPECT_EQ(view->mediaHeightConstraint()->constant(), 144);
    // Being weaker than in the standard layout, the image height can give way when a stronger
    // constraint needs the room.
    EXPECT_EQ(view->mediaHeightConstraint()->priority(), 750);
    // A standard card is at least 300 high, which cannot hold together with a maximum of 200, so
    // the minimum has to be off here.
    EXPECT_FALSE(view->minimumHeightConstraint()->isActive());
    ASSERT_NE(view->maximumHeightConstraint(), nullptr);
    EXPECT_TRUE(view->maximumHeightConstraint()->isActive());
    EXPECT_LE(view->frame().height(), 200);
    const double height = view->bounds().height();
    EXPECT_EQ(view->closeButton().frame().minY(), view->mainImageView().frame().minY()) << "on the image's top";
    // The button keeps 12 from the right edge, x = 375 - 12 - 84 = 279, and 8 from the card's
    // bottom. It is counted from the actual height because the card may be lower than 200.
    EXPECT_EQ(view->detailButton().frame(), (Rect{375 - 12 - 84, height - 8 - 28, 84, 28}));
    EXPECT_TRUE(view->separatorLine().isHidden());
    EXPECT_EQ(view->mainImageView().contentMode(), ContentMode::scaleAspectFit);
    EXPECT_TRUE(view->materialBackdropView().isHidden()) << "no blurred copies beside the whole picture";
    EXPECT_EQ(view->titleLabel().font(), platform::ui::Font::system(15, platform::ui::Font::Weight::medium));
    EXPECT_EQ(view->cornerAdTagView().frame().minX(), view->titleLabel().frame().minX());
    EXPECT_EQ(view->cornerAdTagView().frame().midY(), view->detailButton().frame().midY());

    // Clearing the maximum has to undo the compact changes one by one: constants, priorities, the
    // minimum height, content mode and hidden views. One left behind would show up as a wrong
    // standard card.
    view->setMaximumHeight(std::nullopt);
    window_->layoutIfNeeded();
    // The constraint itself is dropped, not just deactivated.
    EXPECT_EQ(view->maximumHeightConstraint(), nullptr);
    EXPECT_EQ(view->mediaHeightConstraint()->constant(), 206);
    EXPECT_EQ(view->mediaHeightConstraint()->priority(), 1000);
    EXPECT_TRUE(view->minimumHeightConstraint()->isActive());
    EXPECT_GE(view->frame().height(), 300);
    EXPECT_GT(view->closeButton().frame().minY(), view->separatorLine().frame().maxY()) << "under the separator";
    EXPECT_EQ(view->mainImageView().contentMode(), ContentMode::scaleAspectFill);
    EXPECT_FALSE(view->materialBackdropView().isHidden());
    EXPECT_FALSE(view->separatorLine().isHidden());
    EXPECT_EQ(layoutDiagnostics_, Lines{});
}

TEST_F(NativeLayoutTest, ComplianceSitsUnderTheTitleOrInlineInTheCompactRow) {
    auto view = placed();
    bind(*view, model({"/img/a.png"}, true));
    ASSERT_FALSE(view->complianceView().isHidden());
    const Rect description = view->descriptionLabel().frame();
    // The width is the card's less 12 on both sides: 375 - 24 = 351.
    EXPECT_EQ(view->complianceView().frame(), (Rect{12, description.maxY() + 8, 351, 42}));
    // The separator keeps 10 below the compliance rows, checked with half a point of slack.
    EXPECT_GE(view->separatorLine().frame().minY(), view->complianceView().frame().maxY() + 10 - 0.5);

    view->setMaximumHeight(200);
    window_->layoutIfNeeded();
    ASSERT_FALSE(view->complianceView().isHidden());
    EXPECT_TRUE(view->complianceView().usesInlineSummary());
    const Rect compliance = view->complianceView().frame();
    // The inline summary fills what is left of the row, from 4 after the badge to 8 before the
    // button, so its width follows from its neighbours.
    EXPECT_EQ(compliance.minX(), view->cornerAdTagView().frame().maxX() + 4);
    EXPECT_EQ(compliance.maxX(), view->detailButton().frame().minX() - 8);
    EXPECT_GE(view->complianceHeightConstraint()->constant(), 28);
    EXPECT_EQ(compliance.maxY(), view->detailButton().frame().maxY());

    // Without compliance rows the compact row hangs under the separator, the badge centred on the button.
    bind(*view, model({"/img/a.png"}));
    // The maximum of 200 is still set from before, so this second binding is laid out compact as
    // well.
    window_->layoutIfNeeded();
    EXPECT_TRUE(view->complianceView().isHidden());
    // A hidden view would still take up its height, so the constant must fall to 0 for the row to
    // close up.
    EXPECT_EQ(view->complianceHeightConstraint()->constant(), 0);
    EXPECT_EQ(view->detailButton().frame().minY(), view->separatorLine().frame().maxY() + 4);
    EXPECT_EQ(view->cornerAdTagView().frame().midY(), view->detailButton().frame().midY());
}

TEST_F(NativeLayoutTest, TheEditorialAppearanceChangesTitleAndDetailButton) {
    auto view = placed();
    bind(*view, model({"/img/a.png"}));
    // No layout pass follows: fonts, colours and the border are expected to change within the call
    // itself.
    view->setSurfaceAppearance(QORNativeSurfaceAppearance::editorial);
    EXPECT_EQ(view->titleLabel().font().design, platform::ui::Font::Design::serif);
    EXPECT_EQ(view->titleLabel().font().pointSize, 17);
    EXPECT_EQ(view->detailButton().backgroundColor(), platform::ui::Color::white());
    EXPECT_EQ(view->detailButton().layer().borderWidth(), 0.75);
    EXPECT_EQ(view->detailButton().layer().borderColor(), view->tintColor());
    EXPECT_EQ(view->detailButton().layer().cornerRadius(), 14);
    EXPECT_EQ(view->detailButton().titleColor(platform::ui::ControlState::normal), view->tintColor());

    // A tint change follows at once.
    view->setTintColor(platform::ui::Color::hex(0xFF5500));
    EXPECT_EQ(view->detailButton().layer().borderColor(), platform::ui::Color::hex(0xFF5500));

    // Going back must also take away the border and replace the tint in the button's title with
    // the standard colour.
    view->setSurfaceAppearance(QORNativeSurfaceAppearance::standard);
    EXPECT_EQ(view->titleLabel().font(), platform::ui::Font::system(17));
    EXPECT_EQ(view->detailButton().layer().borderWidth(), 0);
    EXPECT_EQ(view->detailButton().titleColor(platform::ui::ControlState::normal), QORAdUIStyle::primaryCTAColor());
}

// The standard card shows the advertiser's icon before the title and the description under it, when the ad has
// them, and what follows keeps below both; the compact card keeps to the title.
TEST_F(NativeLayoutTest, TheStandardCardShowsTheIconAndTheDescriptionTheAdHas) {
    // An empty icon or description stands for an ad without one; the four cases cover each
    // combination.
    struct Case {
        const char* name;
        std::string icon;
        std::string desc;
    };
    for (const Case& c : {Case{"icon and description", "/img/icon.png", "Roasted this morning"},
                          Case{"description only", "", "Roasted this morning"}, Case{"icon only", "/img/icon.png", ""},
                          Case{"neither", "", ""}}) {
        SCOPED_TRACE(c.name);
        auto view = placed();
        auto m = model({"/img/a.png"});
        // Overrides what the mapper filled in. An empty icon is passed on as it is, because url()
        // would turn it into an address that is not empty.
        m.nativeData.iconURL = c.icon.empty() ? "" : url(c.icon);
        m.nativeData.descriptionText = c.desc;
        bind(*view, m);
        const Rect title = view->titleLabel().frame();
        const Rect icon = view->iconView().frame();
        EXPECT_EQ(view->iconView().isHidden(), c.icon.empty());
        EXPECT_EQ(view->descriptionLabel().isHidden(), c.desc.empty());
        // The title keeps its top whether or not there is an icon; the icon moves it sideways and
        // nothing else.
        EXPECT_EQ(title.minY(), 228);
        if (!c.icon.empty()) {
            // The icon spans x from 12 to 52, so the title starts at 62.
            EXPECT_EQ(icon, (Rect{12, 228, 40, 40}));
            EXPECT_EQ(title.minX(), icon.maxX() + 10);
            // The frame is right after layout, but the picture arrives later and has to be waited
            // for.
            ASSERT_TRUE(waitFor([&] { return view->iconView().image() != nullptr; }));
        } else {
            EXPECT_EQ(title.minX(), 12);
        }
        const Rect description = view->descriptionLabel().frame();
        if (!c.desc.empty()) {
            EXPECT_EQ(view->descriptionLabel().text(), c.desc);
            EXPECT_EQ(description.minX(), title.minX());
            EXPECT_EQ(description.minY(), title.maxY() + 4);
            EXPECT_GT(description.height(), 0);
        }
        // The lower end of the text and the icon, leaving out whichever is absent. With an icon
        // alone it is at least 228 + 40 = 268, so the separator may start no higher than 268 + 12
        // - 0.5 = 279.5.
        const double textsEnd =
            std::max(c.desc.empty() ? title.maxY() : description.maxY(), c.icon.empty() ? 0.0 : icon.maxY());
        EXPECT_GE(view->separatorLine().frame().minY(), textsEnd + 12 - 0.5);

        view->setMaximumHeight(200);
        window_->layoutIfNeeded();
        EXPECT_TRUE(view->iconView().isHidden());
        EXPECT_TRUE(view->descriptionLabel().isHidden());
        EXPECT_EQ(view->titleLabel().frame().minX(), 12);
        EXPECT_LE(view->frame().height(), 200);
        // The next round makes a new view and container, so both of these leave the window first.
        view->removeFromSuperview();
        container_->removeFromSuperview();
    }
    EXPECT_EQ(layoutDiagnostics_, Lines{});
}

// The card draws its own surface: its title and detail button read on a host's black page as on a white one, in
// both layouts.
TEST_F(NativeLayoutTest, TheCardsTextsReadOnABlackAndOnAWhiteWindow) {
    auto view = placed();
    bind(*view, model({"/img/a.png"}));
    // An empty optional gives the standard layout and 200 the compact one, both on the same bound
    // view.
    for (const std::optional<double> maximumHeight : {std::optional<double>{}, std::optional<double>{200}}) {
        view->setMaximumHeight(maximumHeight);
        for (const auto& page : {platform::ui::Color::black(), platform::ui::Color::white()}) {
            SCOPED_TRACE(testing::Message() << (maximumHeight ? "compact" : "standard") << " card on a "
                                            << (page == platform::ui::Color::black() ? "black" : "white") << " window");
            // The page colour lies behind the card. If the card let it through, the measured
            // contrast would change between black and white.
            window_->setBackgroundColor(page);
            window_->layoutIfNeeded();
            const auto title = testkit::drawnContrast(*window_, view->titleLabel());
            // Makes sure that text was drawn at all, since a contrast measured over no ink would
            // prove nothing.
            EXPECT_GT(title.inkPixels, 0u);
            EXPECT_GE(title.worst, 4.5) << "the title";
            EXPECT_GE(testkit::drawnContrast(*window_, view->detailButton().titleLabel()).worst, 3)
                << "the detail button";
            // The compact card hides the description, so there is nothing to measure there.
            if (!maximumHeight) {
                EXPECT_GE(testkit::drawnContrast(*window_, view->descriptionLabel()).worst, 4.5) << "the description";
            }
        }
    }
}

// ---- Carousel ----------------------------------------------------------------------------------------------------

TEST_F(NativeLayoutTest, NullAndBlankCandidatesAreDroppedSoOneUsableAddressShowsTheMainImage) {
    auto view = placed();
    QORAdDisplayModel m = model({"/img/main.png"});
    m.nativeData.mainImageURL = url("/img/main.png");
    // One usable address among three: the word NULL is dropped whatever its case and surrounding
    // white space, and so is a blank one.
    m.nativeData.imageAssets = {QORImageAssetModel{.url = url("/img/one.png")}, QORImageAssetModel{.url = "  NULL \n"},
                                QORImageAssetModel{.url = " "}};
    EXPECT_EQ(QORNativeAdView::carouselCandidates(m.nativeData.imageAssets), Lines{url("/img/one.png")});
    bind(*view, m);
    // A single candidate makes no carousel. The view then shows the model's main image and not the
    // candidate, which is why the two have different addresses here.
    EXPECT_TRUE(view->carouselImageURLs().empty());
    EXPECT_EQ(view->mainImageView().currentURLString(), url("/img/main.png"));
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    // Longer than the three seconds of a turn, so a timer started by mistake would have had time
    // to act.
    tick(4);
    EXPECT_FALSE(view->hasCarouselTimer());
}

TEST_F(NativeLayoutTest, TheCarouselTurnsEveryThreeSecondsOnlyWhileVisibleAndResumesWhereItWas) {
    auto view = placed();
    // Addresses under /slow/ stay unanswered until releaseSlowImages(), which keeps the carousel
    // waiting for as long as the test needs.
    bind(*view, model({"/slow/0.png", "/slow/1.png", "/slow/2.png"}));
    ASSERT_EQ(view->carouselImageURLs().size(), 3u);
    EXPECT_EQ(view->mainImageView().currentURLString(), url("/slow/0.png"));
    EXPECT_TRUE(view->isWaitingForInitialCarouselImage());
    tick(4);
    EXPECT_FALSE(view->hasCarouselTimer()) << "no timer before the first picture";
    EXPECT_EQ(view->carouselImageIndex(), 0u);

    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    EXPECT_TRUE(view->hasCarouselTimer());
    // The interval runs from the first picture's arrival: 2.9 seconds are too short for a turn,
    // and 0.2 more make 3.1.
    tick(2.9);
    EXPECT_EQ(view->carouselImageIndex(), 0u);
    tick(0.2);
    EXPECT_EQ(view->carouselImageIndex(), 1u);
    EXPECT_EQ(view->mainImageView().currentURLString(), url("/slow/1.png"));
    // The clock goes from 3.1 to 9.1 seconds and passes the turns at 6 and 9, so the index moves
    // from 1 to 2 and then to 0.
    tick(6);
    EXPECT_EQ(view->carouselImageIndex(), 0u) << "wraps after the last";

    view->setHostPageVisible(false);
    EXPECT_FALSE(view->hasCarouselTimer()) << "a hidden page stops it at once";
    tick(6);
    EXPECT_EQ(view->carouselImageIndex(), 0u);
    view->setHostPageVisible(true);
    // Showing the page starts a new interval, so 3.1 seconds give exactly one turn, from 0 to 1.
    tick(3.1);
    EXPECT_EQ(view->carouselImageIndex(), 1u) << "resumes from the same index";

    // The container fades, not the view, so the view learns of it only when the timer next fires.
    // That tick stops the timer instead of turning the picture.
    container_->setAlpha(0.01);
    tick(3.1);
    EXPECT_FALSE(view->hasCarouselTimer()) << "the next tick finds it invisible";
    EXPECT_EQ(view->carouselImageIndex(), 1u);
    container_->setAlpha(1);
    // Restoring the alpha is followed by a layout pass, in which the view looks at its visibility
    // again and restarts the timer.
    view->setNeedsLayout();
    window_->layoutIfNeeded();
    EXPECT_TRUE(view->hasCarouselTimer());

    // The test still holds the view, so it is leaving the window, not destruction, that stops the
    // timer.
    view->removeFromSuperview();
    EXPECT_FALSE(view->hasCarouselTimer()) << "out of its window at once";
    tick(6);
    EXPECT_EQ(view->carouselImageIndex(), 1u);
}

}  // namespace
}  // namespace qor
