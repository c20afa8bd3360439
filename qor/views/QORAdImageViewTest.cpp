/*
 * Runs image views against a loopback server and checks them through what their callbacks write
 * down, the metric lines and the server's request count. The bucket and cache-key rules are plain
 * functions and need no fixture. The other tests give a view a URL and then either compare at
 * once, where the answer must come inside the call, or turn the main loop until enough entries are
 * heard. The decoded-picture cache and the request pool are shared by the whole process, so the
 * order of loads within a test decides which source answers.
 */
#include "qor/views/QORAdImageView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/views/ImageRequestPool.h"
#include "testing/ImageFixtures.h"
#include "testing/LogCapture.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using platform::ui::Size;
using testkit::LoopbackServer;
namespace fixtures = testkit::ImageFixtures;
using Lines = std::vector<std::string>;

std::string bytesText(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Image views whose callbacks write down what they hear, loading from a loopback server through the shared pool.
class AdImageViewTest : public ::testing::Test {
protected:
    // Both caches outlive a test, so they are emptied here; a picture left by an earlier test
    // would be answered from memory and upset the request counts and the expected sources.
    AdImageViewTest() {
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        QORAdImageView::removeCachedImages();
        ImageRequestPool::shared().removeCachedData();
        server_.start();
        // Twice as wide as high, so the bucket can be read off the reported size: 320 gives
        // 320x160 and 960 gives 960x480.
        const auto photo = fixtures::png(fixtures::photoLike(1200, 600));
        server_.route("GET", "/photo.png", [photo](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = bytesText(photo), .contentType = "image/png"};
        });
        // Two frames make this a valid picture that a static-only view still has to refuse.
        const auto animated =
            fixtures::apng({fixtures::solid(40, 40, {255, 0, 0, 255}), fixtures::solid(40, 40, {0, 0, 255, 255})});
        server_.route("GET", "/animated.png", [animated](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = bytesText(animated), .contentType = "image/png"};
        });
        // Labelled as a PNG but no picture, so the transfer succeeds and the decoding is what
        // fails.
        server_.route("GET", "/text.png", [](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = "not a picture", .contentType = "image/png"};
        });
    }
    // The views go first, then the loop runs what is still queued while `heard_` and the server
    // exist; the callbacks write into this fixture through `this`.
    ~AdImageViewTest() override {
        views_.clear();
        MainLoop::shared().drain();
        server_.stop();
    }

    // The default of 100x50 points falls into the 320 bucket. `name` is captured as a pointer, so
    // it has to outlive the view, as a literal does. `views_` keeps the view alive until teardown
    // even when the test drops its own pointer.
    std::shared_ptr<QORAdImageView> makeView(const char* name, Size size = {100, 50}) {
        auto view = std::make_shared<QORAdImageView>(Rect{{0, 0}, size});
        view->onImageLoaded = [this, name] { heard_.push_back(std::string(name) + " loaded"); };
        view->onImageLoadFinished = [this, name](bool ok) {
            heard_.push_back(std::string(name) + (ok ? " finished" : " failed"));
        };
        view->onImageSizeDetermined = [this, name](Size s) {
            heard_.push_back(std::string(name) + " size " + std::to_string(static_cast<int>(s.width)) + "x" +
                             std::to_string(static_cast<int>(s.height)));
        };
        views_.push_back(view);
        return view;
    }
    // A successful load writes three entries (loaded, finished, size) and a failed one writes one,
    // hence the counts 3 and 1 in the tests. More entries than asked for also end the wait, so the
    // tests compare the whole list afterwards.
    bool waitHeard(std::size_t count) {
        return MainLoop::shared().runUntil([&] { return heard_.size() >= count; }, 20);
    }
    std::string url(const std::string& path) const { return server_.baseUrl() + path; }
    // The metric messages, without their durations.
    Lines metrics() {
        // Cuts from the blank before `durationMs=` up to the blank after its value, so "a
        // durationMs=12 b" becomes "a b". A duration at the end of the line is cut to the end. A
        // matching line without one would make `erase` throw.
        Lines out;
        for (auto message : log_.messages()) {
            if (!message.starts_with("metric stage=material_image")) continue;
            const auto at = message.find(" durationMs=");
            const auto end = message.find(' ', at + 1);
            out.push_back(message.erase(at, end - at));
        }
        return out;
    }

    testkit::LogCapture log_;
    LoopbackServer server_;
    Lines heard_;
    std::vector<std::shared_ptr<QORAdImageView>> views_;
};

TEST(QORAdImageViewRules, BucketsAndCacheKeys) {
    struct Case {
        Size points;
        int bucket;
    };
    // At scale 3, 106 points are 318 pixels and fit 320, while 107 points are 321 and need 640.
    // 320 points are exactly 960 and stay there; 427 points are 1281 and are clamped to 1280. 0.1
    // points are raised to one pixel, which gives 320, but a side of zero means no area and gives
    // 1280.
    const Case cases[] = {
        {{0, 0}, 1280},    {{100, 0}, 1280},  {{100, 50}, 320},   {{106, 10}, 320},     {{107, 10}, 640},
        {{250, 250}, 960}, {{320, 320}, 960}, {{427, 100}, 1280}, {{1000, 1000}, 1280}, {{0.1, 0.1}, 320},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QORAdImageView::pixelBucket(c.points, 3), c.bucket) << c.points;
    }
    // The bucket is part of the key because one URL can be cached in several sizes.
    EXPECT_EQ(QORAdImageView::cacheKey("https://a.example.com/x.png", 320, false),
              "https://a.example.com/x.png#px=320");
    EXPECT_EQ(QORAdImageView::cacheKey("https://a.example.com/x.png", 1280, true),
              "https://a.example.com/x.png#px=1280#static");
}

TEST_F(AdImageViewTest, UnusableURLsFailAtOnceWithoutTheNetwork) {
    // Schemes other than http and https, an https URL without a host, and text that is no URL.
    const char* texts[] = {
        "ftp://cdn.example.com/a.png", "data:image/png;base64,AAAA", "file:///tmp/a.png", "https://", "not a url", ""};
    for (const char* text : texts) {
        heard_.clear();
        auto view = makeView("v");
        view->setImageURL(text);
        // Compared without turning the loop: the refusal arrives inside `setImageURL`, and neither
        // the loaded nor the size callback runs.
        EXPECT_EQ(heard_, Lines{"v failed"}) << text;
        EXPECT_FALSE(view->currentURLString());
        EXPECT_FALSE(view->currentRequestID());
    }
    // The bucket is 0, not the 320 this view's size would give, because the text is refused before
    // a size is picked.
    EXPECT_EQ(metrics().front(), "metric stage=material_image outcome=failure source=validation pixelBucket=0");
}

TEST_F(AdImageViewTest, AnImageIsDownsampledToTheViewsBucketAndServedFromMemoryAfterwards) {
    auto first = makeView("first");
    // Blanks around and an upper-case scheme load as if trimmed.
    first->setImageURL("  " + std::string("HTTP") + url("/photo.png").substr(4) + " \n");
    // Only the blanks are removed; the stored text keeps the caller's upper-case scheme.
    EXPECT_EQ(first->currentURLString(), "HTTP" + url("/photo.png").substr(4));
    ASSERT_TRUE(first->currentRequestID() && first->currentLoadToken());
    ASSERT_TRUE(waitHeard(3));
    EXPECT_EQ(heard_, (Lines{"first loaded", "first finished", "first size 320x160"}));
    ASSERT_TRUE(first->image());
    // At scale 1 the size reported in points equals the pixels of the decoded bitmap.
    EXPECT_EQ(first->image()->scale(), 1);
    // The ids stay after a load.
    EXPECT_TRUE(first->currentRequestID());

    heard_.clear();
    auto second = makeView("second");
    // Spelled like the first view's trimmed text, since the cache key is made from the URL text.
    second->setImageURL("HTTP" + url("/photo.png").substr(4));
    // Synchronously, from the decoded-image cache.
    EXPECT_EQ(heard_, (Lines{"second loaded", "second finished", "second size 320x160"}));
    // The pool was not asked, so there is no request id.
    EXPECT_FALSE(second->currentRequestID());
    EXPECT_EQ(server_.requestCount("/photo.png"), 1u);

    // A bigger view decodes its own size from the cached bytes.
    heard_.clear();
    // At a screen scale of 3, 300 points are 900 pixels, which need the 960 bucket; the 320
    // picture in the cache has another key.
    auto big = makeView("big", {300, 300});
    big->setImageURL(url("/photo.png"));
    ASSERT_TRUE(waitHeard(3));
    EXPECT_EQ(heard_.back(), "big size 960x480");
    EXPECT_EQ(metrics(), (Lines{"metric stage=material_image outcome=success source=request_pool pixelBucket=320",
                                "metric stage=material_image outcome=success source=memory_cache pixelBucket=320",
                                "metric stage=material_image outcome=success source=request_pool pixelBucket=960"}));
}

TEST_F(AdImageViewTest, StaticOnlyViewsRefuseAnimatedPicturesUnderTheirOwnKey) {
    auto animated = makeView("animated");
    animated->setImageURL(url("/animated.png"));
    ASSERT_TRUE(waitHeard(3));
    // The bucket is an upper limit: a picture of 40x40 is not enlarged to 320.
    EXPECT_EQ(heard_.back(), "animated size 40x40");

    heard_.clear();
    auto strict = makeView("strict");
    // Set before the URL, because the flag is part of the cache key. The animated picture just
    // cached for the other view therefore cannot answer this load.
    strict->setRequiresStaticImage(true);
    strict->setImageURL(url("/animated.png"));
    ASSERT_TRUE(waitHeard(1));
    EXPECT_EQ(heard_, Lines{"strict failed"});
    EXPECT_EQ(strict->image(), nullptr);

    heard_.clear();
    auto garbage = makeView("garbage");
    garbage->setImageURL(url("/text.png"));
    ASSERT_TRUE(waitHeard(1));
    EXPECT_EQ(heard_, Lines{"garbage failed"});
    const Lines m = metrics();
    EXPECT_EQ(m[1], "metric stage=material_image outcome=decode_failure source=request_pool pixelBucket=320");
    EXPECT_EQ(m[2], "metric stage=material_image outcome=decode_failure source=request_pool pixelBucket=320");
}

TEST_F(AdImageViewTest, LateResultsOfAnEarlierLoadAreDropped) {
    auto view = makeView("v");
    // A first full load fills both caches, so the following steps can drop the decoded picture and
    // keep the bytes.
    view->setImageURL(url("/photo.png"));
    ASSERT_TRUE(waitHeard(3));
    // Raw bytes still cached, decoded picture gone: the answer comes inside setImageURL, is applied a turn later...
    QORAdImageView::removeCachedImages();
    heard_.clear();
    view->setImageURL(url("/photo.png"));
    EXPECT_TRUE(heard_.empty());
    // ...and by then the view wants something else.
    view->cancelImageLoad();
    MainLoop::shared().drain();
    EXPECT_TRUE(heard_.empty());
    // `setImageURL` had already cleared the earlier picture, and the dropped result puts nothing
    // in its place.
    EXPECT_EQ(view->image(), nullptr);

    // The same for a second load of the same URL: only the second one may change the view.
    QORAdImageView::removeCachedImages();
    // Both loads want the same URL, so comparing URLs alone would let both results through and six
    // entries would be heard.
    view->setImageURL(url("/photo.png"));
    view->setImageURL(url("/photo.png"));
    MainLoop::shared().drain();
    EXPECT_EQ(heard_, (Lines{"v loaded", "v finished", "v size 320x160"}));
}

TEST_F(AdImageViewTest, AWithdrawnLoadNeitherShowsNorCalls) {
    // The delay keeps the request open while it is withdrawn. The body is no picture, so a result
    // that got through would be heard as "v failed".
    server_.route("GET", "/slow.png", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.body = "late", .contentType = "image/png", .delaySeconds = 0.2};
    });
    auto view = makeView("v");
    view->setImageURL(url("/slow.png"));
    view->cancelImageLoad();
    EXPECT_FALSE(view->currentRequestID() || view->currentURLString() || view->currentLoadToken());
    // The pool has let go of the request at once, without waiting for the slow answer.
    EXPECT_EQ(ImageRequestPool::shared().pendingCount(), 0u);
    // A second view loading something else shows the first got nothing meanwhile.
    auto other = makeView("other");
    other->setImageURL(url("/photo.png"));
    ASSERT_TRUE(waitHeard(3));
    EXPECT_EQ(heard_, (Lines{"other loaded", "other finished", "other size 320x160"}));
}

}  // namespace
}  // namespace qor
