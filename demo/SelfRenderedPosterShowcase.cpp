/*
 * Shows two ads in one phone-sized window: a native ad drawn with the host's own views, then a
 * poster drawn by the SDK. Both are loaded first in real time, after which a manual clock drives
 * the exposure measurements while pictures and opener requests are still waited for on the main
 * loop. One HostTimeline serves as delegate to both, so its click count runs on from the first ad
 * to the second. Each ad is exposed, photographed, tapped and taken down before the function
 * reports whether the checked steps succeeded.
 */
#include "demo/SelfRenderedPosterShowcase.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/core/QORSdk.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORPosterAdDelegate.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/native/QORSelfRenderedNativeAd.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Color;
using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kShowcasePhone{0, 0, 390, 844};

// What the host hears from both ads, each line with the virtual time since the ad went on screen.
class HostTimeline final : public QORNativeAdViewDelegate, public QORPosterAdDelegate {
public:
    explicit HostTimeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    // Called again as each ad's turn comes, so the printed offsets count from that ad and not from
    // the creation of the timeline. The flags and the click count are left as they are.
    void restart() { startedAt_ = clock_->uptimeSeconds(); }
    void note(const std::string& what) const {
        say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }
    // Answers an empty string when the click carries no point, so callers can append the result
    // unconditionally. A point of (180, 304) gives " at (180, 304)"; snprintf keeps the text
    // within the buffer.
    static std::string at(std::optional<Point> point) {
        if (!point) return "";
        char text[48];
        std::snprintf(text, sizeof text, " at (%.0f, %.0f)", point->x, point->y);
        return text;
    }

    void nativeAdViewDidRender(const QORAdDisplayModel&) override { note("delegate: rendered"); }
    void nativeAdViewDidExpose(const QORAdDisplayModel&) override {
        exposed = true;
        note("delegate: exposed");
    }
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<Point> point) override {
        ++clicks;
        note("delegate: clicked" + at(point));
    }
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { note("delegate: closed"); }
    void nativeAdView(const QORAdDisplayModel&, const QORError& error) override {
        note("delegate: action failed: " + error.debugDescription);
    }

    void posterAdDidRender(const QORAdDisplayModel&) override { note("poster delegate: rendered"); }
    void posterAdDidClick(const QORAdDisplayModel&, std::optional<Point> point) override {
        ++clicks;
        note("poster delegate: clicked" + at(point));
    }
    void posterAdDidClose(const QORAdDisplayModel&) override {
        closed = true;
        note("poster delegate: closed");
    }
    void posterAd(const QORAdDisplayModel&, const QORError& error) override {
        note("poster delegate: failed: " + error.debugDescription);
    }

    // The exposure flag is set by the native callback alone and the closed flag by the poster's
    // alone, while clicks counts both ads. A poster exposure therefore has to be read from its
    // tracker.
    bool exposed = false;
    bool closed = false;
    int clicks = 0;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

// Shortens a URL that begins with the service's base address to a placeholder plus the rest, so
// the printed line does not depend on where the service listens. Other URLs pass through
// unchanged.
std::string serviceRelative(const std::string& url, const EmbeddedAdService& service) {
    const std::string base = service.baseUrl();
    return url.starts_with(base) ? "<service>" + url.substr(base.size()) : url;
}

// The actions the system opener was asked for since `from`.
void printActions(const HostTimeline& timeline, std::size_t from) {
    // The list covers the whole process, so callers note its size before a tap and pass that as
    // the starting index. When nothing was added since, the loop prints nothing.
    const auto requests = URLOpenService::shared().requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const bool open = requests[i].kind == URLOpenService::RequestKind::open;
        timeline.note(std::string("action: ") + (open ? "opened " : "asked whether an app opens ") + requests[i].url);
    }
}

std::shared_ptr<Label> showcaseLabel(const Rect& frame, const std::string& text, double size, Color color) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(platform::ui::Font::system(size));
    label->setTextColor(color);
    return label;
}

// The host's own card for the ad: icon, title, advertiser, cover picture with the ad label on it, description and a
// call to action, laid out by hand as a feed cell would be.
struct HostBuiltCard {
    // Frames are relative to the parent view, so adding the card's top of 120 gives window
    // positions. The cover at y = 64 with height 201 spans 184 to 385 in the window, which the tap
    // in showSelfRenderedAndPosterAds relies on.
    std::shared_ptr<View> card = View::make(Rect{0, 120, 390, 330});
    std::shared_ptr<QORAdImageView> icon = std::make_shared<QORAdImageView>(Rect{16, 16, 40, 40});
    std::shared_ptr<Label> title;
    std::shared_ptr<Label> advertiser;
    std::shared_ptr<QORAdImageView> cover = std::make_shared<QORAdImageView>(Rect{16, 64, 358, 201});
    std::shared_ptr<Label> adLabel;
    std::shared_ptr<Label> description;
    std::shared_ptr<platform::ui::Button> callToAction =
        std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom, Rect{254, 294, 120, 28});

    explicit HostBuiltCard(const QORNativeAdData& data) {
        card->setBackgroundColor(Color::white());
        title = showcaseLabel(Rect{64, 16, 300, 20}, data.title, 16, Color::rgb(0.12, 0.14, 0.16));
        advertiser = showcaseLabel(Rect{64, 38, 300, 18}, data.advertiserName, 12, Color::rgb(0.4, 0.45, 0.5));
        // This frame is relative to the cover, which becomes the label's parent below: 318 + 32 =
        // 350 leaves 8 points to the cover's right edge of 358.
        adLabel = showcaseLabel(Rect{318, 8, 32, 18}, data.adLabel, 11, Color::white());
        adLabel->setBackgroundColor(Color::rgb(0, 0, 0, 0.55));
        adLabel->setTextAlignment(platform::ui::TextAlignment::center);
        // The label takes its own touches, so a tap on it lands on it and not on the picture beneath.
        adLabel->setUserInteractionEnabled(true);
        description = showcaseLabel(Rect{16, 272, 358, 18}, data.descriptionText, 12, Color::rgb(0.3, 0.35, 0.4));
        callToAction->setTitle(data.callToAction);
        callToAction->setTitleColor(Color::white());
        callToAction->setBackgroundColor(Color::rgb(0.09, 0.47, 1));
        callToAction->layer().setCornerRadius(14);
        cover->setContentMode(platform::ui::ContentMode::scaleAspectFill);
        // Aspect fill can draw beyond the frame when the picture has other proportions, so the
        // overflow is cut off at the cover's edges.
        cover->setClipsToBounds(true);
        cover->addSubview(adLabel);
        // The list type is spelled out because the elements are pointers to different view
        // classes, from which no common type would be deduced. The ad label is absent since it
        // already belongs to the cover.
        for (const std::shared_ptr<View>& view :
             std::initializer_list<std::shared_ptr<View>>{icon, title, advertiser, cover, description, callToAction}) {
            card->addSubview(view);
        }
    }
    // Names the role each host view plays for the ad. The label lies inside the clickable cover
    // but is handed over as the ad label and not as a clickable view, which the label tap in the
    // showcase puts to the test. The icon and description are in neither list.
    QORNativeAdViewBinding binding() const {
        return QORNativeAdViewBinding{.exposureView = card,
                                      .clickableViews = {cover, title, callToAction},
                                      .nonClickableViews = {},
                                      .adLabelView = adLabel,
                                      .advertiserInfoView = advertiser};
    }
};

// Turns a load with a completion callback into a call that returns its result, by running the main
// loop for up to 20 seconds. An empty optional means no answer came in time; a load that failed
// still returns its result, so callers must look inside it. Result has to be named by the caller,
// since it cannot be deduced from a lambda.
template <class Result>
std::optional<Result> showcaseAwait(const std::function<void(std::function<void(const Result&)>)>& load) {
    // Shared with the callback, so a late completion after the wait has ended does not write into
    // a finished stack frame.
    auto result = std::make_shared<std::optional<Result>>();
    load([result](const Result& value) { *result = value; });
    MainLoop::shared().runUntil([&] { return result->has_value(); }, 20);
    return *result;
}

}  // namespace

bool showSelfRenderedAndPosterAds(EmbeddedAdService& service, QORSdk& sdk) {
    // Set before the first tap, so an https link that a click leads to finds the opener ready to
    // answer that it opens.
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    const std::size_t hitsBefore = service.trackingHits().size();

    say("qor-demo: loading a native ad for app rendering (ms-native-self) and a poster (ms-poster-2)\n");
    // The two answers are scripted in the order of the loads below. Those loads cannot overtake
    // each other, because the first is awaited before the second begins.
    service.scriptNextAd(service.appNativeAnswerHere());
    service.scriptNextAd(service.posterAnswerHere());
    const QORNativeAdLoadRequest nativeRequest{.mediaSiteId = "ms-native-self",
                                               .tagId = "tag-ns",
                                               .width = 1080,
                                               .height = 607,
                                               .imageCount = 1,
                                               .dplink = 1,
                                               .renderMode = QORNativeAdRenderMode::appNative};
    const auto native = showcaseAwait<QORNativeAdLoadResult>(
        [&](auto completion) { sdk.loadNativeAd(nativeRequest, std::move(completion)); });
    const auto poster = showcaseAwait<QORPosterAdLoadResult>([&](auto completion) {
        sdk.loadPosterAd({.mediaSiteId = "ms-poster-2", .tagId = "tag-p2", .width = 720, .height = 1280, .dplink = 1},
                         std::move(completion));
    });
    if (!native || !poster) return false;
    const auto ad = native->makeSelfRenderedAd();
    // The temporary string lives until the end of the whole call, which is what keeps this c_str()
    // pointer valid while it is printed.
    say("  ms-native-self: %s, %s", std::string(toString(native->status)).c_str(),
        ad ? "an ad for the host to render" : "no ad for the host to render");
    if (ad) {
        say(", bid %s, advertiser \"%s\", label \"%s\"", ad->displayModel().bidId.c_str(),
            ad->nativeData().advertiserName.c_str(), ad->nativeData().adLabel.c_str());
    }
    say("\n  ms-poster-2: %s", std::string(toString(poster->status)).c_str());
    if (poster->posterData) {
        say(", bid %s, image %s", poster->posterData->bidId.c_str(),
            serviceRelative(poster->posterData->nativeData.mainImageURL, service).c_str());
    }
    say("\n");
    // Checked only after both statuses have been printed, so the output tells which of the two ads
    // was not filled.
    if (!ad || !poster->posterData) return false;

    // Seeded with the current readings, so time carries on from the loads without a jump. The
    // scope is declared before the window and the views, which are therefore destroyed while the
    // manual clock is still installed.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<HostTimeline>(clock);
    auto window = Window::make(kShowcasePhone);
    window->setBackgroundColor(Color::rgb(0.95, 0.95, 0.96));
    window->makeKeyAndVisible();
    say("qor-demo: showing them in a phone-sized window (%.0f x %.0f points) on a virtual clock\n",
        kShowcasePhone.width(), kShowcasePhone.height());
    // Gathers the outcome of the checked steps. The waits below stand to the left of the && with
    // this flag, so they still run after an earlier step has failed and the rest of the show is
    // still printed.
    bool allShown = true;

    {
        say("  self-rendered ad over a card the host built from its own views\n");
        HostBuiltCard host(ad->nativeData());
        // The card joins the window before its pictures are requested and before the ad is bound
        // to it, so registration finds the views in place and the pictures loaded.
        window->addSubview(host.card);
        host.icon->setImageURL(ad->nativeData().iconURL);
        host.cover->setImageURL(ad->nativeData().mainImageURL);
        // The host's pictures arrive in real time; the virtual clock waits for them.
        allShown =
            MainLoop::shared().runUntil([&] { return host.icon->image() && host.cover->image(); }, 10) && allShown;
        timeline->restart();
        // A refused registration ends the show at once, as neither the exposure nor the clicks
        // checked below could follow without it.
        const auto registered = ad->registerBinding(host.binding(), timeline, QORPosterAdView::initialExposureConfig);
        if (!registered) {
            timeline->note("registration refused: " + std::string(toString(registered.error())));
            return false;
        }
        // From here the virtual clock has to move, because exposure depends on time spent on
        // screen; the condition is the flag set by the delegate's callback.
        allShown = advanceUntil(
                       *clock, [&] { return timeline->exposed; }, 3) &&
                   allShown;
        writeSnapshot(*window, "self-rendered.png");

        // Taken before both taps, so a request caused by the tap on the ad label would show up in
        // the printed actions too.
        const std::size_t opened = URLOpenService::shared().requests().size();
        platform::ui::EventInjector(*window).tap(*host.adLabel);
        MainLoop::shared().drain();
        // The main loop has been drained, so a click that the label tap had posted there would
        // already be counted. The label has to leave the count at zero for the later check of
        // exactly one click to hold.
        const bool labelIgnored = timeline->clicks == 0;
        timeline->note(labelIgnored ? "a tap on the ad label: not the ad" : "a tap on the ad label: clicked");
        allShown = allShown && labelIgnored;
        // The y adds the card's top, the cover's top and 120 points into the cover, giving 304.
        // That is inside the cover but well below the ad label, which ends at 120 + 64 + 8 + 18 =
        // 210.
        platform::ui::EventInjector(*window).tap(Point{180, 120 + 64 + 120});
        // Waits for the opener rather than for the delegate, since the actions printed next come
        // from the opener's list.
        MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > opened; }, 3);
        printActions(*timeline, opened);
        allShown = allShown && timeline->clicks == 1;
        // The ad is destroyed while the card is still in the window, and the cover's recognizers
        // are looked at afterwards, to show whether the binding was undone on views the host
        // keeps. The answer goes into the timeline and does not affect the result.
        ad->destroy();
        timeline->note(host.cover->gestureRecognizers().empty() ? "ad destroyed, the host's views are its own again"
                                                                : "ad destroyed, a recognizer stayed behind");
        host.card->removeFromSuperview();
    }

    {
        say("  poster in a host view, through the SDK's poster show path\n");
        timeline->restart();
        // 360 x 640 has the same 9 to 16 shape as the requested 720 x 1280 poster, and x = 15
        // centres it in the 390-point window.
        const auto hostView = View::make(Rect{15, 80, 360, 640});
        window->addSubview(hostView);
        auto view = sdk.showPosterAd(*poster->posterData, *hostView, timeline, QORPosterAdView::initialExposureConfig);
        if (!view) return false;
        window->layoutIfNeeded();
        // The picture arrives in real time, so this wait runs on the main loop; the virtual clock
        // is moved only once the media is ready to count towards exposure.
        allShown = MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 10) && allShown;
        timeline->note("picture on screen");
        // Asks the view's own tracker, because the timeline's exposed flag was already set by the
        // native ad and would end the wait immediately.
        allShown = advanceUntil(
                       *clock, [&] { return view->exposureTracker()->didTriggerExposure(); }, 3) &&
                   allShown;
        timeline->note("exposure measured and reported");
        writeSnapshot(*window, "poster.png");

        // Counted afresh, as the opener's list still holds the requests of the first ad.
        const std::size_t opened = URLOpenService::shared().requests().size();
        // The middle of the host view, whose frame runs from 15 to 375 across and from 80 to 720
        // down.
        platform::ui::EventInjector(*window).tap(Point{195, 400});
        MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > opened; }, 3);
        printActions(*timeline, opened);
        // The close button is tapped after the ad itself, because closing takes the poster out of
        // the host view and leaves nothing to click.
        platform::ui::EventInjector(*window).tap(view->closeButton());
        MainLoop::shared().drain();
        timeline->note(view->superview() == nullptr ? "poster view removed from the host view"
                                                    : "poster view still shown");
        // Two clicks in total means one for each ad, so a tap on the close button that also
        // counted as a click would make three and fail the show.
        allShown = allShown && timeline->closed && view->superview() == nullptr && timeline->clicks == 2;
        hostView->removeFromSuperview();
    }

    printTrackingHits(service, hitsBefore, "these ads", {.atLeast = 5, .graceSeconds = 0});
    say("  snapshots: self-rendered.png, poster.png\n");
    return allShown;
}

}  // namespace qordemo
