#include "qor/compat/IntelligentRetryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/util/TimeUtils.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using Manager = IntelligentRetryManager;
using Category = Manager::ErrorCategory;
using Strategy = Manager::RetryStrategy;
using testkit::ManualClockAt;

// Records each callback as "<event>@<ms since origin>".
class RecordingRetryCallback : public IntelligentRetryCallback {
public:
    std::function<void()> onAny;
    std::int64_t origin = ManualClockAt::kStartMillis;

    void executeOperation() override { record("execute"); }
    void onRetrySuccess() override { record("success"); }
    void onRetryFailed(std::optional<std::string> reason) override { record("failed:" + reason.value_or("-")); }
    void onMaxRetriesExceeded() override { record("max"); }

    std::vector<std::string> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        events_.clear();
    }

private:
    void record(std::string event) {
        {
            std::lock_guard guard(mutex_);
            events_.push_back(event + "@" + std::to_string(TimeUtils::millisecondsTimestamp() - origin));
        }
        if (onAny) onAny();
    }

    std::mutex mutex_;
    std::vector<std::string> events_;
};

class IntelligentRetryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager().clearAllRetryStates(); }
    void TearDown() override {
        platform::MainLoop::shared().drain();
        manager().clearAllRetryStates();
    }

    static Manager& manager() { return Manager::getInstance(); }

    // Moves the clock and runs whatever became due on the main queue.
    void advance(std::int64_t millis) {
        clock.advanceMillis(millis);
        platform::MainLoop::shared().drain();
    }

    ManualClockAt clock;
    std::shared_ptr<RecordingRetryCallback> callback = std::make_shared<RecordingRetryCallback>();
};

TEST_F(IntelligentRetryManagerTest, CategorizesCodeRangesBeforeTheMessage) {
    struct Case {
        std::int64_t code;
        std::optional<std::string_view> message;
        Category expected;
    };
    const Case cases[] = {
        {9900, "config missing", Category::sdkInitError},
        {400, std::nullopt, Category::networkError},
        {404, "config missing", Category::networkError},
        {499, "permission", Category::networkError},
        {500, std::nullopt, Category::serverError},
        {599, "config", Category::serverError},
        {600, std::nullopt, Category::unknownError},
        {9899, "permission denied", Category::configError},
        {0, "bad config file", Category::configError},
        {0, "配置丢失", Category::configError},
        {0, "no permission granted", Category::permissionError},
        {0, "缺少权限", Category::permissionError},
        {0, "Permission denied", Category::unknownError},
        {0, "CONFIG", Category::unknownError},
        {0, std::nullopt, Category::unknownError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Manager::categorizeError(c.code, c.message), c.expected)
            << c.code << " " << c.message.value_or("<absent>");
    }
}

TEST_F(IntelligentRetryManagerTest, CategoryAndStrategyTables) {
    struct Row {
        Category category;
        std::string_view raw;
        std::string_view description;
        bool retryable;
        std::int64_t maxRetries;
        std::int64_t baseDelay;
    };
    const Row rows[] = {
        {Category::networkError, "networkError", "网络错误", true, 5, 1000},
        {Category::serverError, "serverError", "服务器错误", true, 3, 2000},
        {Category::configError, "configError", "配置错误", true, 2, 5000},
        {Category::permissionError, "permissionError", "权限错误", false, 0, 0},
        {Category::sdkInitError, "sdkInitError", "SDK初始化错误", true, 3, 3000},
        {Category::unknownError, "unknownError", "未知错误", true, 2, 2000},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(toString(r.category), r.raw);
        EXPECT_EQ(fromString<Category>(r.raw), r.category);
        EXPECT_EQ(getDescription(r.category), r.description);
        EXPECT_EQ(isRetryable(r.category), r.retryable);
        EXPECT_EQ(getMaxRetries(r.category), r.maxRetries);
        EXPECT_EQ(getBaseDelay(r.category), r.baseDelay);
    }
    EXPECT_FALSE(fromString<Category>("NetworkError"));
    EXPECT_FALSE(fromString<Category>(""));

    EXPECT_EQ(getDescription(Strategy::immediate), "立即重试");
    EXPECT_EQ(getDescription(Strategy::linearBackoff), "线性退避");
    EXPECT_EQ(getDescription(Strategy::exponentialBackoff), "指数退避");
    EXPECT_EQ(getDescription(Strategy::fixedInterval), "固定间隔");
    struct Delay {
        Strategy strategy;
        std::int64_t count;
        std::int64_t expected;
    };
    const Delay delays[] = {
        {Strategy::immediate, 4, 0},
        {Strategy::linearBackoff, 0, 0},
        {Strategy::linearBackoff, 3, 300},
        {Strategy::fixedInterval, 7, 100},
        {Strategy::exponentialBackoff, 0, 100},
        {Strategy::exponentialBackoff, 1, 100},
        {Strategy::exponentialBackoff, 2, 200},
        {Strategy::exponentialBackoff, 11, 102400},
        {Strategy::exponentialBackoff, 50, 102400},
    };
    for (const Delay& d : delays) {
        EXPECT_EQ(Manager::delayFor(d.strategy, 100, d.count), d.expected) << toString(d.strategy) << d.count;
    }
}

TEST_F(IntelligentRetryManagerTest, BackoffPerCategoryThenMaxRetriesExceeded) {
    struct Case {
        std::int64_t code;
        std::vector<std::int64_t> delays;
    };
    const Case cases[] = {
        {404, {1000, 1000, 2000, 4000, 8000}},
        {503, {2000, 2000, 4000}},
        {9900, {3000, 3000, 6000}},
        {0, {2000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string key = "op" + std::to_string(c.code);
        for (const std::int64_t delay : c.delays) {
            callback->clear();
            manager().executeWithRetry(key, c.code, std::nullopt, callback);
            advance(delay - 1);
            EXPECT_TRUE(callback->events().empty()) << "ran before its delay of " << delay;
            const std::int64_t due = TimeUtils::millisecondsTimestamp() + 1 - ManualClockAt::kStartMillis;
            advance(1);
            EXPECT_EQ(callback->events(), std::vector<std::string>{"execute@" + std::to_string(due)});
        }
        callback->clear();
        manager().executeWithRetry(key, c.code, std::nullopt, callback);
        advance(100000);
        EXPECT_EQ(callback->events().size(), 1u);
        EXPECT_TRUE(callback->events().front().starts_with("max@"));
        EXPECT_EQ(manager().getRetryState(key)->retryCount, static_cast<std::int64_t>(c.delays.size()));
    }
}

TEST_F(IntelligentRetryManagerTest, PermissionErrorIsNeverRetried) {
    manager().executeWithRetry("fresh", 0, "permission", callback);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"max@0"});
    const auto state = manager().getRetryState("fresh");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->retryCount, 0);
    EXPECT_EQ(state->lastErrorCategory, Category::permissionError);
    EXPECT_EQ(state->firstRetryTime, ManualClockAt::kStartMillis);
}

TEST_F(IntelligentRetryManagerTest, WindowClosesFiveMinutesAfterTheFirstFailure) {
    struct Case {
        std::int64_t elapsed;
        bool retried;
    };
    for (const Case c : {Case{300000, true}, Case{300001, false}}) {
        manager().clearAllRetryStates();
        callback->clear();
        manager().executeWithRetry(" window\n", 404, std::nullopt, callback);
        advance(c.elapsed);
        callback->clear();
        // The key is trimmed: this is the same record.
        manager().executeWithRetry("window", 404, std::nullopt, callback);
        advance(1000);
        ASSERT_EQ(callback->events().size(), 1u);
        EXPECT_EQ(callback->events().front().starts_with("execute@"), c.retried) << c.elapsed;
    }
}

TEST_F(IntelligentRetryManagerTest, CircuitBreakerHoldsForAMinuteAndTheGateComesFirst) {
    manager().markFinalFailure("breaker");
    EXPECT_EQ(manager().getRetryStatistics("breaker"), "重试次数: 0, 最后重试: 0, 断路器: 开启");

    advance(59999);
    manager().executeWithRetry("breaker", 404, std::nullopt, callback);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"failed:断路器开启@59999"});
    EXPECT_EQ(manager().getRetryState("breaker")->retryCount, 0);

    advance(1);
    callback->clear();
    manager().executeWithRetry("breaker", 404, std::nullopt, callback);
    advance(1000);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"execute@61000"});
    EXPECT_EQ(manager().getRetryStatistics("breaker"),
              "重试次数: 1, 最后重试: " + std::to_string(ManualClockAt::kStartMillis + 60000) + ", 断路器: 关闭");

    // Budget used up, breaker open again: the budget answers.
    manager().executeWithRetry("spent", 0, "config", callback);
    manager().executeWithRetry("spent", 0, "config", callback);
    advance(20000);
    manager().markFinalFailure("spent");
    callback->clear();
    manager().executeWithRetry("spent", 0, "config", callback);
    ASSERT_EQ(callback->events().size(), 1u);
    EXPECT_TRUE(callback->events().front().starts_with("max@"));
}

TEST_F(IntelligentRetryManagerTest, StatisticsAndResetsKeepOrDropRecords) {
    EXPECT_EQ(manager().getRetryStatistics("none"), "无重试记录");
    EXPECT_FALSE(manager().getRetryState("none"));
    manager().clearRetryState("none");
    manager().markSuccess("none");
    EXPECT_FALSE(manager().getRetryState("none"));

    for (int i = 0; i < 2; ++i) manager().executeWithRetry("kept", 0, std::nullopt, callback);
    advance(2000);
    manager().markFinalFailure("kept");
    manager().executeWithRetry("kept", 0, std::nullopt, callback);
    EXPECT_EQ(callback->events().back(), "max@2000");
    manager().markSuccess(" kept ");
    EXPECT_EQ(manager().getRetryStatistics("kept"), "重试次数: 0, 最后重试: 0, 断路器: 关闭");
    callback->clear();
    manager().executeWithRetry("kept", 0, std::nullopt, callback);
    advance(2000);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"execute@4000"});

    manager().enableOfflineMode(std::any{});
    manager().enableRestrictedMode(std::string("ctx"));
    manager().clearAllRetryStates();
    EXPECT_EQ(manager().getRetryStatistics("kept"), "无重试记录");
    EXPECT_FALSE(manager().isOfflineMode(std::any{}));
    EXPECT_FALSE(manager().isRestrictedMode(std::string("ctx")));
}

TEST_F(IntelligentRetryManagerTest, BlankKeyOrMissingCallbackIsIgnored) {
    manager().executeWithRetry("  ", 404, std::nullopt, callback);
    manager().executeWithRetry(std::nullopt, 404, std::nullopt, callback);
    manager().executeWithRetry("k", 404, std::nullopt, nullptr);
    manager().handle9900Error(true, "timeout", nullptr);
    advance(10000);
    EXPECT_TRUE(callback->events().empty());
    EXPECT_FALSE(manager().getRetryState("k"));
    EXPECT_FALSE(manager().getRetryState(Manager::kSdkInitOperation));
}

TEST_F(IntelligentRetryManagerTest, InitFailureRouting) {
    struct Case {
        const char* name;
        std::any context;
        std::optional<std::string_view> message;
        std::string expected;  // callback events after 3 s
        std::string log;       // the one log message, or empty
        std::string offlineKey;
        std::string restrictedKey;
    };
    const Case cases[] = {
        {"network with network", true, "Network Timeout", "execute@3000", "", "", ""},
        {"network without network", false, "网络不可用", "success@0", "offline mode enabled", "false", ""},
        {"network, text context", std::string("ctx"), "timeout", "success@0", "offline mode enabled", "ctx", ""},
        {"network, no context", std::any{}, "NETWORK down", "success@0", "offline mode enabled", "default", ""},
        {"config", true, "INVALID token", "execute@3000", "clear corrupted config requested", "", ""},
        {"permission", 7, "Access DENIED", "success@0", "restricted mode enabled", "", "7"},
        {"absent", true, std::nullopt, "execute@3000", "", "", ""},
        {"generic", true, "boom", "execute@3000", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager().clearAllRetryStates();
        callback->clear();
        callback->origin = TimeUtils::millisecondsTimestamp();
        testkit::LogCapture log;
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        manager().handle9900Error(c.context, c.message, callback);
        advance(3000);
        EXPECT_EQ(callback->events(), std::vector<std::string>{c.expected});
        const bool retried = c.expected.starts_with("execute");
        EXPECT_EQ(manager().getRetryState(Manager::kSdkInitOperation).has_value(), retried);
        if (retried) {
            EXPECT_EQ(manager().getRetryState(Manager::kSdkInitOperation)->lastErrorCategory, Category::sdkInitError);
        }
        EXPECT_EQ(log.messages(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
        if (!c.log.empty()) {
            EXPECT_TRUE(log.anyLineContains("retryRecovery"));
        }
        if (!c.offlineKey.empty()) {
            EXPECT_TRUE(manager().isOfflineMode(std::string(c.offlineKey)));
        }
        if (!c.restrictedKey.empty()) {
            EXPECT_TRUE(manager().isRestrictedMode(std::string(c.restrictedKey)));
        }
        clock.advanceMillis(1000);
    }
    // Every init failure shares one record: the fourth retry is refused.
    manager().clearAllRetryStates();
    callback->clear();
    callback->origin = TimeUtils::millisecondsTimestamp();
    for (int i = 0; i < 4; ++i) manager().handle9900Error(true, std::nullopt, callback);
    advance(3000);
    advance(3000);
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"max@0", "execute@3000", "execute@3000", "execute@6000"}));
}

TEST_F(IntelligentRetryManagerTest, ContextKeysAndNetworkAvailability) {
    EXPECT_EQ(Manager::contextKey(std::any{}), "default");
    EXPECT_EQ(Manager::contextKey(true), "true");
    EXPECT_EQ(Manager::contextKey(false), "false");
    EXPECT_EQ(Manager::contextKey(42), "42");
    EXPECT_EQ(Manager::contextKey("act"), "act");
    EXPECT_EQ(Manager::contextKey(std::string("act")), "act");
    EXPECT_TRUE(Manager::isNetworkAvailable(true));
    for (const std::any& other : {std::any{}, std::any{false}, std::any{1}, std::any{std::string("true")}}) {
        EXPECT_FALSE(Manager::isNetworkAvailable(other));
    }
}

TEST_F(IntelligentRetryManagerTest, CallbacksMayCallBackIntoTheManager) {
    callback->onAny = [] { Manager::getInstance().clearRetryState("reentrant"); };
    manager().executeWithRetry("reentrant", 0, "permission", callback);
    manager().markFinalFailure("reentrant");
    manager().executeWithRetry("reentrant", 404, std::nullopt, callback);
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"max@0", "failed:断路器开启@0"}));
    EXPECT_EQ(manager().getRetryStatistics("reentrant"), "重试次数: 0, 最后重试: 0, 断路器: 关闭");
}

TEST_F(IntelligentRetryManagerTest, ConcurrentReportsNeverExceedTheBudget) {
    std::atomic<int> granted = 0;
    std::atomic<int> refused = 0;
    class Counting : public IntelligentRetryCallback {
    public:
        Counting(std::atomic<int>& granted, std::atomic<int>& refused) : granted_(granted), refused_(refused) {}
        void executeOperation() override { ++granted_; }
        void onRetrySuccess() override {}
        void onRetryFailed(std::optional<std::string>) override { ++refused_; }
        void onMaxRetriesExceeded() override { ++refused_; }

    private:
        std::atomic<int>& granted_;
        std::atomic<int>& refused_;
    };
    auto counting = std::make_shared<Counting>(granted, refused);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) Manager::getInstance().executeWithRetry("shared", 404, std::nullopt, counting);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 75);
    EXPECT_EQ(manager().getRetryState("shared")->retryCount, 5);
    advance(10000);
    EXPECT_EQ(granted.load(), 5);
}

}  // namespace
}  // namespace qor
