/*
 * Exercises the self-rendered native ad in two stages. A table of altered host cards first goes
 * through the static binding check, with no ad and no window. The remaining tests put one card in
 * a window, register it, and drive the ad with injected taps and steps of time. Results are read
 * from text lines the recording reporter and delegate collect, compared as whole lists, so an
 * extra or repeated report fails a test just as a lost one does. Registration comes first in
 * nearly every test, because the tracker and recognizers do not exist before it.
 */
#include "qor/formats/native/QORSelfRenderedNativeAd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/reporting/QOROpenMeasurement.h"
#include "testing/AdViewFixture.h"
#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Button;
using platform::ui::EventInjector;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::View;
using Error = QORNativeAdRegistrationError;
using Lines = std::vector<std::string>;

// The action is set after mapping, which gives taps a landing page to open. The ad label is not
// set here, so the data carries the one the mapper supplies; the card's label text has to contain
// it for the plain card to pass the binding check.
QORAdDisplayModel selfRenderedModel() {
    Bid bid{.id = "b1", .title = "Fresh coffee", .advertiser = "Example Studio"};
    bid.images = std::vector<std::string>{"https://i.example/a.png"};
    QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
    m.action = QORActionModel{"https://l.example/landing", "", std::nullopt};
    return m;
}

// The host's own card: a picture with the ad label on it, the title, the advertiser, a call to action and a
// "dislike" button that must never open the ad.
struct HostCard {
    // The card sits 100 points down in its parent, so a card point (100, 150) is (100, 250) in the
    // window. The other frames are relative to the card, and the label's to the picture, which
    // starts at the card's origin, so its numbers can be read as card coordinates too.
    std::shared_ptr<View> card = View::make(Rect{0, 100, 375, 300});
    std::shared_ptr<View> picture = View::make(Rect{0, 0, 375, 200});
    std::shared_ptr<Label> adLabel = std::make_shared<Label>(Rect{8, 8, 40, 20});
    std::shared_ptr<Label> title = std::make_shared<Label>(Rect{8, 210, 250, 20});
    std::shared_ptr<Label> advertiser = std::make_shared<Label>(Rect{8, 240, 200, 20});
    std::shared_ptr<Button> cta = std::make_shared<Button>(platform::ui::ButtonType::custom, Rect{275, 250, 90, 40});
    // This frame covers x 335 to 367 and y 8 to 40, inside the picture's 375 by 200 area. A tap
    // here therefore tests that a non-clickable view wins over the clickable picture it lies on.
    std::shared_ptr<Button> dislike = std::make_shared<Button>(platform::ui::ButtonType::custom, Rect{335, 8, 32, 32});

    HostCard() {
        adLabel->setText("广告");
        // The host lets its label take touches, so they land on it rather than on the picture beneath.
        adLabel->setUserInteractionEnabled(true);
        title->setText("Fresh coffee");
        advertiser->setText("Example Studio");
        cta->setTitle("Open");
        dislike->setTitle("x");
        picture->addSubview(adLabel);
        // The order matters: the picture goes in first, so the dislike button added later lies
        // above it and receives the touches where they overlap. The casts give the list one
        // element type.
        for (const std::shared_ptr<View>& view :
             {picture, std::static_pointer_cast<View>(title), std::static_pointer_cast<View>(advertiser),
              std::static_pointer_cast<View>(cta), std::static_pointer_cast<View>(dislike)}) {
            card->addSubview(view);
        }
    }
    // Builds a new binding on each call over the same shared views. Two calls on one card
    // therefore compare equal, which later tests use to tell whether the ad still stores the
    // binding it was given.
    QORNativeAdViewBinding binding() const {
        return QORNativeAdViewBinding{.exposureView = card,
                                      .clickableViews = {picture, cta, title},
                                      .nonClickableViews = {dislike},
                                      .adLabelView = adLabel,
                                      .advertiserInfoView = advertiser};
    }
};

// Binding check ---------------------------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    // Receives the card, its binding and the ad data, and spoils one or more of them. The binding
    // shares the card's views, so hiding or retitling a view through the card is seen by the
    // check, while swapping a view for another has to be done in the binding.
    std::function<void(HostCard&, QORNativeAdViewBinding&, QORNativeAdData&)> change;
    // The error of the first rule that fails, or no value when the binding has to pass.
    std::optional<Error> expected;
};

// Several cases break two rules at once, because a case with a single fault could not show which
// rule is checked first. Keep those pairs when adding a rule, and add one that fixes the new
// rule's place in the order.
TEST(SelfRenderedBindingCheck, FirstFailingRuleDecidesInOrder) {
    // This label counts as outside because it has no parent view. Its frame plays no part,
    // although it would fit within the card.
    const auto outside = [] { return std::make_shared<Label>(Rect{0, 0, 10, 10}); };
    const std::vector<CheckCase> cases{
        {"valid", [](auto&, auto&, auto&) {}, std::nullopt},
        {"advertiser of blanks before missing clickables",
         [](auto&, auto& b, auto& d) {
             // The name is trimmed before it is judged, so blanks, newlines and tabs count as no
             // advertiser. The clickable views are emptied too, to show that the advertiser rule
             // comes first.
             d.advertiserName = " \n\t";
             b.clickableViews.clear();
         },
         Error::advertiserMissing},
        {"no clickable view, label outside too",
         [&](auto&, auto& b, auto&) {
             b.clickableViews.clear();
             b.adLabelView = outside();
         },
         Error::clickableViewMissing},
        {"label outside and hidden: containment first",
         [&](auto&, auto& b, auto&) {
             // The replacement label breaks both containment and visibility. Getting the
             // containment error shows that the views' places are checked before their visibility.
             b.adLabelView = outside();
             b.adLabelView->setHidden(true);
         },
         Error::viewOutsideExposureContainer},
        {"non-clickable view outside", [&](auto&, auto& b, auto&) { b.nonClickableViews.push_back(outside()); },
         Error::viewOutsideExposureContainer},
        {"missing advertiser view", [](auto&, auto& b, auto&) { b.advertiserInfoView = nullptr; },
         Error::viewOutsideExposureContainer},
        {"no exposure view", [](auto&, auto& b, auto&) { b.exposureView = nullptr; },
         Error::viewOutsideExposureContainer},
        {"exposure view itself is clickable", [](auto& h, auto& b, auto&) { b.clickableViews = {h.card}; },
         std::nullopt},
        {"label hidden", [](auto& h, auto&, auto&) { h.adLabel->setHidden(true); }, Error::disclosureViewInvalid},
        {"label alpha 0.01", [](auto& h, auto&, auto&) { h.adLabel->setAlpha(0.01); }, Error::disclosureViewInvalid},
        {"label alpha 0.011", [](auto& h, auto&, auto&) { h.adLabel->setAlpha(0.011); }, std::nullopt},
        {"advertiser nearly transparent", [](auto& h, auto&, auto&) { h.advertiser->setAlpha(0.005); },
         Error::disclosureViewInvalid},
        {"label shows another text", [](auto& h, auto&, auto&) { h.adLabel->setText("AD"); },
         Error::disclosureViewInvalid},
        {"label text around the ad label", [](auto& h, auto&, auto&) { h.adLabel->setText(" 推荐·广告 "); },
         std::nullopt},
        {"advertiser name is case-sensitive", [](auto& h, auto&, auto&) { h.advertiser->setText("example studio"); },
         Error::disclosureViewInvalid},
        {"advertiser name padded in the data",
         [](auto& h, auto&, auto& d) {
             // Both sides are loosened here: the data's name is trimmed to "Example Studio", and
             // the view may show more text around it, so "by Example Studio" passes. The case
             // above shows that letter case still has to match.
             d.advertiserName = "  Example Studio \n";
             h.advertiser->setText("by Example Studio");
         },
         std::nullopt},
        {"empty ad label in the data", [](auto&, auto&, auto& d) { d.adLabel = ""; }, Error::disclosureViewInvalid},
        {"advertiser as a button: its normal title",
         [](auto& h, auto& b, auto&) {
             auto button = std::make_shared<Button>(platform::ui::ButtonType::custom, Rect{0, 270, 100, 20});
             button->setTitle("Example Studio");
             h.card->addSubview(button);
             b.advertiserInfoView = button;
         },
         std::nullopt},
        {"advertiser as a button titled only when highlighted",
         [](auto& h, auto& b, auto&) {
             auto button = std::make_shared<Button>(platform::ui::ButtonType::custom, Rect{0, 270, 100, 20});
             // The name is set for the highlighted state alone. The check reads the normal title,
             // which this button does not have, so the advertiser counts as not shown.
             button->setTitle("Example Studio", platform::ui::ControlState::highlighted);
             h.card->addSubview(button);
             b.advertiserInfoView = button;
         },
         Error::disclosureViewInvalid},
        {"label as a plain view: its accessibility label",
         [](auto& h, auto& b, auto&) {
             auto plain = View::make(Rect{0, 0, 20, 20});
             // A plain view has no text of its own, so its accessibility label stands for it, and
             // the blanks around it do no harm. The next case drops that label and fails.
             plain->setAccessibilityLabel(" 广告 ");
             h.picture->addSubview(plain);
             b.adLabelView = plain;
         },
         std::nullopt},
        {"label as a plain view without accessibility label",
         [](auto& h, auto& b, auto&) {
             auto plain = View::make(Rect{0, 0, 20, 20});
             h.picture->addSubview(plain);
             b.adLabelView = plain;
         },
         Error::disclosureViewInvalid},
    };
    // Card, binding and data are made anew for each case, since the changes alter the views
    // themselves and would otherwise carry over into the next case.
    for (const auto& c : cases) {
        HostCard host;
        QORNativeAdViewBinding binding = host.binding();
        QORNativeAdData data = selfRenderedModel().nativeData;
        c.change(host, binding, data);
        EXPECT_EQ(QORSelfRenderedNativeAd::validateBinding(binding, data), c.expected) << c.name;
    }
}

// The ad over a host card in a window ---------------------------------------------------------------------------

class SelfRenderedAdTest : public testkit::AdViewFixture {
protected:
    SelfRenderedAdTest() { window_->addSubview(host_.card); }

    std::shared_ptr<QORSelfRenderedNativeAd> makeAd(QORAdDisplayModel m = selfRenderedModel()) {
        return QORSelfRenderedNativeAd::make(std::move(m), reporter_);
    }
    // The short form registers the fixture's own card and delegate. Tests that need another card,
    // a broken binding or a second delegate use the longer overload.
    QORSelfRenderedNativeAd::RegistrationResult registerAd(QORSelfRenderedNativeAd& ad, bool autoStart = true) {
        return registerAd(ad, host_.binding(), delegate_, autoStart);
    }
    QORSelfRenderedNativeAd::RegistrationResult registerAd(
        QORSelfRenderedNativeAd& ad, const QORNativeAdViewBinding& binding,
        const std::shared_ptr<testkit::RecordingNativeAdViewDelegate>& delegate, bool autoStart = true) {
        // The tests' time steps are chosen around the 0.5 minimum, checked every 0.1. A tick of
        // 0.3 stays short of an exposure, 0.3 and 0.4 together pass it, and a tick of 1 or 2
        // leaves ample room.
        QORExposureConfig config{.visibleRatioThreshold = 0.5,
                                 .minimumVisibleDuration = 0.5,
                                 .checkInterval = 0.1,
                                 .minimumAlpha = 0.01,
                                 .autoStart = autoStart};
        return ad.registerBinding(binding, delegate, config);
    }
    // A tap at a point of the card (window coordinates are the card's moved down by 100).
    void tapCard(double x, double y) {
        // The tap is injected first and the main loop drained afterwards, so work the tap queued
        // there has run before the caller looks at the results.
        EventInjector(*window_).tap({x, y + 100});
        MainLoop::shared().drain();
    }
    // Links the system opener opened (not only asked about).
    static std::size_t openedLinks() {
        std::size_t opened = 0;
        for (const auto& request : platform::URLOpenService::shared().requests()) {
            opened += request.kind == platform::URLOpenService::RequestKind::open ? 1 : 0;
        }
        return opened;
    }

    HostCard host_;
};

TEST_F(SelfRenderedAdTest, RegistrationRendersOnceAndPutsOneRecognizerOnEachClickableView) {
    auto ad = makeAd();
    QORNativeAdViewBinding binding = host_.binding();
    // Listed twice, listed as non-clickable too, and the label itself: one recognizer in all, on the picture.
    binding.clickableViews = {host_.picture, host_.picture, host_.dislike, host_.adLabel, host_.cta};
    // Registration has to switch interaction back on for a clickable view, as a view that takes no
    // touches could not turn a tap into a click.
    host_.cta->setUserInteractionEnabled(false);
    ASSERT_TRUE(registerAd(*ad, binding, delegate_));
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
    // Five entries shrink to two: the second picture is a repeat, the dislike button is also
    // listed as non-clickable, and the label is a disclosure view. The picture and the call to
    // action remain, in the order they were listed.
    ASSERT_EQ(ad->registeredGestures().size(), 2u);
    EXPECT_EQ(ad->registeredGestures()[0]->view(), host_.picture.get());
    EXPECT_EQ(ad->registeredGestures()[1]->view(), host_.cta.get());
    EXPECT_TRUE(host_.cta->isUserInteractionEnabled());
    EXPECT_FALSE(ad->registeredGestures()[0]->cancelsTouchesInView());
    EXPECT_TRUE(host_.dislike->gestureRecognizers().empty());
    EXPECT_TRUE(host_.adLabel->gestureRecognizers().empty());
    EXPECT_EQ(ad->eventCoordinator()->session()->model.bidId, "b1");

    auto second = std::make_shared<testkit::RecordingNativeAdViewDelegate>();
    ASSERT_TRUE(registerAd(*ad, host_.binding(), second));
    EXPECT_TRUE(second->lines.empty()) << "rendered once per ad";
    EXPECT_EQ(host_.picture->gestureRecognizers().size(), 1u) << "the first registration's recognizers are gone";
    EXPECT_EQ(ad->registeredGestures().size(), 3u);
    // No time has been stepped since the first registration, so no exposure is due and the click
    // is the new delegate's first line. The old delegate's list has to stay as it was.
    tapCard(100, 150);
    EXPECT_EQ(second->lines, Lines{"click b1 (100, 150)"}) << "the new delegate hears the clicks";
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
}

// Follows one registration through taps on excluded views, on a clickable one, and on a clickable
// one while the label is hidden. Hiding the label blocks taps without ending the registration, so
// showing it again is enough to make them work.
TEST_F(SelfRenderedAdTest, TapsOpenTheAdOnlyOnClickableViewsWhileTheDisclosureIsShown) {
    auto ad = makeAd();
    ASSERT_TRUE(registerAd(*ad));
    tick(1);

    tapCard(8 + 10, 8 + 10);    // the ad label, on the picture
    tapCard(335 + 16, 8 + 16);  // the dislike button
    EXPECT_EQ(openedLinks(), 0u);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});

    tapCard(100, 150);  // the picture
    ASSERT_EQ(openedLinks(), 1u);
    EXPECT_EQ(platform::URLOpenService::shared().requests().back().url, "https://l.example/landing");
    EXPECT_EQ(reporter_->lines,
              (Lines{"exposure b1 native", "click b1 native (100, 150)", "deeplink b1 native failure"}));

    host_.adLabel->setHidden(true);
    tick(1);            // past the click throttle
    tapCard(300, 270);  // the call to action
    EXPECT_EQ(openedLinks(), 1u) << "no taps while the label is hidden";
    host_.adLabel->setHidden(false);
    // No time passes between the refused tap and this one. It still opens the ad, so a tap refused
    // for the disclosure must not start the click throttle.
    tapCard(300, 270);
    EXPECT_EQ(openedLinks(), 2u);
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "expose b1", "click b1 (100, 150)", "click b1 (300, 270)"}));
}

TEST_F(SelfRenderedAdTest, ExposureWithTheLabelHiddenIsMeasuredAgainFromZero) {
    auto ad = makeAd();
    ASSERT_TRUE(registerAd(*ad));
    host_.adLabel->setAlpha(0);
    // Two seconds is four times the required 0.5, so the silence is due to the label at alpha 0
    // and not to a lack of time. The tracker has to keep running, or showing the label again would
    // not lead to an exposure.
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(ad->exposureTracker()->isRunning());

    host_.adLabel->setAlpha(1);
    tick(0.3);
    EXPECT_TRUE(reporter_->lines.empty()) << "the time before the label showed does not count";
    // Time since the label came back is now 0.3 + 0.4 = 0.7, past the 0.5 minimum. The further two
    // seconds show that the exposure is not reported again.
    tick(0.4);
    tick(2);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "expose b1"}));
}

// Sets the two kinds of failure side by side. A binding that fails the check is turned away before
// anything changes, while a refusal by Open Measurement comes when the earlier registration is
// already down, so the host is left with none and has to register again.
TEST_F(SelfRenderedAdTest, AFailedCheckKeepsTheRegistrationAndAnOpenMeasurementRefusalRemovesIt) {
    auto adapter = std::make_shared<testkit::ScriptedOpenMeasurementAdapter>();
    ASSERT_TRUE(QOROpenMeasurement::install(adapter));
    QORAdDisplayModel m = selfRenderedModel();
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    m.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    auto ad = makeAd(m);
    ASSERT_TRUE(registerAd(*ad));
    const auto tracker = ad->exposureTracker();

    QORNativeAdViewBinding broken = host_.binding();
    broken.clickableViews.clear();
    EXPECT_EQ(registerAd(*ad, broken, delegate_).error(), Error::clickableViewMissing);
    // The very same tracker object shows that the old registration was kept, not taken down and
    // rebuilt, so the visible time it has gathered is not lost.
    EXPECT_EQ(ad->exposureTracker(), tracker);
    EXPECT_EQ(ad->binding(), host_.binding());
    tick(1);
    tapCard(100, 150);
    EXPECT_EQ(reporter_->lines,
              (Lines{"exposure b1 native", "click b1 native (100, 150)", "deeplink b1 native failure"}));

    adapter->startFails = true;
    EXPECT_EQ(registerAd(*ad).error(), Error::openMeasurementUnavailable);
    QOROpenMeasurement::uninstall(adapter);
    EXPECT_TRUE(ad->registeredGestures().empty());
    EXPECT_TRUE(host_.picture->gestureRecognizers().empty());
    EXPECT_EQ(ad->exposureTracker(), nullptr);
    EXPECT_FALSE(tracker->isRunning());
    // A stored binding is therefore no proof that the ad is registered: after this refusal the
    // recognizers and the tracker are gone while the binding remains. The coordinator stays as
    // well, as it belongs to the ad's display session and not to one registration.
    EXPECT_EQ(ad->binding(), host_.binding()) << "the refused binding stays stored";
    EXPECT_NE(ad->eventCoordinator(), nullptr);
    tick(1);
    tapCard(100, 150);
    // The three lines are the exposure, click and deeplink lines from before the refusal. The last
    // tap must add none.
    EXPECT_EQ(reporter_->lines.size(), 3u);
}

TEST_F(SelfRenderedAdTest, ReRegisteringAfterReuseIsTheSameDisplaySession) {
    auto ad = makeAd();
    ASSERT_TRUE(registerAd(*ad));
    tick(1);
    ad->unregisterForReuse();
    EXPECT_TRUE(host_.picture->gestureRecognizers().empty());
    // Unlike a refusal by Open Measurement, unregistering for reuse also clears the stored
    // binding.
    EXPECT_EQ(ad->binding(), std::nullopt);
    tapCard(100, 150);
    EXPECT_EQ(openedLinks(), 0u);

    HostCard other;
    window_->addSubview(other.card);
    ASSERT_TRUE(registerAd(*ad, other.binding(), delegate_));
    // Long enough for the new card to earn an exposure of its own. None may be reported, because
    // the first card already used up the session's single exposure and render notice.
    tick(2);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"}) << "exposed once per display session";
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "expose b1"}));
}

TEST_F(SelfRenderedAdTest, PauseAndResumeFollowTheHostPage) {
    auto ad = makeAd();
    ad->resume();
    EXPECT_EQ(ad->exposureTracker(), nullptr) << "nothing to resume before a registration";

    ASSERT_TRUE(registerAd(*ad, /*autoStart=*/false));
    EXPECT_FALSE(ad->exposureTracker()->isRunning());
    tick(1);
    EXPECT_TRUE(reporter_->lines.empty());
    ad->resume();
    EXPECT_TRUE(ad->exposureTracker()->isRunning()) << "resume starts measuring without auto-start";
    tick(0.3);
    // Pausing drops the 0.3 seconds gathered so far. Had they been kept, the 0.3 after the next
    // resume would make 0.6 and report an exposure too early; counted from zero, it takes the last
    // 0.5 to pass the minimum.
    ad->pause();
    EXPECT_TRUE(ad->exposureTracker()->isPaused());
    EXPECT_EQ(ad->exposureTracker()->accumulatedVisibleDuration(), 0);
    EXPECT_FALSE(ad->lifecycleMonitor()->isActive());
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    ad->resume();
    tick(0.3);
    EXPECT_TRUE(reporter_->lines.empty()) << "measured again from zero";
    tick(0.5);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(SelfRenderedAdTest, VideoNoticesNeedAVideoAsset) {
    auto plain = makeAd();
    ASSERT_TRUE(registerAd(*plain));
    EXPECT_FALSE(plain->notifyVideoStarted());
    EXPECT_TRUE(reporter_->lines.empty());

    QORAdDisplayModel m = selfRenderedModel();
    m.bidId = "v1";
    // The id is held both in the model and in its raw bid, so both are changed to keep them in
    // agreement.
    m.rawBid.mutate().id = "v1";
    m.videoAsset = QORVideoAssetModel{.url = "https://v.example/1.mp4", .duration = 15};
    auto video = makeAd(m);
    // The asset alone is not enough: video notices travel through the event bridge, which is made
    // at the first registration, so this returns false and reports nothing.
    EXPECT_FALSE(video->notifyVideoStarted()) << "no bridge before a registration";
    ASSERT_TRUE(registerAd(*video));
    EXPECT_TRUE(video->notifyVideoStarted());
    EXPECT_TRUE(video->notifyVideoCompleted());
    EXPECT_TRUE(video->notifyVideoCompleted()) << "not deduplicated";
    EXPECT_EQ(reporter_->lines, (Lines{"video v1 native start", "video v1 native end", "video v1 native end"}));
    video->destroy();
    EXPECT_FALSE(video->notifyVideoStarted());
}

TEST_F(SelfRenderedAdTest, DestroyEndsEverything) {
    auto ad = makeAd();
    ASSERT_TRUE(registerAd(*ad));
    // Held here so that it can still be examined after the ad lets go of it. The checks below want
    // it off its view and without a delegate.
    const auto recognizer = ad->registeredGestures().front();
    ad->destroy();
    EXPECT_TRUE(ad->isDestroyed());
    EXPECT_EQ(ad->eventBridge(), nullptr);
    EXPECT_EQ(ad->eventCoordinator(), nullptr);
    EXPECT_EQ(recognizer->view(), nullptr);
    EXPECT_EQ(recognizer->delegate(), nullptr);
    // The card's binding is valid, so being destroyed is the one reason left to refuse it. The
    // calls that follow, a second destroy among them, must have no effect.
    EXPECT_EQ(registerAd(*ad).error(), Error::destroyed);
    EXPECT_EQ(ad->binding(), std::nullopt);
    ad->resume();
    ad->destroy();
    tick(2);
    tapCard(100, 150);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
}

// A host that ends the ad from inside its click callback.
class DestroyingDelegate final : public testkit::RecordingNativeAdViewDelegate {
public:
    // The sole owner of the ad once the test's own pointer goes out of scope. The ad holds its
    // delegate weakly, so the two do not keep each other alive.
    std::shared_ptr<QORSelfRenderedNativeAd> ad;
    void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override {
        // The click is recorded first, while the ad is certain to exist. The reset below may drop
        // its last reference while the ad's own tap handling is still under way, so that handling
        // has to keep itself alive until it returns.
        RecordingNativeAdViewDelegate::nativeAdViewDidClick(model, point);
        ad->destroy();
        ad.reset();
    }
};

TEST_F(SelfRenderedAdTest, TheHostMayReleaseTheAdFromItsClickCallback) {
    auto delegate = std::make_shared<DestroyingDelegate>();
    std::weak_ptr<QORSelfRenderedNativeAd> weak;
    {
        auto ad = makeAd();
        weak = ad;
        ASSERT_TRUE(registerAd(*ad, host_.binding(), delegate));
        delegate->ad = ad;
    }
    tick(1);
    tapCard(100, 150);
    // Once the tap has been handled, nothing may still hold the ad, neither the recognizers nor
    // work queued on the main loop.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(host_.picture->gestureRecognizers().empty());
    EXPECT_EQ(delegate->lines, (Lines{"render b1", "expose b1", "click b1 (100, 150)"}));
}

// Released while registered, without destroy(): the recognizers leave the host's views, and one the host kept
// names nothing. Run under AddressSanitizer, a dangling delegate or target would show here.
TEST_F(SelfRenderedAdTest, ReleasingARegisteredAdTakesItsRecognizersOff) {
    std::shared_ptr<platform::ui::GestureRecognizer> kept;
    {
        auto ad = makeAd();
        ASSERT_TRUE(registerAd(*ad));
        kept = host_.picture->gestureRecognizers().front();
        // Shows that the delegate was set to begin with; otherwise finding it null after the
        // release would prove nothing.
        ASSERT_NE(kept->delegate(), nullptr);
    }
    EXPECT_TRUE(host_.picture->gestureRecognizers().empty());
    EXPECT_TRUE(host_.cta->gestureRecognizers().empty());
    EXPECT_EQ(kept->delegate(), nullptr);
    // The host puts the recognizer back on its own: taps reach no ad.
    host_.picture->addGestureRecognizer(kept);
    tick(2);
    tapCard(100, 150);
    EXPECT_EQ(openedLinks(), 0u);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
}

TEST_F(SelfRenderedAdTest, ReleasedOffTheMainThreadItsRecognizersLeaveOnTheMainThread) {
    auto ad = makeAd();
    ASSERT_TRUE(registerAd(*ad));
    // Moving the pointer into the thread makes its reset the last release, so the destructor runs
    // off the main thread. Joining makes sure that has happened before the tap.
    std::thread([owned = std::move(ad)]() mutable { owned.reset(); }).join();
    // The tap goes in before the loop is drained, so it may still meet a recognizer waiting to be
    // removed. With the ad gone, such a recognizer has to refuse the touch. The removal itself is
    // work for the main loop.
    tapCard(100, 150);
    EXPECT_EQ(openedLinks(), 0u) << "a recognizer still in place reaches no ad";
    MainLoop::shared().drain();
    EXPECT_TRUE(host_.picture->gestureRecognizers().empty());
}

TEST_F(SelfRenderedAdTest, TheTouchFilterRefusesWithoutARegistration) {
    auto ad = makeAd();
    // This recognizer is attached to no view and was not installed by the ad, yet it is accepted
    // below. The answer depends on the touched view and the registration, not on which recognizer
    // asks.
    platform::ui::TapGestureRecognizer recognizer;
    const platform::ui::Touch onPicture(window_.get(), host_.picture, {100, 250}, 0, 1);
    EXPECT_FALSE(ad->gestureRecognizerShouldReceive(recognizer, onPicture));
    ASSERT_TRUE(registerAd(*ad));
    EXPECT_TRUE(ad->gestureRecognizerShouldReceive(recognizer, onPicture));
    const platform::ui::Touch nowhere(window_.get(), nullptr, {100, 250}, 0, 1);
    EXPECT_FALSE(ad->gestureRecognizerShouldReceive(recognizer, nowhere));
    // The advertiser view is not among the binding's non-clickable views; it is refused because it
    // is a disclosure view. The window point (20, 350) is (20, 250) on the card, inside its frame.
    const platform::ui::Touch onAdvertiser(window_.get(), host_.advertiser, {20, 350}, 0, 1);
    EXPECT_FALSE(ad->gestureRecognizerShouldReceive(recognizer, onAdvertiser));
    ad->destroy();
    EXPECT_FALSE(ad->gestureRecognizerShouldReceive(recognizer, onPicture));
}

}  // namespace
}  // namespace qor
