// The SDK object's banner show calls over the embedded ad service: attach, refresh through the SDK's own load,
// detach and destroy from other threads, and the mapping of a load result for a refresh.
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/banner/QORSdkBannerAttach.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/banner/testdata/BannerViewFixture.h"
#include "qor/platform/ui/Window.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using testkit::EmbeddedAdService;

// The mapping result is dereferenced unchecked, so the bid has to be one the mapper accepts; one
// picture and a 320x50 request are enough. The id comes back as the model's bidId.
QORBannerDisplayModel attachTestModel(const std::string& id) {
    const QORBannerAdLoadRequest request{
        .mediaSiteId = "ms", .tagId = "tag", .bannerSize = QORBannerSize::banner320x50};
    return *QORBannerDisplayModelMapper::map(
        Bid::make({.id = id, .images = std::vector<std::string>{"https://c.example.com/1.jpg"}}), "r", "t", request,
        QORBannerRefreshPolicy(), std::nullopt);
}

TEST(QORBannerRefreshResultTest, EachLoadStatusBecomesAModelOrAnError) {
    const QORBannerDisplayModel model = attachTestModel("m");
    // The mapping never makes a requestTimeout error itself, and this one has an empty context. If
    // it arrives equal to this value, it was passed through and not rebuilt.
    QORError own(QORErrorCode::requestTimeout, {});
    // One load result and what the refresh should hear. An empty code means a model is expected;
    // with withError set the whole error is compared with own, so debug, level and domain aren't
    // looked at.
    struct Case {
        QORBannerAdLoadStatus status;
        bool withModel;
        bool withError;
        std::optional<QORErrorCode> code;
        std::string debug;
        QORErrorLevel level;
        QORErrorDomain domain;
    };
    // The eight rows cover the six statuses. Success appears with and without a model and timeout
    // with and without an error, because the mapping branches on those.
    const Case cases[] = {
        {QORBannerAdLoadStatus::success, true, false, std::nullopt, "", QORErrorLevel::error, QORErrorDomain::sdk},
        {QORBannerAdLoadStatus::success, false, false, QORErrorCode::invalidResponseFormat,
         "banner refresh success without data", QORErrorLevel::error, QORErrorDomain::request},
        {QORBannerAdLoadStatus::noFill, false, false, QORErrorCode::noFill, "banner refresh no fill",
         QORErrorLevel::warning, QORErrorDomain::request},
        {QORBannerAdLoadStatus::timeout, false, true, QORErrorCode::requestTimeout, "", QORErrorLevel::error,
         own.errorDomain},
        {QORBannerAdLoadStatus::timeout, false, false, QORErrorCode::unknown, "banner refresh failed status=timeout",
         QORErrorLevel::fatal, QORErrorDomain::unknown},
        {QORBannerAdLoadStatus::invalidMaterial, false, false, QORErrorCode::unknown,
         "banner refresh failed status=invalidMaterial", QORErrorLevel::fatal, QORErrorDomain::unknown},
        {QORBannerAdLoadStatus::sdkNotInitialized, false, false, QORErrorCode::unknown,
         "banner refresh failed status=sdkNotInitialized", QORErrorLevel::fatal, QORErrorDomain::unknown},
        {QORBannerAdLoadStatus::failed, false, false, QORErrorCode::unknown, "banner refresh failed status=failed",
         QORErrorLevel::fatal, QORErrorDomain::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.status)) + (c.withModel ? " model" : "") + (c.withError ? " error" : ""));
        QORBannerAdLoadResult result;
        result.status = c.status;
        if (c.withModel) result.bannerData = model;
        if (c.withError) result.error = own;
        int calls = 0;
        // A failed ASSERT in this lambda leaves only the lambda, so the call count is still
        // checked after it.
        mapBannerRefreshResult(result, [&](QORBannerAdView::RefreshResult mapped) {
            ++calls;
            if (!c.code) {
                ASSERT_TRUE(mapped.has_value());
                EXPECT_EQ(mapped->bannerData.bidId, "m");
                return;
            }
            ASSERT_FALSE(mapped.has_value());
            EXPECT_EQ(mapped.error().code, *c.code);
            if (c.withError) {
                EXPECT_EQ(mapped.error(), own) << "the result's own error, unchanged";
                return;
            }
            EXPECT_EQ(mapped.error().debugDescription, c.debug);
            EXPECT_EQ(mapped.error().errorLevel, c.level);
            EXPECT_EQ(mapped.error().errorDomain, c.domain);
            EXPECT_EQ(mapped.error().context.operation, "attachBannerAd");
            EXPECT_EQ(mapped.error().context.module, QORErrorModule::sdk);
            // The made error has no request id, since the mapping fills in only module and
            // operation.
            EXPECT_FALSE(mapped.error().context.requestId);
        });
        // The count is read right after the call with no main loop turn between, so a completion
        // that was posted for later would show as 0.
        EXPECT_EQ(calls, 1) << "once, synchronously";
    }
}

// Drives a real SDK object against the embedded service, with a window and slot to attach to.
// Tests that load first call initialize() and answerBanners(), then load() and attach().
class QORSdkBannerAttachTest : public ::testing::Test {
protected:
    QORSdkBannerAttachTest() {
        window_->makeKeyAndVisible();
        // The slot spans the window's full width and runs from 100 to 400 down its height of 812,
        // so it lies wholly on screen.
        slot_->setFrame(Rect{0, 100, 375, 300});
        window_->addSubview(slot_);
    }
    ~QORSdkBannerAttachTest() override {
        // Views are destroyed and the main loop drained while the host, window and delegate still
        // exist, since members go only after this body. The list can hold a view that its test has
        // already destroyed.
        for (const auto& view : views_) view->destroy();
        MainLoop::shared().drain();
    }

    // An image banner whose picture and tracking are served by the embedded service.
    void answerBanners() {
        std::string bid = EmbeddedAdService::bannerBidJson(EmbeddedAdService::BannerFixture::appImage, 200,
                                                           host_.service.trackingBaseUrl());
        const std::string remote = "https://cdn.example.com/banner/app.jpg";
        // The picture address in the bid is swapped for one the embedded service answers, so the
        // test needs no network. If the remote text were not in the bid, find() would give npos
        // and replace() would throw.
        bid.replace(bid.find(remote), remote.size(), host_.service.pictureUrl("banner.jpg"));
        // The answer holds a single bid, so a refresh brings the same bidId as the first load.
        host_.service.setAdAnswer(EmbeddedAdService::kBannerAdType,
                                  {.status = 200, .body = R"({"id":"r","seatbid":[{"bid":[)" + bid + "]}]}"});
    }
    // Needs an initialized SDK and an answer set beforehand. The wait lets the load complete, and
    // the model is then copied out of the result.
    QORBannerDisplayModel load() {
        testkit::Received<QORBannerAdLoadResult> received;
        host_.sdk->loadBannerAd(request_, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        const QORBannerAdLoadResult result = received.first();
        EXPECT_TRUE(result.isSuccess()) << (result.error ? result.error->debugDescription : "");
        return *result.bannerData;
    }
    // Without a policy the model's own stays in force. The view is also stored, so the destructor
    // can destroy it.
    std::shared_ptr<QORBannerAdView> attach(const QORBannerDisplayModel& model,
                                            std::optional<QORBannerRefreshPolicy> policy = std::nullopt) {
        auto view = host_.sdk->attachBannerAd(model, slot_, delegate_, QORBannerAdView::defaultExposureConfig, policy);
        views_.push_back(view);
        return view;
    }
    std::size_t hits(const std::string& path) const {
        std::size_t n = 0;
        // Paths are compared whole, not by prefix.
        for (const auto& hit : host_.service.trackingHits()) n += hit.path == path ? 1 : 0;
        return n;
    }

    testkit::SdkTestHost host_;
    // No refresh policy is set, so a loaded model gets its policy by way of the configuration's
    // defaults.
    QORBannerAdLoadRequest request_{
        .mediaSiteId = "ms-banner-attach", .tagId = "tag", .bannerSize = QORBannerSize::banner320x50, .timeout = 10};
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::View> slot_ = std::make_shared<platform::ui::View>();
    std::shared_ptr<testkit::BannerViewRecordingDelegate> delegate_ =
        std::make_shared<testkit::BannerViewRecordingDelegate>();
    // These references also keep the views alive, which matters because a queued detach or destroy
    // holds its view only weakly.
    std::vector<std::shared_ptr<QORBannerAdView>> views_;
};

TEST_F(QORSdkBannerAttachTest, BeforeStartUpARefreshLoadAnswersAtOnceWithTheStoredError) {
    int calls = 0;
    // initialize() has not been called, so the load gives a sdkNotInitialized result with an error
    // of its own. The mapping hands that error on, hence configurationMissing and not unknown.
    QORSdkInternals::loadBannerAdForRefresh(*host_.sdk, request_, [&](QORBannerAdView::RefreshResult result) {
        ++calls;
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, QORErrorCode::configurationMissing);
    });
    EXPECT_EQ(calls, 1) << "on the calling thread";
}

TEST_F(QORSdkBannerAttachTest, AnAttachedBannerIsPlacedAtOnceAndExposedOnce) {
    host_.sdk->initialize(host_.configuration());
    answerBanners();
    const QORBannerDisplayModel model = load();
    // Refresh is switched off so that no second ad can add an exposure to the counts.
    const auto view = attach(model, QORBannerRefreshPolicy(false, 30, 5, std::nullopt));
    EXPECT_EQ(view->superview(), slot_.get()) << "bound and placed before the call returns";
    EXPECT_EQ(delegate_->count("attach banner-appImage"), 1u);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return hits("/track/show") == 1; }, 20));
    EXPECT_EQ(delegate_->count("expose banner-appImage"), 1u);
    // The condition never holds, so the main loop runs for the full second and a repeated exposure
    // would have time to show up.
    MainLoop::shared().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(hits("/track/show"), 1u);
    EXPECT_EQ(delegate_->count("expose"), 1u);
}

TEST_F(QORSdkBannerAttachTest, AGivenRefreshPolicyReplacesTheModelsAndReachesTheRefreshRequests) {
    host_.sdk->initialize(host_.configuration());
    answerBanners();
    const QORBannerDisplayModel model = load();
    // The loaded model has no cap, so a cap of 7 later on can only come from the policy given to
    // attach.
    EXPECT_EQ(model.refreshPolicy.maxRefreshPerSession, std::nullopt);
    // An interval and minimum of 1 let the refresh fall well within the wait of 20 below.
    const QORBannerRefreshPolicy given(true, 1, 1, 7);
    const auto view = attach(model, given);
    EXPECT_EQ(view->model()->refreshPolicy, given);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delegate_->count("refresh") == 1; }, 20));
    EXPECT_EQ(view->superview(), slot_.get()) << "refreshed in place";
    // By now the view holds the model of the second load. Its cap of 7 went through the refresh
    // loader's request and was mapped back into the new model.
    EXPECT_EQ(view->model()->refreshPolicy.maxRefreshPerSession, 7) << "the given policy went into the request";
    EXPECT_EQ(view->model()->sourceRequest.refreshPolicy->maxRefreshPerSession, 7);
    // One request is the first load and the other is the refresh.
    EXPECT_EQ(host_.adRequestCount(), 2u);
}

TEST_F(QORSdkBannerAttachTest, AttachFromAnotherThreadReturnsItPlacedAndDetachAndDestroyRunOnTheNextMainTurn) {
    host_.sdk->initialize(host_.configuration());
    answerBanners();
    const QORBannerDisplayModel model = load();
    auto attached = std::async(std::launch::async, [&] {
        auto view =
            host_.sdk->attachBannerAd(model, slot_, delegate_, QORBannerAdView::defaultExposureConfig, std::nullopt);
        // The placement is read on the worker straight after the call returns; read later, it
        // could be the work of a further main loop turn.
        return std::make_pair(view, view->superview() == slot_.get());
    });
    // The worker waits for the main loop, which runs on this thread. Calling get() straight away
    // would leave each waiting for the other, so the loop runs until the future is ready.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return attached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20));
    const auto [view, placed] = attached.get();
    views_.push_back(view);
    EXPECT_TRUE(placed);

    std::thread([&] { host_.sdk->detachBannerAd(view); }).join();
    // The thread has been joined, so the detach is queued by now, yet the view is still in its
    // slot because the main loop has not turned.
    EXPECT_EQ(view->superview(), slot_.get());
    MainLoop::shared().drain();
    EXPECT_EQ(view->superview(), nullptr);
    // Detaching takes the view out of its container but doesn't destroy it.
    EXPECT_FALSE(view->isDestroyed());

    // A null view returns early and queues nothing.
    host_.sdk->destroyBannerAd(nullptr);
    host_.sdk->detachBannerAd(nullptr);
    std::thread([&] { host_.sdk->destroyBannerAd(view); }).join();
    EXPECT_FALSE(view->isDestroyed());
    MainLoop::shared().drain();
    EXPECT_TRUE(view->isDestroyed());
    EXPECT_EQ(delegate_->count("destroy banner-appImage"), 1u);
}

}  // namespace
}  // namespace qor
