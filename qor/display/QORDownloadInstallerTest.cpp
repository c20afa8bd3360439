/*
 * Drives the download installer through the system opener, with URLOpenService set up to give the
 * system's answers. Each test sets an answer by scheme or URL, starts a download, drains the main
 * loop so that the answer arrives, and then compares the installer's state with what the recording
 * callback or listener heard. The table covers single starts through both entry points; the state
 * tests cover overlapping starts, a released installer and the install-end URLs. The service and
 * the main loop are shared by the whole process, so the fixture cleans up around every test.
 */
#include "qor/display/QORDownloadInstaller.h"

#include <gtest/gtest.h>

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
using Answer = URLOpenService::Answer;
using State = QORDownloadStatus;
using Lines = std::vector<std::string>;

// Writes down each call as one line. The error's URL always follows the kind, so an empty URL
// gives "fail emptyURL " with a trailing space.
class RecordingCallBack final : public QORDownloadCallBack {
public:
    Lines lines;
    void onDownloadStart() override { lines.push_back("start"); }
    void onDownloadFail(const QORDownloadInstallerError& error) override {
        lines.push_back("fail " + std::string(toString(error.kind)) + " " + error.url);
    }
};

// The listener gets only the error's description, so its lines hold the full message instead of
// the kind.
class RecordingListener final : public QORDownloadInstallerListener {
public:
    Lines lines;
    void onDownloadStart() override { lines.push_back("start"); }
    void onDownloadFailed(const std::string& message) override { lines.push_back("failed " + message); }
};

// One start and what must come of it. The returned status and the later one differ only when the
// system accepts the URL and then fails to open it: started first, downloadError after the answer.
struct DownloadCase {
    const char* name;
    std::string url;
    // Set for the https scheme alone, so it plays no part in rows whose text is blank, not a URL
    // or of another scheme.
    Answer https;
    State returned;
    State after;  // once the system has answered
    std::optional<std::string> afterURL;
    Lines callbackHeard;
    Lines listenerHeard;
};

// GoogleTest finds this by its name and prints the case's name in place of the struct's raw bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class DownloadInstallerTest : public ::testing::TestWithParam<DownloadCase> {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    void TearDown() override {
        // Answers still queued must run before the reset, or they would arrive during the next
        // test.
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }

    std::shared_ptr<QORDownloadInstaller> installer =
        QORDownloadInstaller::make(std::make_shared<QORSystemURLOpener>());
};

// Runs the same row twice, once through downloadAndInstall with a callback and once through start
// with a listener, since both must give the same states.
TEST_P(DownloadInstallerTest, HandsTheURLToTheSystemAndTellsTheCaller) {
    const DownloadCase& c = GetParam();
    URLOpenService::shared().setAnswerForScheme("https", c.https);

    auto callback = std::make_shared<RecordingCallBack>();
    EXPECT_EQ(installer->downloadAndInstall(c.url, callback), c.returned);
    // The returned status is known at once, but a failure of the open itself shows only after the
    // main loop has run.
    platform::MainLoop::shared().drain();
    EXPECT_EQ(installer->currentStatus(), c.after);
    EXPECT_EQ(installer->currentURL(), c.afterURL);
    EXPECT_EQ(callback->lines, c.callbackHeard);

    // Clears the status and URL of the first half, so the second cannot pass on leftovers.
    installer->destroy();
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(installer->start(std::nullopt, c.url, std::nullopt, {}, listener), c.returned);
    platform::MainLoop::shared().drain();
    EXPECT_EQ(installer->currentStatus(), c.after);
    EXPECT_EQ(listener->lines, c.listenerHeard);
}

// The rows follow the order of the checks in openURL. " \t" trims to nothing and stops at
// emptyURL; the app scheme and the script stop at the link check; "noApp" passes that but is
// refused by canOpen, so no "start" is heard. Only "systemRefuses" gets as far as open(), which is
// why its failure comes after a "start".
INSTANTIATE_TEST_SUITE_P(
    URLs, DownloadInstallerTest,
    ::testing::Values(DownloadCase{"opened",
                                   "  https://d.example/app.apk\n",
                                   Answer::opens(),
                                   State::started,
                                   State::started,
                                   "https://d.example/app.apk",
                                   {"start"},
                                   {"start"}},
                      DownloadCase{"blank",
                                   " \t",
                                   Answer::opens(),
                                   State::downloadError,
                                   State::downloadError,
                                   std::nullopt,
                                   {"fail emptyURL "},
                                   {"failed Download URL is empty"}},
                      DownloadCase{"notAURL",
                                   " not a url ",
                                   Answer::opens(),
                                   State::downloadError,
                                   State::downloadError,
                                   std::nullopt,
                                   {"fail invalidURL not a url"},
                                   {"failed Invalid download URL: not a url"}},
                      DownloadCase{"appScheme",
                                   "itms-services://?action=download-manifest",
                                   Answer::opens(),
                                   State::downloadError,
                                   State::downloadError,
                                   std::nullopt,
                                   {"fail invalidURL itms-services://?action=download-manifest"},
                                   {"failed Invalid download URL: itms-services://?action=download-manifest"}},
                      DownloadCase{"script",
                                   "javascript:alert(1)",
                                   Answer::opens(),
                                   State::downloadError,
                                   State::downloadError,
                                   std::nullopt,
                                   {"fail invalidURL javascript:alert(1)"},
                                   {"failed Invalid download URL: javascript:alert(1)"}},
                      DownloadCase{"noApp",
                                   "https://d.example/a",
                                   Answer::refuses(),
                                   State::downloadError,
                                   State::downloadError,
                                   std::nullopt,
                                   {"fail cannotOpenURL https://d.example/a"},
                                   {"failed Cannot open download URL: https://d.example/a"}},
                      DownloadCase{"systemRefuses",
                                   "https://d.example/a",
                                   Answer::failsToOpen(),
                                   State::started,
                                   State::downloadError,
                                   std::nullopt,
                                   {"start", "fail openFailed https://d.example/a"},
                                   {"start", "failed Failed to open download URL: https://d.example/a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses the set-up, tear-down and installer for tests without a parameter; GetParam() must not be
// called in them.
class DownloadInstallerStateTest : public DownloadInstallerTest {};

TEST_F(DownloadInstallerStateTest, ALateFailureNeverOverwritesANewerStart) {
    // A pending answer is held back until completePendingOpens, which lets the second start
    // overtake the first.
    URLOpenService::shared().setAnswerForURL("https://d.example/old",
                                             Answer{true, URLOpenService::OpenOutcome::pending});
    auto oldCallback = std::make_shared<RecordingCallBack>();
    auto newCallback = std::make_shared<RecordingCallBack>();
    EXPECT_EQ(installer->downloadAndInstall("https://d.example/old", oldCallback), State::started);
    EXPECT_EQ(installer->downloadAndInstall("https://d.example/new", newCallback), State::started);
    platform::MainLoop::shared().drain();

    // The old open holds token 1 while the newest is 2, so its failure reaches oldCallback but
    // leaves the status and URL of the new start alone.
    URLOpenService::shared().completePendingOpens(false);
    platform::MainLoop::shared().drain();
    EXPECT_EQ(oldCallback->lines, (Lines{"start", "fail openFailed https://d.example/old"}));
    EXPECT_EQ(newCallback->lines, (Lines{"start"}));
    EXPECT_EQ(installer->currentStatus(), State::started);
    EXPECT_EQ(installer->currentURL(), "https://d.example/new");

    // Nor does it overwrite a reset.
    EXPECT_EQ(installer->downloadAndInstall("https://d.example/old", oldCallback), State::started);
    // The third start drew token 3 and destroy() moves on to 4, so the failure that follows finds
    // its token outdated.
    installer->destroy();
    URLOpenService::shared().completePendingOpens(false);
    platform::MainLoop::shared().drain();
    EXPECT_EQ(installer->currentStatus(), State::unDownload);
    EXPECT_EQ(installer->currentURL(), std::nullopt);
    // oldCallback has now heard two starts, so only its last line belongs to this one.
    EXPECT_EQ(oldCallback->lines.back(), "fail openFailed https://d.example/old");
}

TEST_F(DownloadInstallerStateTest, AReleasedInstallerHearsNothingMore) {
    testkit::LogCapture log;
    // The message about an opened URL is logged at debug level, so the logger must let that level
    // through.
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    URLOpenService::shared().setAnswerForURL("https://d.example/a", Answer{true, URLOpenService::OpenOutcome::pending});
    auto callback = std::make_shared<RecordingCallBack>();
    installer->downloadAndInstall("https://d.example/a", callback);
    installer->downloadAndInstall("https://d.example/b", nullptr);
    // Drops the only owner while the open of "a" is still pending, so the weak pointer in its
    // completion can no longer be locked.
    installer.reset();
    URLOpenService::shared().completePendingOpens(false);
    platform::MainLoop::shared().drain();
    EXPECT_EQ(callback->lines, (Lines{"start"}));
    // The success branch does not need the installer, so "b" is still logged after the release.
    // The failure of "a" leaves neither a log line nor a callback line.
    EXPECT_EQ(log.messages(), (Lines{QORDownloadInstaller::kOpenedLog}));
}

TEST_F(DownloadInstallerStateTest, InstallEndURLsAreKeptPerPackageAndReadOnce) {
    ActResultRequest request;
    // "packageName" is absent, so "package" is the first usable key and "bundle" is never looked
    // at; the URLs must not turn up under the other name.
    request.extras = {{"package", "  com.example.app "}, {"bundle", "com.example.other"}};
    installer->start(request, "https://d.example/a", "title", {" https://t.example/end ", " "}, nullptr);
    EXPECT_EQ(installer->getInstallEndUrls("com.example.other"), std::nullopt);
    // The name is trimmed on reading as well as on storing, so differently padded names meet in
    // one entry. This read takes the entry out, and the next finds none.
    EXPECT_EQ(installer->getInstallEndUrls(" com.example.app\n"), (std::vector<std::string>{"https://t.example/end"}));
    EXPECT_EQ(installer->getInstallEndUrls("com.example.app"), std::nullopt);

    installer->putInstallEndUrls("p", std::vector<std::string>{"https://t.example/1"});
    installer->putInstallEndUrls("p", std::vector<std::string>{" ", ""});
    EXPECT_EQ(installer->getInstallEndUrls("p"), std::nullopt) << "only blanks remove the entry";
    installer->putInstallEndUrls(" ", std::vector<std::string>{"https://t.example/1"});
    EXPECT_EQ(installer->getInstallEndUrls(" "), std::nullopt);
    installer->putInstallEndUrls("q", std::vector<std::string>{"https://t.example/2"});
    installer->destroy();
    EXPECT_EQ(installer->getInstallEndUrls("q"), std::nullopt);
}

// The loop proves only that the two conversions undo each other. The fixed numbers pin the ends of
// the range, -1 and 4, and the values just outside it, -2 and 5, must name no state.
TEST(DownloadStatusTest, RawValuesReadBackOnlyForKnownStates) {
    for (const State status : allCases<State>()) EXPECT_EQ(downloadStatusFromRawValue(rawValue(status)), status);
    EXPECT_EQ(downloadStatusFromRawValue(-1), State::unDownload);
    EXPECT_EQ(downloadStatusFromRawValue(4), State::completed);
    EXPECT_EQ(downloadStatusFromRawValue(5), std::nullopt);
    EXPECT_EQ(downloadStatusFromRawValue(-2), std::nullopt);
}

}  // namespace
}  // namespace qor
