/*
 * Takes variants of one loaded ad, and of a second ad loaded here, through four display cases,
 * each in a fresh window. A case builds a variant with its own ids and loopback pictures, shows
 * it, waits for the medium in real time and for the exposure in virtual time, takes a snapshot and
 * folds the outcome into one flag. NativeTimeline is the delegate throughout, and the waits and
 * checks read its counters, so restart() has to come before each case's first show. A failed check
 * lets the later cases run; a missing second ad ends the showcase.
 */
#include "demo/NativeShowcase.h"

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
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORNativeAdSwiftUIView.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/ViewRepresentable.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORStyledImageContentView.h"
#include "testing/EmbeddedAdService.h"
#include "testing/SdkTestHost.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Rect;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kNativePhone{0, 0, 390, 844};
// The host's slot for the ad: below a 100-point header, the rest of the screen.
constexpr Rect kNativeSlot{0, 100, 390, 700};

// What the host's delegate hears, each line with the virtual time since the ad was put on screen.
class NativeTimeline final : public QORNativeAdViewDelegate {
public:
    // The clock must not be null, since restart() reads it straight away.
    explicit NativeTimeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    // The counters go back to zero with the start time because the waits compare against them: an
    // exposure left from the last case would pass for one of the next ad.
    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        exposures = clicks = closes = renders = failures = 0;
    }
    void note(const std::string& what) const {
        say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void nativeAdViewDidRender(const QORAdDisplayModel& model) override {
        ++renders;
        note("rendered " + model.bidId);
    }
    void nativeAdViewDidExpose(const QORAdDisplayModel& model) override {
        ++exposures;
        note("exposure of " + model.bidId + " measured and reported");
    }
    // The point is optional. When there is one it is printed in whole points, so (194.6, 610.2)
    // appears as (195, 610). A very long bid id cuts the line at 95 characters instead of
    // overrunning the buffer.
    void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override {
        ++clicks;
        char text[96];
        if (point) {
            std::snprintf(text, sizeof text, "click on %s reported at (%.0f, %.0f)", model.bidId.c_str(), point->x,
                          point->y);
        } else {
            std::snprintf(text, sizeof text, "click on %s reported", model.bidId.c_str());
        }
        note(text);
    }
    void nativeAdViewDidClose(const QORAdDisplayModel& model) override {
        ++closes;
        note("close of " + model.bidId + " reported");
    }
    // This is the failure callback, told apart from the others by its error parameter.
    void nativeAdView(const QORAdDisplayModel& model, const QORError& error) override {
        ++failures;
        note(model.bidId + " failed: " + error.debugDescription);
    }

    // The counters run from the last restart(), not over the whole showcase.
    int exposures = 0;
    int clicks = 0;
    int closes = 0;
    int renders = 0;
    int failures = 0;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

// Keeps a picture's path and changes its host: the leading slash is dropped, so a path of
// "/v2/a.jpg" becomes pictureUrl("v2/a.jpg"). Text that does not parse, or has no path beyond "/",
// comes back unchanged.
std::string nativeMoved(const EmbeddedAdService& service, const std::string& urlText) {
    const auto url = platform::URL::parse(urlText);
    if (!url || url->path().size() < 2) return urlText;
    return service.pictureUrl(url->path().substr(1));
}

// Edits the URLs in place, replacing the first match in each one. A URL without the text stays as
// it is, and an absent list stays absent.
void nativeRetag(std::optional<std::vector<std::string>>& urls, const std::string& from, const std::string& to) {
    if (!urls) return;
    for (auto& url : *urls) {
        if (const auto at = url.find(from); at != std::string::npos) url.replace(at, from.size(), to);
    }
}

// The loaded ad under another bid id, with its pictures and its advertiser's icon on the loopback service, its
// tracking URLs naming the new id, and the given display style.
QORAdDisplayModel nativeVariant(const QORAdDisplayModel& loaded, const EmbeddedAdService& service,
                                const std::string& id, QORSDKDisplayStyle style) {
    // Works on a copy, because the loaded ad is the base of several variants.
    QORAdDisplayModel ad = loaded;
    const std::string loadedId = loaded.rawBid->id.value_or("");
    // The tracking URLs name the part of the id after its first hyphen: "bid-42" gives "ad=42".
    // Without a hyphen, find returns npos, npos + 1 wraps to 0, and the whole id is used.
    const std::string from = "ad=" + loadedId.substr(loadedId.find('-') + 1);
    // The id stands both in the display model and in the raw bid; both get the new one so that
    // they agree.
    ad.bidId = id;
    ad.adId = "ad-" + id;
    ad.rawBid.mutate().id = id;
    // The advertiser's icon beside its pictures: the loaded ads name none the loopback service serves.
    if (const auto main = platform::URL::parse(ad.nativeData.mainImageURL); main && main->path().size() > 1) {
        // Keeps the folder and replaces the file name: "v2/shoes.jpg" with the id "native-card"
        // gives "v2/native-card-icon.jpg". With no slash in the path, rfind's npos + 1 is 0 and
        // the folder part is empty.
        const std::string path = main->path().substr(1);
        ad.nativeData.iconURL = service.pictureUrl(path.substr(0, path.rfind('/') + 1) + id + "-icon.jpg");
    }
    // Pictures are named in three places, the main image, the assets and the raw bid's list. Each
    // is moved, so that none still points at the host the ad came with.
    ad.nativeData.mainImageURL = nativeMoved(service, ad.nativeData.mainImageURL);
    for (auto& asset : ad.nativeData.imageAssets) asset.url = nativeMoved(service, asset.url);
    if (ad.rawBid->images) {
        for (auto& image : *ad.rawBid.mutate().images) image = nativeMoved(service, image);
    }
    Bid& raw = ad.rawBid.mutate();
    // Pointers to the optional lists let one loop change all three in place.
    for (auto* urls : {&raw.showMurls, &raw.clickMurls, &raw.closeMurls}) {
        // With "ad=42" as the old text and "native-card" as the id, "ad=42&t=5" becomes
        // "ad=native-card&t=5", so hits of different variants can be told apart.
        nativeRetag(*urls, from, "ad=" + id);
    }
    // The default style only overwrites a decision the ad already has. Another style needs a
    // decision to stand in, so the other branch creates an empty one when there is none.
    if (style == QORSDKDisplayStyle::defaultStyle) {
        if (ad.strategyDecision) ad.strategyDecision.mutate()->displayStyle = style;
    } else {
        if (!ad.strategyDecision) ad.strategyDecision = QORAdLoadDecision{};
        ad.strategyDecision.mutate()->displayStyle = style;
        // A styled layout needs distinct pictures: the advertiser's landscape one and its square one, both in the
        // loaded ad's folder (its advertiser's, when the service shows creatives).
        ad.rawBid.mutate().images = std::vector<std::string>{service.pictureUrl("v2/" + id + "-1.jpg"),
                                                             service.pictureUrl("v2/" + id + "-square.jpg")};
    }
    return ad;
}

// A new window and slot for each case, so nothing of the previous ad can show in the next
// snapshot. The constructor puts the slot into the window and lays it out before an ad is added to
// it.
struct NativeScreen {
    std::shared_ptr<Window> window = Window::make(kNativePhone);
    std::shared_ptr<platform::ui::View> slot = platform::ui::View::make(kNativeSlot);
    NativeScreen() {
        window->setBackgroundColor(QORAdUIStyle::pageBackgroundColor());
        window->makeKeyAndVisible();
        window->addSubview(slot);
        window->layoutIfNeeded();
    }
    void snapshot(const char* name) const { writeSnapshot(*window, name); }
};

// Waits (in real time) for the ad's medium, then lets virtual time pass until the exposure.
bool nativeWaitForExposure(QORNativeAdView& view, ManualClock& clock, const NativeTimeline& timeline, int before) {
    // A view that hides itself ends both waits early instead of using up their limits. The view
    // must already be in a window, because its window is dereferenced on each pass.
    MainLoop::shared().runUntil(
        [&] {
            view.window()->layoutIfNeeded();
            return view.isMediaReadyForExposure() || view.isHidden();
        },
        10);
    // The count must rise above the one passed in: 0 for the first ad after restart(), 1 for the
    // wrapper's second ad, whose wait therefore needs a second exposure.
    const bool exposed = advanceUntil(clock, [&] { return timeline.exposures > before || view.isHidden(); });
    // The backdrop's blurred picture arrives on its own.
    MainLoop::shared().runUntil([] { return false; }, 0.3);
    // The wait also succeeds for a hidden view, so the counter is looked at once more.
    return exposed && timeline.exposures > before;
}

// The query with the event-time macros' values (which differ on every run) replaced by "<ts>" and "<ms>".
std::string nativeStableQuery(const std::string& query) {
    // Goes through the items between ampersands and rebuilds the query: "ad=x&ts=17&t=5" becomes
    // "ad=x&ts=<ts>&t=<ms>".
    std::string out;
    std::size_t start = 0;
    // The bound includes the size so that a trailing ampersand yields one last empty item and is
    // kept: "a&" stays "a&".
    while (start <= query.size()) {
        // find returns npos for the last item; min turns that into the end of the string, and the
        // next start then lies past it and stops the loop.
        const std::size_t end = std::min(query.find('&', start), query.size());
        std::string item = query.substr(start, end - start);
        if (item.starts_with("ts=")) item = "ts=<ts>";
        // Cannot touch an item the line above replaced, since "ts=" does not begin with "t=".
        if (item.starts_with("t=")) item = "t=<ms>";
        out += (out.empty() ? "" : "&") + item;
        start = end + 1;
    }
    return out;
}

// Another creative than the one the host started with: the ad the service's JSON route answers for the same
// placement now.
std::optional<QORAdDisplayModel> nativeLoadAnother(QORSdk& sdk) {
    const QORNativeAdLoadRequest request{.mediaSiteId = "ms-native-1",
                                         .tagId = "tag-1",
                                         .width = 1080,
                                         .height = 607,
                                         .imageCount = 1,
                                         .dplink = 1,
                                         .renderMode = QORNativeAdRenderMode::sdkTemplate};
    testkit::Received<QORNativeAdLoadResult> loaded;
    sdk.loadNativeAd(request, loaded.callback());
    // Nullopt stands for no answer in time here, and for an answer without an ad below; the caller
    // treats both alike.
    if (!loaded.waitFor(1)) return std::nullopt;
    return loaded.first().nativeData;
}

void nativePrintSize(const QORNativeAdView& view) {
    say("    view %.0f x %.0f points\n", view.frame().width(), view.frame().height());
}

}  // namespace

bool showNativeAds(EmbeddedAdService& service, QORSdk& sdk, const QORAdDisplayModel& loaded) {
    // Hits counted up to here belong to what ran before and are kept out of the summary.
    const std::size_t hitsBefore = service.trackingHits().size();
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    URLOpenService::shared().setAnswerForScheme("http", URLOpenService::Answer::opens());

    // Begins at the current clock's readings, so wall time and uptime carry on from where they
    // were.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<NativeTimeline>(clock);
    say("qor-demo: native ads in the SDK's native view, shown through the SDK object in a %.0f x %.0f "
        "window on a virtual clock\n",
        kNativePhone.width(), kNativePhone.height());
    bool allShown = true;

    {
        say("  standard card\n");
        NativeScreen screen;
        timeline->restart();
        const auto ad = nativeVariant(loaded, service, "native-card", QORSDKDisplayStyle::defaultStyle);
        auto view = sdk.showNativeAd(ad, *screen.slot, timeline, QORNativeAdView::initialExposureConfig);
        screen.window->layoutIfNeeded();
        const bool exposed = nativeWaitForExposure(*view, *clock, *timeline, 0);
        nativePrintSize(*view);
        screen.snapshot("native-card.png");
        tapAndPrintActions([&] { platform::ui::EventInjector(*screen.window).tap(view->detailButton()); });
        // Exactly one click is expected, so a tap reported twice fails the card just as a lost one
        // does.
        allShown = allShown && exposed && timeline->clicks == 1;
    }

    {
        say("  compact card (at most 200 points)\n");
        NativeScreen screen;
        timeline->restart();
        auto ad = nativeVariant(loaded, service, "native-compact", QORSDKDisplayStyle::defaultStyle);
        // The compact card shows no icon: one named here would be fetched by the bind and cancelled by the height
        // limit, reaching the service or not as the threads fall, and the request log would vary from run to run.
        ad.nativeData.iconURL.clear();
        auto view = sdk.showNativeAd(ad, *screen.slot, timeline, QORNativeAdView::initialExposureConfig);
        // Set before the layout below, so that this layout already keeps to the limit.
        view->setMaximumHeight(200);
        screen.window->layoutIfNeeded();
        const bool exposed = nativeWaitForExposure(*view, *clock, *timeline, 0);
        nativePrintSize(*view);
        screen.snapshot("native-compact.png");
        platform::ui::EventInjector(*screen.window).tap(view->closeButton());
        // Lets a removal queued by the tap finish before the superview is read.
        MainLoop::shared().drain();
        say("    in its container after the close: %s\n", view->superview() != nullptr ? "yes" : "no");
        // The local handle keeps the closed view alive, so a null superview can be read as its
        // removal from the slot.
        allShown = allShown && exposed && timeline->closes == 1 && view->superview() == nullptr;
    }

    {
        say("  styled layout (double image)\n");
        NativeScreen screen;
        timeline->restart();
        const auto ad = nativeVariant(loaded, service, "native-styled", QORSDKDisplayStyle::doubleImage);
        auto view = sdk.showNativeAd(ad, *screen.slot, timeline, QORNativeAdView::initialExposureConfig);
        screen.window->layoutIfNeeded();
        const bool exposed = nativeWaitForExposure(*view, *clock, *timeline, 0);
        nativePrintSize(*view);
        screen.snapshot("native-styled.png");
        // An exposure would come with the standard card too; the styled content shows that the
        // style set on the variant reached the view.
        allShown = allShown && exposed && view->styledContent() != nullptr;
    }

    {
        // The wrapper case needs a second creative, so without one the showcase ends before the
        // tracking summary.
        const auto another = nativeLoadAnother(sdk);
        if (!another) {
            say("  declarative wrapper switching ads: no second ad loaded\n");
            return false;
        }
        say("  declarative wrapper switching ads: \"%s\", then \"%s\" (bid %s, loaded for it)\n",
            loaded.nativeData.title.c_str(), another->nativeData.title.c_str(), another->bidId.c_str());
        NativeScreen screen;
        timeline->restart();
        const auto first = nativeVariant(loaded, service, "native-wrapper-a", QORSDKDisplayStyle::defaultStyle);
        const auto second = nativeVariant(*another, service, "native-wrapper-b", QORSDKDisplayStyle::defaultStyle);
        platform::ui::RepresentableHost<QORNativeAdSwiftUIView> host(screen.slot);
        host.show(QORNativeAdSwiftUIView(first, timeline, QORNativeAdView::initialExposureConfig, true));
        // Kept aside so that the view in the coordinator can be compared with it after each later
        // show.
        auto shown = host.coordinator()->nativeView;
        bool ok = nativeWaitForExposure(*shown, *clock, *timeline, 0);
        // The same ad with only the last argument changed; comparing the pointers tells whether
        // the view survived the update.
        host.show(QORNativeAdSwiftUIView(first, timeline, QORNativeAdView::initialExposureConfig, false));
        timeline->note(std::string("same ad, host page hidden: ") +
                       (host.coordinator()->nativeView == shown ? "the same view kept" : "a new view"));
        host.show(QORNativeAdSwiftUIView(second, timeline, QORNativeAdView::initialExposureConfig, true));
        const auto replaced = host.coordinator()->nativeView;
        timeline->note(std::string("another ad: the old view ") +
                       (shown->model() ? "still bound" : "reset and removed") + ", " +
                       std::to_string(host.view()->subviews().size()) + " view in the container");
        // There was no restart() between the two ads, so the first exposure still counts and the
        // wait starts from 1. It stands before && to run even when the first wait failed.
        ok = nativeWaitForExposure(*replaced, *clock, *timeline, 1) && ok;
        screen.snapshot("native-wrapper.png");
        // Taken as an owner before the dismantling, because its subviews are counted afterwards.
        const auto container = host.view()->sharedFromThis();
        host.dismantle();
        timeline->note("dismantled: " + std::to_string(container->subviews().size()) + " views left");
        allShown = allShown && ok && replaced != shown;
    }

    // Event times differ on every run, so the queries are printed through nativeStableQuery to
    // keep the output alike.
    printTrackingHits(service, hitsBefore, "these ads", {.atLeast = 1, .shownQuery = nativeStableQuery});
    say("  snapshots: native-card.png, native-compact.png, native-styled.png, native-wrapper.png\n");
    return allShown;
}

}  // namespace qordemo
