#include "qor/views/ImageRequestPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/url/URL.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::Uuid;
using testkit::LoopbackServer;

// Holds the server's answers back until released, so that requests stay in flight as long as a test needs.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    ~Gate() { release(); }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

// What the completions were called with, as they arrive on the session's queue.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;

    ImageRequestPool::Completion as(std::string name) {
        return [this, name](ImageRequestPool::Bytes bytes) {
            std::lock_guard lock(mutex);
            heard.push_back(name + (bytes ? " " + std::to_string(bytes->size()) : " none"));
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return heard.size() >= count; });
    }
    std::vector<std::string> list() {
        std::lock_guard lock(mutex);
        return heard;
    }
};

class ImageRequestPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        server_.route("GET", "/held.png", [this](const LoopbackServer::Request&) {
            gate_.wait();
            return LoopbackServer::Response{.body = "held bytes", .contentType = "image/png"};
        });
    }
    void TearDown() override {
        gate_.release();
        waitIdle();
        server_.stop();
    }

    std::string url(const std::string& path) const { return server_.baseUrl() + path; }
    void request(const std::string& text, const Uuid& id, ImageRequestPool::Completion completion,
                 double timeout = 10) {
        pool_->request(*platform::URL::parse(text), text, id, timeout, std::move(completion));
    }
    // Until the session has no transfer left (a cancelled one answers on its queue first).
    void waitIdle() {
        for (int i = 0; i < 2000 && session_.activeTransferCount() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(session_.activeTransferCount(), 0u);
    }

    LoopbackServer server_;
    Gate gate_;
    platform::HttpSession session_;
    std::shared_ptr<ImageRequestPool> pool_ = ImageRequestPool::make(session_);
    Answers answers_;
    const std::thread::id tester_ = std::this_thread::get_id();
};

TEST_F(ImageRequestPoolTest, WaitersOfOneURLShareOneRequestAndItsCachedAnswer) {
    const std::string held = url("/held.png");
    request(held, Uuid::random(), answers_.as("first"));
    request(held, Uuid::random(), answers_.as("second"));
    EXPECT_EQ(pool_->pendingCount(), 1u);
    gate_.release();
    ASSERT_TRUE(answers_.waitFor(2));
    auto heard = answers_.list();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"first 10", "second 10"}));
    EXPECT_EQ(server_.requestCount("/held.png"), 1u);
    // The last waiter hears its answer a moment before the pool counts the delivery done.
    for (int i = 0; i < 2000 && pool_->pendingCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pool_->pendingCount(), 0u);

    // The cached answer comes at once, on the calling thread, without the network.
    std::vector<std::string> direct;
    request(held, Uuid::random(), [&](ImageRequestPool::Bytes bytes) { direct.push_back(bytes ? "cached" : "none"); });
    EXPECT_EQ(direct, std::vector<std::string>{"cached"});
    EXPECT_EQ(server_.requestCount("/held.png"), 1u);
}

TEST_F(ImageRequestPoolTest, ARequestAsAnAnswerArrivesJoinsItOrFindsItCachedAndNeverDownloadsAgain) {
    // Large, so that caching the answer takes long enough for requests to come in while it happens.
    const std::string body(8u << 20, 'x');
    server_.route("GET", "/large.png", [&](const LoopbackServer::Request&) {
        gate_.wait();
        return LoopbackServer::Response{.body = body, .contentType = "image/png"};
    });
    const std::string large = url("/large.png");
    request(large, Uuid::random(), answers_.as("first"));
    gate_.release();
    // Asks again and again until the answer comes from the cache on this thread.
    bool fromCache = false;
    for (int i = 0; i < 10'000'000 && !fromCache; ++i) {
        request(large, Uuid::random(), [&](ImageRequestPool::Bytes bytes) {
            if (std::this_thread::get_id() == tester_) fromCache = bytes != nullptr;
        });
    }
    ASSERT_TRUE(fromCache);
    ASSERT_TRUE(answers_.waitFor(1));
    waitIdle();
    // The joined waiters, which refer to this frame, have all been called once the delivery is counted done.
    for (int i = 0; i < 2000 && pool_->pendingCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pool_->pendingCount(), 0u);
    EXPECT_EQ(server_.requestCount("/large.png"), 1u);
}

TEST_F(ImageRequestPoolTest, OneWaiterWithdrawingKeepsTheRequestForTheOther) {
    const std::string held = url("/held.png");
    const Uuid leaving = Uuid::random();
    request(held, leaving, answers_.as("leaving"));
    request(held, Uuid::random(), answers_.as("staying"));
    pool_->cancelRequest(held, leaving);
    EXPECT_EQ(pool_->pendingCount(), 1u);
    gate_.release();
    ASSERT_TRUE(answers_.waitFor(1));
    waitIdle();
    EXPECT_EQ(answers_.list(), std::vector<std::string>{"staying 10"});
}

TEST_F(ImageRequestPoolTest, TheLastWaiterWithdrawingCancelsTheRequestAndNobodyIsCalled) {
    const std::string held = url("/held.png");
    const Uuid a = Uuid::random(), b = Uuid::random();
    request(held, a, answers_.as("a"));
    request(held, b, answers_.as("b"));
    pool_->cancelRequest(held, a);
    pool_->cancelRequest(held, b);
    pool_->cancelRequest(held, b);  // withdrawing twice changes nothing
    EXPECT_EQ(pool_->pendingCount(), 0u);
    waitIdle();
    EXPECT_TRUE(answers_.list().empty());

    // A new waiter starts a new request, whose answer is its own.
    gate_.release();
    request(held, Uuid::random(), answers_.as("again"));
    ASSERT_TRUE(answers_.waitFor(1));
    EXPECT_EQ(answers_.list(), std::vector<std::string>{"again 10"});
}

TEST_F(ImageRequestPoolTest, AnswersOutsideOneByteToTwelveMebibytesOrOutside2xxAreRefusedAndNotCached) {
    struct Case {
        const char* path;
        int status;
        std::size_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"/limit.png", 200, ImageRequestPool::maxDataBytes, true},
        {"/over.png", 200, ImageRequestPool::maxDataBytes + 1, false},
        {"/empty.png", 200, 0, false},
        {"/missing.png", 404, 100, false},
        {"/moved.png", 302, 100, false},
        {"/one.png", 200, 1, true},
    };
    for (const Case& c : cases) {
        server_.route("GET", c.path, [c](const LoopbackServer::Request&) {
            return LoopbackServer::Response{
                .status = c.status, .body = std::string(c.size, 'x'), .contentType = "image/png"};
        });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Answers answers;
        request(url(c.path), Uuid::random(), answers.as("got"));
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_EQ(answers.list().front(), c.accepted ? "got " + std::to_string(c.size) : "got none");
        // Only an accepted answer is kept: a refused one is asked for again.
        Answers again;
        request(url(c.path), Uuid::random(), again.as("again"));
        ASSERT_TRUE(again.waitFor(1));
        EXPECT_EQ(server_.requestCount(c.path), c.accepted ? 1u : 2u);
    }
}

TEST(ImageRequestPoolTimeout, APositiveFiniteTimeoutIsCappedAtThirtySecondsAndAnythingElseIsTen) {
    struct Case {
        double given;
        double used;
    };
    const Case cases[] = {
        {0, 10},
        {-3, 10},
        {std::numeric_limits<double>::infinity(), 10},
        {std::numeric_limits<double>::quiet_NaN(), 10},
        {0.5, 0.5},
        {30, 30},
        {45, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageRequestPool::effectiveTimeout(c.given), c.used) << c.given;
    }
}

}  // namespace
}  // namespace qor
