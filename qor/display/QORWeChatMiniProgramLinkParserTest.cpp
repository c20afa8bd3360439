/*
 * Runs the mini-program link parser and its open step against fixed links and a scripted URL
 * service. The table rows go through parseLink and have every field of the result compared, then
 * the debug text is checked word for word. The open tests first give the shared URL service an
 * answer per scheme, run the handler's task to its end, and then read back the requests the
 * service recorded. That service is one object for the whole process, so the fixture resets it
 * before and after each test.
 */
#include "qor/display/QORWeChatMiniProgramLinkParser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::URLOpenService;
using Params = std::map<std::string, std::string>;
using Text = std::optional<std::string>;

// One row: the link and the whole result expected of it. The two success flags have no column,
// since the test derives both from whether an error is expected.
struct ParseCase {
    const char* name;
    Text input;
    Text error;  // absent: success
    std::string original;
    Text action;
    Text id;
    Text path;
    Params parameters;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message instead of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class MiniProgramParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MiniProgramParseTest, GivesTheResultOfTheTable) {
    const ParseCase& c = GetParam();
    // An absent input must arrive as absent, not as an empty text. The view borrows from the row,
    // which outlives the call.
    const auto input = c.input ? std::optional<std::string_view>(*c.input) : std::nullopt;
    const QORWeChatMiniProgramParseResult result = QORWeChatMiniProgramLinkParser::parseLink(input);
    // Both flags follow the error column: a row without an error expects true twice, a row with
    // one expects false twice.
    EXPECT_EQ(result.isSuccess, !c.error);
    EXPECT_EQ(result.shouldOpenInWeChat, !c.error);
    EXPECT_EQ(result.errorMessage, c.error);
    EXPECT_EQ(result.originalUrl, c.original);
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(result.miniProgramId, c.id);
    EXPECT_EQ(result.miniProgramPath, c.path);
    EXPECT_EQ(result.parameters, c.parameters);
}

// The slash in the path is encoded twice: the components' decoding turns %252F into %2F and a
// further pass turns that into "/", so the table expects "pages/index".
constexpr const char* kUclink = "https://uclink.example/go?action=wechat_mini_app&user_name=gh_1&path=pages%252Findex";

// The last argument names each test after its row, so names must be unique and hold only letters,
// digits and underscores. A link that fails recognition gives no parameters, while a uclink that
// fails a later check keeps what was read: with action=wechat_mini_app&action=web the later value
// wins, and the result carries "web" beside the error. An empty user_name stays in the parameters
// as "" but leaves the account absent. In the row encoded three times, %25252F becomes %252F, then
// %2F, then "/".
INSTANTIATE_TEST_SUITE_P(
    Links, MiniProgramParseTest,
    ::testing::Values(
        ParseCase{"absent", std::nullopt, "URL is empty", "", {}, {}, {}, {}},
        ParseCase{"blank", "\t ", "URL is empty", "\t ", {}, {}, {}, {}},
        ParseCase{"webLink",
                  " https://shop.example/ ",
                  "Not a WeChat mini program link",
                  "https://shop.example/",
                  {},
                  {},
                  {},
                  {}},
        ParseCase{"businessLinkInCapitals",
                  "WEIXIN://DL/BUSINESS/?t=abc",
                  std::nullopt,
                  "WEIXIN://DL/BUSINESS/?t=abc",
                  {},
                  {},
                  {},
                  Params{{"t", "abc"}}},
        ParseCase{"wxp", "wxp://f2f0abc", std::nullopt, "wxp://f2f0abc", {}, {}, {}, {}},
        ParseCase{"mentionInAQueryValue",
                  "https://a.example/?note=WeixinMiniProgram",
                  std::nullopt,
                  "https://a.example/?note=WeixinMiniProgram",
                  {},
                  {},
                  {},
                  Params{{"note", "WeixinMiniProgram"}}},
        ParseCase{"uclinkWithoutTheActionText",
                  "https://uclink.example/go?user_name=gh_1",
                  "Not a WeChat mini program link",
                  "https://uclink.example/go?user_name=gh_1",
                  {},
                  {},
                  {},
                  {}},
        ParseCase{"uclink", kUclink, std::nullopt, kUclink, "wechat_mini_app", "gh_1", "pages/index",
                  Params{{"action", "wechat_mini_app"}, {"user_name", "gh_1"}, {"path", "pages/index"}}},
        ParseCase{"uclinkActionInCapitals",
                  "https://uclink.example/?ACTION=x&action=WECHAT_MINI_APP&user_name=gh_1",
                  std::nullopt,
                  "https://uclink.example/?ACTION=x&action=WECHAT_MINI_APP&user_name=gh_1",
                  "WECHAT_MINI_APP",
                  "gh_1",
                  {},
                  Params{{"ACTION", "x"}, {"action", "WECHAT_MINI_APP"}, {"user_name", "gh_1"}}},
        ParseCase{"uclinkLaterActionCounts",
                  "https://uclink.example/?action=wechat_mini_app&action=web&user_name=gh_1",
                  "uclink action is not wechat_mini_app",
                  "https://uclink.example/?action=wechat_mini_app&action=web&user_name=gh_1",
                  "web",
                  "gh_1",
                  {},
                  Params{{"action", "web"}, {"user_name", "gh_1"}}},
        ParseCase{"uclinkEmptyUserName", "https://uclink.example/?action=wechat_mini_app&user_name=&path=p",
                  "uclink is missing user_name", "https://uclink.example/?action=wechat_mini_app&user_name=&path=p",
                  "wechat_mini_app", std::nullopt, "p",
                  Params{{"action", "wechat_mini_app"}, {"user_name", ""}, {"path", "p"}}},
        // Not trimmed: a blank account is still an account.
        ParseCase{"uclinkBlankUserName",
                  "https://uclink.example/?action=wechat_mini_app&user_name=%2520",
                  std::nullopt,
                  "https://uclink.example/?action=wechat_mini_app&user_name=%2520",
                  "wechat_mini_app",
                  " ",
                  {},
                  Params{{"action", "wechat_mini_app"}, {"user_name", " "}}},
        ParseCase{"threeTimesEncoded",
                  "weixin://dl/business/?path=pages%25252Fa%25253Fq%25253D1",
                  std::nullopt,
                  "weixin://dl/business/?path=pages%25252Fa%25253Fq%25253D1",
                  {},
                  {},
                  "pages/a?q=1",
                  Params{{"path", "pages/a?q=1"}}},
        // Recognised by its text, though the components cannot read it: no parameters, still a link.
        ParseCase{"unparsable", "weixin://dl/business/a b", std::nullopt, "weixin://dl/business/a b", {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent field still prints its label and the space after it, and the text ends without a line
// break, even with no parameters to list.
TEST(MiniProgramLinkTest, DebugInfoOfAFailureShowsEmptyLines) {
    EXPECT_EQ(
        QORWeChatMiniProgramLinkParser::getDebugInfo(QORWeChatMiniProgramLinkParser::parseLink("https://a.example/")),
        "WeChatMiniProgramLinkParser Debug Info:\nSuccess: false\nError: Not a WeChat mini program link\n"
        "Original: https://a.example/\nAction: \nMiniProgramId: \nMiniProgramPath: \nOpenInWeChat: false\n"
        "Parameters (0):");
    // A wxp link fills the account from user_name too, though it needs none to succeed. Parameters
    // are listed in key order, so b comes before user_name.
    EXPECT_EQ(QORWeChatMiniProgramLinkParser::getDebugInfo(
                  QORWeChatMiniProgramLinkParser::parseLink("wxp://x?b=2&user_name=gh")),
              "WeChatMiniProgramLinkParser Debug Info:\nSuccess: true\nError: \nOriginal: wxp://x?b=2&user_name=gh\n"
              "Action: \nMiniProgramId: gh\nMiniProgramPath: \nOpenInWeChat: true\nParameters (2):\n  b = 2\n"
              "  user_name = gh");
    EXPECT_EQ(QORWeChatMiniProgramLinkParser::getDebugInfo(std::nullopt), "ParseResult is null");
}

// Runs the handler through the system opener, with the scripted service standing in for the
// platform.
class MiniProgramHandleTest : public ::testing::Test {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    void TearDown() override {
        // Work still queued on the main loop runs before the reset, so that it cannot leave
        // requests behind for the next test.
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }

    // The input's type picks the overload. A bare std::nullopt would fit both, so callers pass a
    // typed empty optional.
    template <class Input>
    bool handle(const Input& input) {
        auto task = QORWeChatMiniProgramLinkParser::handleWeChatMiniProgram(input, std::nullopt, opener);
        // The handler works on the worker pool, so its value is read only after it has finished.
        // The main loop keeps running meanwhile, so work posted to it can proceed.
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }));
        return task.value();
    }

    std::shared_ptr<QORURLOpener> opener = std::make_shared<QORSystemURLOpener>();
};

// Covers a link that opens, one the system accepts but then fails to open, and an absent input for
// each overload.
TEST_F(MiniProgramHandleTest, OpensTheLinkItselfWhenTheSystemCan) {
    URLOpenService::shared().setAnswerForScheme("weixin", URLOpenService::Answer::opens());
    URLOpenService::shared().setAnswerForScheme("wxp", URLOpenService::Answer::failsToOpen());
    EXPECT_TRUE(handle(std::optional<std::string_view>(" weixin://dl/business/?t=1 ")));
    EXPECT_FALSE(handle(std::optional<std::string_view>("wxp://f2f")));
    EXPECT_FALSE(handle(std::optional<std::string_view>()));
    EXPECT_FALSE(handle(std::optional<QORWeChatMiniProgramParseResult>()));
    const auto requests = URLOpenService::shared().requests();
    // The two links leave two requests each, with the open as the second of its pair, hence
    // indexes 1 and 3. The absent inputs leave none.
    ASSERT_EQ(requests.size(), 4u);
    // The blanks around the input are gone: what is opened is the trimmed link.
    EXPECT_EQ(requests[1], (URLOpenService::Request{URLOpenService::RequestKind::open, "weixin://dl/business/?t=1"}));
    EXPECT_EQ(requests[3], (URLOpenService::Request{URLOpenService::RequestKind::open, "wxp://f2f"}));
}

// All three links are recognised by their text, so the refusals come from the open step and not
// from a failed parse.
TEST_F(MiniProgramHandleTest, RefusesUclinksAndUnsafeSchemesWithoutAskingTheSystem) {
    testkit::LogCapture log;
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    EXPECT_FALSE(handle(std::optional<std::string_view>(kUclink)));
    // Recognised only because the text mentions weixinminiprogram; its scheme then rules out
    // opening.
    EXPECT_FALSE(handle(std::optional<std::string_view>("javascript:alert(1)//weixinminiprogram")));
    // The table shows this link parsing with success, yet it must not reach the service.
    EXPECT_FALSE(handle(std::optional<std::string_view>("weixin://dl/business/a b")));
    EXPECT_TRUE(URLOpenService::shared().requests().empty());
    // The list is compared whole, so only the uclink refusal may log; the other two must stay
    // silent even at debug level.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"wechat uclink requires native WeChat SDK; direct open skipped"}));
}

}  // namespace
}  // namespace qor
