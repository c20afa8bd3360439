// Internal: what a test of a shown ad view needs: clock, window and pictures.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor/display/QORAdEventBridge.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/views/QORAdImageView.h"
#include "qor/video/QORVideoDiskCache.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingAdReporter.h"
#include "testing/SettleClockJobs.h"
#include "testing/VideoSettled.h"

namespace qor::testkit {

// What a test of a shown ad view needs: the manual clock, a phone-sized key window, pictures on a loopback server
// ("/img/..." at once, "/slow/..." only after releaseSlowImages(), "/bad/..." never a picture), a recording
// reporter and host delegate behind a real event bridge, and a system opener that opens web pages.
class AdViewFixture : public ::testing::Test {
protected:
    AdViewFixture() {
        QORAdImageView::removeCachedImages();
        QORFrequencyController::shared()->resetSession();
        platform::URLOpenService::shared().reset();
        platform::URLOpenService::shared().setAnswerForScheme("https", platform::URLOpenService::Answer::opens());
        const std::string picture = [] {
            const auto bytes = ImageFixtures::png(ImageFixtures::photoLike(600, 400));
            return std::string(bytes.begin(), bytes.end());
        }();
        server_.start();
        server_.routePrefix("GET", "/img/", [picture](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = picture, .contentType = "image/png"};
        });
        server_.routePrefix("GET", "/slow/", [this, picture](const LoopbackServer::Request&) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return slowReleased_; });
            return LoopbackServer::Response{.body = picture, .contentType = "image/png"};
        });
        server_.routePrefix("GET", "/bad/", [](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = "not a picture", .contentType = "image/png"};
        });
        window_->makeKeyAndVisible();
    }
    ~AdViewFixture() override {
        releaseSlowImages();
        platform::MainLoop::shared().drain();
        server_.stop();
        platform::URLOpenService::shared().reset();
        QORFrequencyController::shared()->resetSession();
        QORAdImageView::removeCachedImages();
        platform::ui::setUiLogSink(previousSink_);
    }

    std::string url(const std::string& path) const { return server_.baseUrl() + path; }
    // Answers under /slow/ wait from here until releaseSlowImages(); the server's threads read the flag.
    void holdSlowImages() {
        std::lock_guard lock(mutex_);
        slowReleased_ = false;
    }
    void releaseSlowImages() {
        {
            std::lock_guard lock(mutex_);
            slowReleased_ = true;
        }
        released_.notify_all();
    }
    std::shared_ptr<QORAdEventBridge> makeBridge() {
        return std::make_shared<QORAdEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "show"),
                                                  delegate_);
    }
    // Lets `seconds` pass on the clock in steps of `step`, running the main queue after each. Video loads ask
    // the process-wide video cache first, which answers from its own queue: it is let answer at every step.
    void tick(double seconds, double step = 0.1) {
        for (double passed = 0; passed + 1e-9 < seconds; passed += step) {
            clock_->advance(step);
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            settleClockJobs();
        }
    }
    // Runs the main queue until the process-wide video cache has no download left and no player still opens
    // what one brought (they take real time).
    static bool waitForVideoDownloads() { return waitFor(videoSettled); }
    // Runs the main queue until `predicate` holds (image downloads take real time).
    static bool waitFor(const std::function<bool()>& predicate) {
        return platform::MainLoop::shared().runUntil(predicate, 20);
    }
    std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& line : lines) n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool slowReleased_ = false;
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(platform::ui::Rect{0, 0, 375, 812});
    std::shared_ptr<RecordingVideoReporter> reporter_ = std::make_shared<RecordingVideoReporter>();
    std::shared_ptr<RecordingNativeAdViewDelegate> delegate_ = std::make_shared<RecordingNativeAdViewDelegate>();
    // Broken constraints and layouts that do not settle.
    std::vector<std::string> layoutDiagnostics_;
    platform::ui::UiLogSink previousSink_ =
        platform::ui::setUiLogSink([this](const std::string& line) { layoutDiagnostics_.push_back(line); });
};

}  // namespace qor::testkit
