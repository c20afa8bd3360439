/*
 * Drives the handler with callback URLs and compares the result and the log line it writes. The
 * table goes through handlePayCallback and covers key lookup, number parsing and the mapping from
 * code to status and log level. The remaining tests look at query parameters, at requests, which
 * have no URL, and at the enum names used in the log message. A log capture in the fixture lets
 * the table check the logged text as well as the returned value.
 */
#include "qor/display/QORWeChatCallbackHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/platform/url/URL.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using Status = QORWeChatCallbackStatus;

// One callback URL with the fields and the log line it must produce; an absent `url` stands for a
// callback without one.
struct CallbackCase {
    const char* name;
    std::optional<std::string> url;
    Status status;
    std::optional<std::int64_t> errCode;
    std::optional<std::string> command;
    // The log line's level and message.
    const char* level;
    // The part after "wechat callback type=pay ", which the test puts in front itself.
    std::string message;
};

void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class WeChatCallbackTest : public ::testing::TestWithParam<CallbackCase> {
protected:
    // Debug lines show too: the level is part of what is checked.
    void SetUp() override { QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50); }
    // googletest builds a new fixture for each case, so the capture belongs to one case and the
    // line count below is not affected by the others.
    testkit::LogCapture log_;
};

TEST_P(WeChatCallbackTest, ReadsStatusAndCommandAndLogsThem) {
    const CallbackCase& c = GetParam();
    const auto url = c.url ? platform::URL::parse(*c.url) : std::nullopt;
    // Guards the table itself: a mistyped URL would parse to nothing and silently test the absent
    // URL instead.
    ASSERT_EQ(url.has_value(), c.url.has_value());
    const QORWeChatCallbackResult result = QORWeChatCallbackHandler::handlePayCallback(url);
    EXPECT_EQ(result.callbackType, QORWeChatCallbackType::pay);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errCode, c.errCode);
    EXPECT_EQ(result.command, c.command);
    EXPECT_EQ(result.originalURL, c.url);
    const auto lines = log_.lines();
    // Stops the case here if nothing was logged, because the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("[") + c.level + "]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[op=wechatCallback]"), std::string::npos) << lines[0];
    // The message is compared whole, so any change to its wording or field order must be made in
    // the table too.
    EXPECT_EQ(log_.messages()[0], "wechat callback type=pay " + c.message);
}

// The values probe the edges of parsing. "%20-2%20" decodes to " -2 " and must be trimmed before
// it reads as -2. "0x0" must not count as 0, which would be a success. 99999999999999999999 is
// beyond the 64-bit range and so gives no code. In the last case "type" wins although "cmd" comes
// first in the URL, because the handler's key order decides and not the query's.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, WeChatCallbackTest,
    ::testing::Values(CallbackCase{"absentURL", std::nullopt, Status::unknown, std::nullopt, std::nullopt, "DEBUG",
                                   "status=unknown errCode=- command=-"},
                      CallbackCase{"success", "wx1://pay/?errCode=0&type=5", Status::success, 0, "5", "DEBUG",
                                   "status=success errCode=0 command=5"},
                      CallbackCase{"errorIsLoud", "wx1://pay/?errCode=-1", Status::error, -1, std::nullopt, "ERROR",
                                   "status=error errCode=-1 command=-"},
                      CallbackCase{"cancelledWithSpaces", "wx1://pay/?errCode=%20-2%20", Status::cancelled, -2,
                                   std::nullopt, "WARNING", "status=cancelled errCode=-2 command=-"},
                      CallbackCase{"lowerCaseKeyFoundExactly", "wx1://pay/?errcode=0", Status::success, 0, std::nullopt,
                                   "DEBUG", "status=success errCode=0 command=-"},
                      CallbackCase{"capitalKeyFoundIgnoringCase", "wx1://pay/?ERRCODE=-2&CMD=%20go%20",
                                   Status::cancelled, -2, "go", "WARNING", "status=cancelled errCode=-2 command=go"},
                      // The empty errCode is found first and ends the search: "code" is never read.
                      CallbackCase{"emptyCodeStopsTheSearch", "wx1://pay/?errCode=&code=0", Status::unknown,
                                   std::nullopt, std::nullopt, "DEBUG", "status=unknown errCode=- command=-"},
                      CallbackCase{"otherCode", "wx1://pay/?resultCode=1", Status::unknown, 1, std::nullopt, "DEBUG",
                                   "status=unknown errCode=1 command=-"},
                      CallbackCase{"minusThree", "wx1://pay/?code=-3", Status::unknown, -3, std::nullopt, "DEBUG",
                                   "status=unknown errCode=-3 command=-"},
                      CallbackCase{"notANumber", "wx1://pay/?errCode=0x0&command=%20%20", Status::unknown, std::nullopt,
                                   std::nullopt, "DEBUG", "status=unknown errCode=- command=-"},
                      CallbackCase{"typeBeforeCmd", "wx1://pay/?cmd=b&type=a&errCode=99999999999999999999",
                                   Status::unknown, std::nullopt, "a", "DEBUG", "status=unknown errCode=- command=a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows how the query becomes a map: "flag" has no value and is left out, and of the two "state"
// entries the later one, "c", replaces the earlier.
TEST(WeChatCallbackReadTest, KeepsTheQueryAndNamesTheType) {
    const auto url = platform::URL::parse("wx1://oauth/?code=0&flag&state=a%26b&state=c");
    const QORWeChatCallbackResult entry = QORWeChatCallbackHandler::handleEntryCallback(url);
    EXPECT_EQ(entry.callbackType, QORWeChatCallbackType::entry);
    EXPECT_EQ(entry.parameters, (std::map<std::string, std::string>{{"code", "0"}, {"state", "c"}}));
    // The shorthand must give the same result as the general call with the type spelled out.
    QORWeChatCallbackResult asEntry = QORWeChatCallbackHandler::handleCallback(url, QORWeChatCallbackType::entry);
    EXPECT_EQ(entry, asEntry);
    EXPECT_FALSE(QORWeChatCallbackResult::verified) << "a callback URL proves nothing about who opened it";
}

TEST(WeChatCallbackReadTest, RequestsCarryOnlyTheirCommand) {
    // Spaces alone trim down to nothing, so the command is absent while the status is still
    // `request`.
    const auto spaces = QORWeChatCallbackHandler::handleRequest("   ", QORWeChatCallbackType::entry);
    EXPECT_EQ(spaces.status, Status::request);
    EXPECT_EQ(spaces.command, std::nullopt);
    const auto named = QORWeChatCallbackHandler::handleRequest(" launch ", QORWeChatCallbackType::unknown);
    // Comparing the whole struct also proves that a request leaves the code, the URL and the
    // parameters unset.
    EXPECT_EQ(named, (QORWeChatCallbackResult{.callbackType = QORWeChatCallbackType::unknown,
                                              .status = Status::request,
                                              .errCode = std::nullopt,
                                              .command = "launch",
                                              .originalURL = std::nullopt,
                                              .parameters = {}}));
}

// Checks that each status name converts back to its own value, and that reading is case-sensitive:
// "Success" and "PAY" match nothing.
TEST(WeChatCallbackReadTest, NamesReadBackExactly) {
    for (const Status status : allCases<Status>()) EXPECT_EQ(fromString<Status>(toString(status)), status);
    EXPECT_EQ(fromString<Status>("Success"), std::nullopt);
    EXPECT_EQ(fromString<QORWeChatCallbackType>("pay"), QORWeChatCallbackType::pay);
    EXPECT_EQ(fromString<QORWeChatCallbackType>("PAY"), std::nullopt);
}

}  // namespace
}  // namespace qor
