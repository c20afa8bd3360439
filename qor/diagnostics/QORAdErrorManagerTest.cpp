/*
 * Exercises the ad error manager from code text to final result: how codes are read from text,
 * which message and action follow, when the host's retry runs, what is logged and how a QORError
 * becomes a number. The fixture pairs the process-wide manager with a log capture and a counting
 * callback. GoogleTest builds a new fixture for each test, so the call count starts at zero every
 * time although the manager is shared.
 */
#include "qor/diagnostics/QORAdErrorManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/LogCapture.h"

namespace qor {
namespace {

// Counts calls instead of merely noting one, so a second, unwanted retry would show up in the
// assertions.
class CountingRetry : public QORAdErrorRetryCallback {
public:
    void onRetry() override { ++calls; }
    int calls = 0;
};

// The module and operation are fixed because the tests here vary just the error code and the debug
// description, the two inputs the reduction reads.
QORError errorWith(QORErrorCode code, std::string debugDescription) {
    return QORError(code, QORErrorContext{QORErrorModule::network, "send"}, std::nullopt, std::move(debugDescription));
}

class QORAdErrorManagerTest : public ::testing::Test {
protected:
    testkit::LogCapture logs;
    QORAdErrorManager& manager = QORAdErrorManager::shared();
    CountingRetry retry;
};

TEST_F(QORAdErrorManagerTest, CodeTextsReadByTheIntegerRule) {
    // Surrounding spaces are not trimmed, so "12 " and " 12" both fall back to -999. The last text
    // is one above the largest signed 64-bit value, 9223372036854775807, and is rejected rather
    // than clamped.
    const std::vector<std::pair<const char*, std::int64_t>> rows = {
        {"40002", 40002}, {"+7", 7},      {"-3", -3},
        {"", -999},       {"abc", -999},  {"12 ", -999},
        {" 12", -999},    {"0x1F", -999}, {"9223372036854775808", -999},
    };
    for (const auto& [text, code] : rows) {
        const QORAdErrorInfo info{std::string_view(text)};
        EXPECT_EQ(info.code, code) << '"' << text << '"';
        EXPECT_EQ(info.message, "");
    }
    // The number 5 and the text "5" must build equal values, compared by code and message
    // together.
    EXPECT_EQ(QORAdErrorInfo(5, "m"), QORAdErrorInfo("5", "m"));
    EXPECT_EQ(&QORAdErrorManager::shared(), &QORAdErrorManager::getInstance());
}

TEST_F(QORAdErrorManagerTest, ServerErrorRetriesOnlyWhenAskedAndGivenACallback) {
    const auto retried = manager.handleAdError(nullptr, QORAdErrorInfo(500, "busy"), "A1", &retry, true);
    EXPECT_EQ(retried.userMessage, "服务器暂时无法处理请求，请稍后重试");
    EXPECT_EQ(retried.action, QORAdErrorAction::retryableServerError);
    EXPECT_TRUE(retried.shouldOfferRetry());
    EXPECT_TRUE(retried.retryTriggered);
    EXPECT_EQ(retry.calls, 1);

    // The retry needs both the flag and a callback. Taking away either one leaves retryTriggered
    // false, while shouldOfferRetry stays true because it depends on the action alone.
    const auto noAuto = manager.handleAdError(nullptr, QORAdErrorInfo(500), "A1", &retry, false);
    const auto noCallback = manager.handleAdError(nullptr, QORAdErrorInfo(500), "A1", nullptr, true);
    for (const auto& result : {noAuto, noCallback}) {
        EXPECT_FALSE(result.retryTriggered);
        EXPECT_TRUE(result.shouldOfferRetry());
    }
    // Still 1 from the first call: the two later results did not reach the callback.
    EXPECT_EQ(retry.calls, 1);
}

TEST_F(QORAdErrorManagerTest, AdSpaceCodesUseFixedMessagesAndKeepTheOriginal) {
    // The fixed text replaces the server's message for the user, but originalMessage keeps "server
    // says no". Asking for auto retry does not change the action for this code.
    const auto invalid = manager.handleAdError(nullptr, QORAdErrorInfo(40001, "server says no"), "S", nullptr, true);
    EXPECT_EQ(invalid.userMessage, "广告位配置无效，请联系管理员核对");
    EXPECT_EQ(invalid.originalMessage, "server says no");
    EXPECT_EQ(invalid.action, QORAdErrorAction::invalidAdSpace);
    EXPECT_FALSE(invalid.shouldOfferRetry());

    // 40002 shares the action of 40001 and differs in its user text.
    const auto missing = manager.handleAdError(nullptr, QORAdErrorInfo(40002), "S", nullptr, true);
    EXPECT_EQ(missing.userMessage, "广告位不存在，请检查广告位ID");
    EXPECT_EQ(missing.action, QORAdErrorAction::invalidAdSpace);
    // The log carries the original message, not the fixed user text.
    EXPECT_TRUE(logs.anyLineContains("ad error handled adSpotId=S code=40001 msg=server says no"));
}

TEST_F(QORAdErrorManagerTest, OtherCodesBuildTheirMessagesAndTheDetailText) {
    // The id arrives as " A1\n" and is trimmed both in the field and inside the detail text. With
    // no original message the user text is built from the code, and the detail repeats it, then
    // lists the ad spot id and the code.
    const auto result = manager.handleAdError(nullptr, QORAdErrorInfo(12345), " A1\n", nullptr, false);
    EXPECT_EQ(result, (QORAdErrorHandlingResult{
                          .code = 12345,
                          .adSpotId = "A1",
                          .originalMessage = "",
                          .userMessage = "广告加载失败，错误码：12345",
                          .detailMessage = "广告加载失败，错误码：12345\n\n错误详情：\n广告位ID：A1\n错误码：12345",
                          .action = QORAdErrorAction::generalError,
                          .retryTriggered = false}));
    // A code without a fixed text shows the caller's own message when there is one.
    EXPECT_EQ(manager.handleAdError(nullptr, QORAdErrorInfo(7, "own text"), "x", nullptr, false).userMessage,
              "own text");
}

TEST_F(QORAdErrorManagerTest, WritesOneErrorLineForEachHandledError) {
    manager.handleAdError(nullptr, QORAdErrorInfo(12345, "m"), "A1", nullptr, false);
    const auto lines = logs.lines();
    // Checked before indexing, since lines[0] needs at least one entry; the assertion stops the
    // test otherwise.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR][module=sdk][op=adErrorManager][trace=-][req=-]"), std::string::npos) << lines[0];
    EXPECT_EQ(logs.messages()[0], "ad error handled adSpotId=A1 code=12345 msg=m");
}

TEST_F(QORAdErrorManagerTest, QORErrorsReduceToNumericCodes) {
    struct Row {
        QORError error;
        std::int64_t code;
    };
    // Exactly three ASCII digits after "status=" are taken: "status=5031" gives 503, and
    // "status=40 then status=302" skips the two-digit match and gives 302. With no usable digits
    // the result is 500, also for 404 written in Arabic-Indic digits. Placement errors split into
    // not found (40002) and disabled (40001).
    const std::vector<Row> rows = {
        {errorWith(QORErrorCode::missingPlacementInfo, "x"), 40002},
        {errorWith(QORErrorCode::strategyPlacementNotFound, "x"), 40002},
        {errorWith(QORErrorCode::placementDisabled, "x"), 40001},
        {errorWith(QORErrorCode::strategyPlacementDisabled, "x"), 40001},
        {errorWith(QORErrorCode::requestTimeout, ""), -2},
        {errorWith(QORErrorCode::invalidHTTPStatus, "status=404, body=x"), 404},
        {errorWith(QORErrorCode::invalidHTTPStatus, "status=5031"), 503},
        {errorWith(QORErrorCode::invalidHTTPStatus, "status=40 then status=302"), 302},
        {errorWith(QORErrorCode::invalidHTTPStatus, "no status here"), 500},
        {errorWith(QORErrorCode::invalidHTTPStatus, "status=\u0664\u0660\u0664"), 500},  // non-ASCII digits
        {errorWith(QORErrorCode::noFill, "x"), -999},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error.debugDescription);
        EXPECT_EQ(QORAdErrorManager::numericCode(row.error), row.code);
    }
}

TEST_F(QORAdErrorManagerTest, QORErrorFormUsesTheDebugDescriptionAsMessage) {
    // A readable 404 stays a general error, so the callback is not run even though auto retry is
    // on.
    const auto notFound = manager.handleAdError(
        nullptr, errorWith(QORErrorCode::invalidHTTPStatus, "status=404, body=x"), "A", &retry, true);
    EXPECT_EQ(notFound.code, 404);
    EXPECT_EQ(notFound.action, QORAdErrorAction::generalError);
    EXPECT_EQ(notFound.userMessage, "status=404, body=x");

    // The unreadable status becomes 500, which brings the fixed server text and the retry with it.
    const auto noStatus =
        manager.handleAdError(nullptr, errorWith(QORErrorCode::invalidHTTPStatus, "gateway"), "A", &retry, true);
    EXPECT_EQ(noStatus.code, 500);
    EXPECT_EQ(noStatus.userMessage, "服务器暂时无法处理请求，请稍后重试");
    EXPECT_TRUE(noStatus.retryTriggered);

    // The empty debug description counts as no message, so the text is built from the code -2.
    const auto timeout = manager.handleAdError(nullptr, errorWith(QORErrorCode::requestTimeout, ""), "A", &retry, true);
    EXPECT_EQ(timeout.code, -2);
    EXPECT_EQ(timeout.userMessage, "广告加载失败，错误码：-2");

    const auto noFill = manager.handleAdError(nullptr, errorWith(QORErrorCode::noFill, "none"), "A", &retry, true);
    EXPECT_EQ(noFill.code, -999);
    EXPECT_EQ(noFill.action, QORAdErrorAction::generalError);
    EXPECT_FALSE(noFill.retryTriggered);
    // Of the four calls above, just the one reduced to 500 ran the callback.
    EXPECT_EQ(retry.calls, 1);
}

// Names must match exactly, including case: "GeneralError" is not "generalError" and gives no
// value. The direct retry is checked with its own counter, and a null callback is ignored.
TEST_F(QORAdErrorManagerTest, ActionNamesRoundTrip) {
    for (auto action :
         {QORAdErrorAction::retryableServerError, QORAdErrorAction::invalidAdSpace, QORAdErrorAction::generalError}) {
        EXPECT_EQ(fromString<QORAdErrorAction>(toString(action)), action);
    }
    EXPECT_FALSE(fromString<QORAdErrorAction>("GeneralError").has_value());
    CountingRetry other;
    manager.triggerRetry(&other);
    manager.triggerRetry(nullptr);
    EXPECT_EQ(other.calls, 1);
}

}  // namespace
}  // namespace qor
