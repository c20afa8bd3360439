#include "demo/AndroidStyleShowcase.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "qor/compat/AdCloseManager.h"
#include "qor/compat/AdLifecycleManager.h"
#include "qor/compat/ClickValidator.h"
#include "qor/compat/RealRequestExecutor.h"
#include "qor/compat/UnifiedTimingController.h"
#include "qor/compat/UniversalEventDeduplicationManager.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using testkit::EmbeddedAdService;

constexpr platform::ui::Rect kAndroidAdFrame{0, 0, 390, 844};
constexpr const char* kAndroidPlacement = "ms-android-1";

// Prints each step with the virtual time since the section began.
class AndroidTimeline {
public:
    explicit AndroidTimeline(std::shared_ptr<ManualClock> clock)
        : clock_(std::move(clock)), startedAt_(clock_->uptimeSeconds()) {}
    void note(const std::string& what) const {
        say("    +%.2f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }
    // Lets `seconds` of virtual time pass, running what falls due on the main thread.
    void pass(double seconds) const {
        clock_->advance(seconds);
        MainLoop::shared().drain();
    }

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_;
};

// The host's interstitial: taps go through the click validator, then the deduplication manager, then the SDK's
// report; it answers the close handshake and the app's lifecycle.
class AndroidInterstitialHost final : public ClickValidationCallback,
                                      public AdCloseListener,
                                      public AdLifecycleListener {
public:
    AndroidInterstitialHost(QORSdk& sdk, QORInterstitialDisplayModel ad, const AndroidTimeline& timeline)
        : sdk_(sdk), ad_(std::move(ad)), timeline_(timeline) {}

    void onValidClick(const std::string& adId, const std::shared_ptr<APITouchInfo>& touch) override {
        timeline_.note("click validator: valid click on " + adId);
        forward(touch);
    }
    void onInvalidClick(const std::string&, const std::shared_ptr<APITouchInfo>&,
                        const std::string& reason) override {
        timeline_.note("click validator: refused, " + reason);
        ++refusedTaps;
    }
    // One tap reaches the host's click path; the deduplication manager lets only the first report through.
    void forward(const std::shared_ptr<APITouchInfo>& touch) {
        const bool allowed =
            dedup_.reportEventWithDeduplication(ReportEventType::click, kAndroidPlacement, ad_.interstitialData.bidId, "API");
        if (!allowed) {
            timeline_.note("deduplication: CLICK already reported, dropped");
            ++droppedDuplicates;
            return;
        }
        auto result = std::make_shared<std::optional<ReportBatchResult>>();
        sdk_.reportClick(ad_.rawBid, platform::ui::Point{touch->x, touch->y},
                         [result](const ReportBatchResult& value) { *result = value; });
        MainLoop::shared().runUntil([&] { return result->has_value(); }, 10);
        if (!*result) {
            timeline_.note("click report: no answer");
            return;
        }
        ++reportedClicks;
        timeline_.note("click reported: " + std::string(toString((*result)->status)) + ", " +
                       std::to_string((*result)->successCount) + " of " + std::to_string((*result)->total) +
                       " URLs answered 2xx");
    }

    void onAdClose(AdCloseManager::CloseReason reason) override {
        timeline_.note("close handshake: onAdClose (" + std::string(getDescription(reason)) + ")");
    }
    void onAdCloseConfirmed() override {
        timeline_.note("close handshake: onAdCloseConfirmed, the interstitial is dismissed");
        closeConfirmed = true;
        showing = false;
    }
    std::string getAdId() override { return ad_.interstitialData.bidId; }
    bool isAdShowing() override { return showing; }

    void onAppGoesToBackground() override { timeline_.note("lifecycle: the ad hears the app go to the background"); }
    void onAppReturnsFromBackground() override { timeline_.note("lifecycle: the ad hears the app come back"); }
    void onAdShouldClose() override {
        timeline_.note("lifecycle: the ad is asked to close");
        askedToClose = true;
    }
    bool isAdActive() override { return true; }

    int refusedTaps = 0;
    int droppedDuplicates = 0;
    int reportedClicks = 0;
    bool closeConfirmed = false;
    bool askedToClose = false;
    bool showing = true;

private:
    QORSdk& sdk_;
    QORInterstitialDisplayModel ad_;
    const AndroidTimeline& timeline_;
    UniversalEventDeduplicationManager dedup_;
};

// Keeps what the timing session delivers.
class AndroidTimingOutcome final : public UnifiedTimingCallback {
public:
    void onTimingCompleted(const std::string&, const std::optional<UnifiedTimingController::TimingResult>& best,
                           const std::string& reason) override {
        bestResult = best;
        completion = reason;
    }
    std::optional<UnifiedTimingController::TimingResult> bestResult;
    std::optional<std::string> completion;
};

std::shared_ptr<SdkSupplier> androidSupplier(const std::string& tag, std::int64_t business, double price) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setTag(tag);
    supplier->setAdBusiness(business);
    supplier->setAdSpotId(kAndroidPlacement);
    supplier->setPrice(price);
    return supplier;
}

}  // namespace

bool showAndroidStyleHost(EmbeddedAdService& service, QORSdk& sdk) {
    say("qor-demo: an Android-style host: loading an interstitial (%s)\n", kAndroidPlacement);
    service.scriptNextAd(service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::multiImage));
    auto loaded = std::make_shared<std::optional<QORInterstitialAdLoadResult>>();
    sdk.loadInterstitialAd(QORInterstitialAdLoadRequest(kAndroidPlacement, "tag-android", {390, 844}, 3, std::nullopt,
                                                        1, 5, 30, {}),
                           [loaded](const QORInterstitialAdLoadResult& value) { *loaded = value; });
    MainLoop::shared().runUntil([&] { return loaded->has_value(); }, 20);
    if (!*loaded || !(*loaded)->interstitialData) {
        say("  no interstitial\n");
        return false;
    }
    const QORInterstitialDisplayModel& ad = *(*loaded)->interstitialData;
    const std::int64_t price = ad.rawBid->price.value_or(0);
    say("  %s: %s, bid %s, price %lld\n", kAndroidPlacement, std::string(toString((*loaded)->status)).c_str(),
        ad.interstitialData.bidId.c_str(), static_cast<long long>(price));

    auto clock = std::make_shared<ManualClock>(platform::Clock::current()->now(),
                                               platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    const AndroidTimeline timeline(clock);
    auto host = std::make_shared<AndroidInterstitialHost>(sdk, ad, timeline);
    ClickValidator::clearAllClickRecords();

    say("qor-demo: taps on the interstitial (%.0f x %.0f points) on a virtual clock\n",
        kAndroidAdFrame.width(), kAndroidAdFrame.height());
    const auto tap = [&](double x, double y) {
        timeline.note("tap at (" + std::to_string(static_cast<int>(x)) + ", " + std::to_string(static_cast<int>(y)) +
                      ")");
        ClickValidator::validateClick(ad.interstitialData.bidId, kAndroidAdFrame, std::make_shared<APITouchInfo>(x, y),
                                      host);
        MainLoop::shared().drain();
    };
    tap(195, 610);
    // The ad view's own tap handler forwards the same tap once more.
    timeline.note("the same tap forwarded again by the ad view");
    host->forward(std::make_shared<APITouchInfo>(195, 610));
    timeline.pass(0.5);
    tap(200, 600);
    timeline.pass(0.05);
    timeline.pass(0.45);
    tap(400, 300);
    timeline.pass(0.05);

    say("qor-demo: the host closes the interstitial through the close handshake\n");
    const auto closer = AdCloseManager::create();
    closer->registerAdClose(ad.interstitialData.bidId, host);
    timeline.pass(0.5);
    timeline.note("close button tapped");
    const bool accepted =
        closer->requestCloseAd(ad.interstitialData.bidId, AdCloseManager::CloseReason::userManual, host);
    MainLoop::shared().drain();
    timeline.pass(0.1);
    timeline.note(std::string("closing: ") + (closer->isAdClosing(ad.interstitialData.bidId) ? "yes" : "no"));
    timeline.pass(0.1);
    const bool again = closer->requestCloseAd(ad.interstitialData.bidId, AdCloseManager::CloseReason::userManual, host);
    timeline.note(std::string("a second close request: ") + (again ? "accepted" : "refused"));

    say("qor-demo: the app goes to the background and comes back\n");
    const auto lifecycle = AdLifecycleManager::make();
    lifecycle->registerAd(host);
    timeline.pass(1.0);
    timeline.note("app entered the background");
    lifecycle->applicationDidEnterBackground();
    timeline.pass(2.0);
    timeline.note("app became active (auto-close after 300 ms)");
    lifecycle->applicationDidBecomeActive(300);
    timeline.pass(0.3);

    say("qor-demo: a unified timing session over the placement's bidding suppliers\n");
    auto strategy = std::make_shared<StrategyModel>();
    strategy->setBidfloor(100);
    const std::vector<std::shared_ptr<SdkSupplier>> suppliers{
        androidSupplier("API", 1, static_cast<double>(price)), androidSupplier("api", 1, 80),
        androidSupplier("gdt", 2, 900)};
    for (const auto& supplier : suppliers) {
        say("  supplier %s (%s), price %.0f\n", supplier->getTag().c_str(),
            supplier->getAdBusiness() == 1 ? "API" : "SDK", supplier->getPrice());
    }
    const auto controller = UnifiedTimingController::make();
    const auto outcome = std::make_shared<AndroidTimingOutcome>();
    timeline.note("timing session started (floor 100, global timeout 1000 ms)");
    controller->startUnifiedTiming({}, strategy, suppliers, std::make_shared<DefaultRealRequestExecutor>(), outcome);
    MainLoop::shared().runUntil([&] { return outcome->completion.has_value(); }, 10);
    if (outcome->completion) {
        std::string best = "none";
        if (outcome->bestResult) {
            best = outcome->bestResult->getSupplier()->getTag() + " at " +
                   std::to_string(outcome->bestResult->getPrice()) + " (" + outcome->bestResult->getMessage() + ")";
        }
        timeline.note("timing session ended: " + *outcome->completion + ", best " + best);
    }

    return host->reportedClicks == 1 && host->droppedDuplicates == 1 && host->refusedTaps == 2 && accepted &&
           !again && host->closeConfirmed && host->askedToClose && outcome->completion == "all_completed" &&
           outcome->bestResult.has_value();
}

}  // namespace qordemo
