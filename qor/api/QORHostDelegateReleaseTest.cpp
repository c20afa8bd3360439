// A host delegate the SDK holds weakly and the host does not keep (made inline, a temporary) is gone before its
// ad's first event. Each format's holder then warns once for that ad, naming it and the event it missed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qor/api/QORUnifiedDelegateAdapters.h"
#include "qor/api/QORUnifiedDelegateBox.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/formats/native/QORPosterNativeDelegateAdapter.h"
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "testing/LoadedAdFixtures.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::ui::Point;

// Does nothing on any callback, since the tests look only at whether the delegate is alive. The
// banner, interstitial, rewarded and unified rows need no such struct, as they create the delegate
// class itself.
struct QuietNativeDelegate final : QORNativeAdViewDelegate {
    void nativeAdViewDidRender(const QORAdDisplayModel&) override {}
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<Point>) override {}
    void nativeAdViewDidClose(const QORAdDisplayModel&) override {}
    void nativeAdView(const QORAdDisplayModel&, const QORError&) override {}
};

// Goes behind the poster adapter, which receives native view callbacks; the warning is expected
// under the poster callback's name.
struct QuietPosterDelegate final : QORPosterAdDelegate {
    void posterAdDidRender(const QORAdDisplayModel&) override {}
    void posterAdDidClick(const QORAdDisplayModel&, std::optional<Point>) override {}
    void posterAdDidClose(const QORAdDisplayModel&) override {}
    void posterAd(const QORAdDisplayModel&, const QORError&) override {}
};

// Shared by the video and the full-screen video rows, whose holders differ but take the same
// delegate type.
struct QuietVideoDelegate final : QORVideoAdViewDelegate {
    void videoAdViewDidRender(const QORVideoAdData&) override {}
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<Point>) override {}
    void videoAdViewDidClose(const QORVideoAdData&) override {}
    void videoAdViewDidStart(const QORVideoAdData&) override {}
    void videoAdViewDidComplete(const QORVideoAdData&) override {}
    void videoAdViewDidSkip(const QORVideoAdData&) override {}
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError&) override {}
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError&) override {}
};

struct QuietSplashDelegate final : QORSplashAdDelegate {
    void splashAdDidExpose(const QORSplashDisplayModel&) override {}
    void splashAdDidClick(const QORSplashDisplayModel&, std::optional<Point>) override {}
    void splashAdDidSkip(const QORSplashDisplayModel&) override {}
    void splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason) override {}
    void splashAdDidFailAction(const QORSplashDisplayModel&, const QORError&) override {}
};

// Tells two events of the ad to its holder.
using Events = std::function<void()>;

// One row of the suite: which ad to load, how to put its holder over a delegate, and which missed
// callback the warning has to name.
struct ReleaseCase {
    const char* name;
    QORAdType type;
    // Builds the format's holder over a new delegate, which only `delegate` keeps; the events' reports go nowhere.
    std::function<Events(const QORLoadedAd& ad, std::shared_ptr<void>& delegate)> build;
    // The name of the host's callback, not of the method called on the holder: the banner row
    // calls onAttach and expects bannerAdDidShow.
    const char* firstEvent;
};

// GoogleTest finds this by its name and the parameter's namespace, and prints the row's name in
// failures. Without it the row would be shown as raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

// The tests match the warning by event and ad, not by this context, so the same values serve each
// bridge that needs one.
QORRequestContext showContext() { return QORRequestContext::make(QORErrorModule::sdk, "show"); }

// Throws std::bad_variant_access if the ad holds another case, so a row's type must agree with the
// Case it asks for. Rows copy the model into their lambda, because the ad given to build is a
// temporary that is gone before the events run.
template <class Case>
const auto& modelOf(const QORLoadedAd& ad) {
    return std::get<Case>(ad.value()).model;
}
// The counterpart for the two video cases, which carry their content as data instead of model.
template <class Case>
const QORVideoAdData& videoOf(const QORLoadedAd& ad) {
    return std::get<Case>(ad.value()).data;
}

// Puts the delegate's one lasting owner in keeper and returns a second pointer that lives only
// until the holder is built. A holder that kept a strong reference would hold the delegate alive
// past the reset, and the expected warning would not come. The void pointer still destroys the
// object as its real type.
template <class Delegate>
std::shared_ptr<Delegate> kept(std::shared_ptr<void>& keeper) {
    auto delegate = std::make_shared<Delegate>();
    keeper = delegate;
    return delegate;
}

// Each lambda owns its holder, so the holder outlives build while the delegate depends on keeper
// alone. Every row but the last sends two different events, which shows that the one warning names
// the first of them.
const ReleaseCase kCases[] = {
    {"native", QORAdType::native,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         auto bridge = std::make_shared<QORAdEventBridge>(nullptr, showContext(), kept<QuietNativeDelegate>(keeper));
         return [bridge, model = modelOf<QORLoadedAd::Native>(ad)] {
             bridge->onRenderSucceeded(model);
             bridge->onClose(model, false);
         };
     },
     "nativeAdViewDidRender"},
    {"poster", QORAdType::poster,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         // Built without a context or report target, unlike the bridges. It is driven through its
         // native view callbacks, and the row expects the first to be named posterAdDidRender.
         auto adapter = std::make_shared<QORPosterNativeDelegateAdapter>(kept<QuietPosterDelegate>(keeper));
         return [adapter, model = modelOf<QORLoadedAd::Poster>(ad)] {
             adapter->nativeAdViewDidRender(model);
             adapter->nativeAdViewDidClick(model, Point{1, 2});
         };
     },
     "posterAdDidRender"},
    {"banner", QORAdType::banner,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         auto bridge =
             std::make_shared<QORBannerEventBridge>(nullptr, showContext(), kept<QORBannerAdDelegate>(keeper));
         return [bridge, model = modelOf<QORLoadedAd::Banner>(ad)] {
             // Attaching is what should reach the host as the show callback; the exposure after it
             // must not cause a second warning.
             bridge->onAttach(model);
             bridge->notifyExpose(model);
         };
     },
     "bannerAdDidShow"},
    {"interstitial", QORAdType::interstitial,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         auto bridge = std::make_shared<QORInterstitialEventBridge>(nullptr, showContext(),
                                                                    kept<QORInterstitialAdDelegate>(keeper));
         return [bridge, model = modelOf<QORLoadedAd::Interstitial>(ad)] {
             bridge->notifyShow(model);
             bridge->notifyExpose(model);
         };
     },
     "interstitialAdDidShow"},
    {"splash", QORAdType::splash,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         auto bridge =
             std::make_shared<QORSplashEventBridge>(nullptr, showContext(), kept<QuietSplashDelegate>(keeper));
         return [bridge, model = modelOf<QORLoadedAd::Splash>(ad)] {
             bridge->notifyExpose(model);
             bridge->notifyClick(model, std::nullopt);
         };
     },
     "splashAdDidExpose"},
    {"rewarded video", QORAdType::rewardedVideo,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         auto bridge = std::make_shared<QORRewardedVideoEventBridge>(nullptr, showContext(),
                                                                     kept<QORRewardedVideoAdDelegate>(keeper));
         return [bridge, model = modelOf<QORLoadedAd::RewardedVideo>(ad)] {
             bridge->notifyShow(model);
             bridge->notifyExpose(model);
         };
     },
     "rewardedVideoDidShow"},
    {"video", QORAdType::video,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         // This bridge is told the ad type as an argument instead of having it built in.
         auto bridge = std::make_shared<QORVideoEventBridge>(nullptr, showContext(), kept<QuietVideoDelegate>(keeper),
                                                             QORAdType::video);
         return [bridge, data = videoOf<QORLoadedAd::Video>(ad)] {
             bridge->notifyRender(data);
             bridge->notifyClick(data, std::nullopt);
         };
     },
     "videoAdViewDidRender"},
    {"full-screen video", QORAdType::fullScreenVideo,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         // The view controller pointer is empty, so the adapter has no screen to dismiss. The row
         // sends only start and complete, not a close.
         auto adapter = std::make_shared<QORFullScreenVideoDismissDelegateAdapter>(
             std::weak_ptr<platform::ui::ViewController>(), kept<QuietVideoDelegate>(keeper));
         return [adapter, data = videoOf<QORLoadedAd::FullScreenVideo>(ad)] {
             adapter->videoAdViewDidStart(data);
             adapter->videoAdViewDidComplete(data);
         };
     },
     "videoAdViewDidStart"},
    {"unified, shown", QORAdType::banner,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         // Takes the whole ad, because the unified callback passes it to the host. Banner
         // callbacks arrive at the host through adDidReceive, so that name is expected and not a
         // banner one.
         auto adapter = std::make_shared<QORUnifiedBannerDelegateAdapter>(ad, kept<QORAdUnifiedDelegate>(keeper));
         return [adapter, model = modelOf<QORLoadedAd::Banner>(ad)] {
             adapter->bannerAdDidExpose(model);
             adapter->bannerAdDidClick(model, std::nullopt);
         };
     },
     "adDidReceive"},
    {"unified, loaded", QORAdType::splash,
     [](const QORLoadedAd& ad, std::shared_ptr<void>& keeper) -> Events {
         // Covers the load result instead of a shown ad: a success without an error, carrying the
         // ad whose id the warning must name.
         QORUnifiedLoadResult result;
         result.state = QORAdLoadState::success;
         result.adType = QORAdType::splash;
         result.loadedAd = ad;
         const QORUnifiedDelegateBox box(kept<QORAdUnifiedDelegate>(keeper));
         return [box, result] {
             // Delivers the same result twice, so the second delivery checks that the warning is
             // not repeated.
             box.deliver(result);
             box.deliver(result);
         };
     },
     "adDidLoad"},
};

class QORHostDelegateReleaseTest : public ::testing::TestWithParam<ReleaseCase> {
protected:
    QORLoadedAd ad() const {
        const Bid bid = testkit::LoadedAdFixtures::adBid("gone-1", "https://cdn.example.com/gone-1.jpg",
                                                         "https://cdn.example.com/gone-1.mp4");
        // Dereferenced without a check, so a row may use only types for which the fixture can
        // build an ad. The id gone-1 given above is the one the warning is searched for.
        return *testkit::LoadedAdFixtures::loadedAd(GetParam().type, bid);
    }
    // Keeps only the lines about a released delegate, so other lines logged by the events do not
    // disturb the count.
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const std::string& line : capture_.lines()) {
            if (line.find("delegate released") != std::string::npos) out.push_back(line);
        }
        return out;
    }

    testkit::LogCapture capture_;
};

// The delegate has to live while build runs and be gone before the first event. Running the events
// twice makes four calls on the holder, and exactly one warning may result.
TEST_P(QORHostDelegateReleaseTest, ADelegateReleasedBeforeTheFirstEventWarnsOnceForItsAd) {
    std::shared_ptr<void> delegate;
    const Events events = GetParam().build(ad(), delegate);
    // Drops the last owner, as when a host passes a delegate made inline and keeps no reference to
    // it.
    delegate.reset();
    events();
    events();
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string("[event=") + GetParam().firstEvent + "]"), std::string::npos) << lines[0];
    // The space after the id makes the match exact: an ad named gone-10 would not satisfy it.
    EXPECT_NE(lines[0].find("of ad gone-1 "), std::string::npos) << lines[0];
}

// The counterpart with the delegate still owned during the events. It guards against a holder that
// warns whether or not the delegate is alive.
TEST_P(QORHostDelegateReleaseTest, ADelegateTheHostKeepsWarnsNothing) {
    std::shared_ptr<void> delegate;
    const Events events = GetParam().build(ad(), delegate);
    events();
    EXPECT_TRUE(warnings().empty());
}

// Runs both tests for each row, so a new holder is covered by adding a row to kCases.
INSTANTIATE_TEST_SUITE_P(Formats, QORHostDelegateReleaseTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace qor
