/*
 * Runs file downloads end to end and checks the outcome, the progress, the resume data and the
 * names left in a scratch folder. The fixture owns two local servers: one answers from response
 * objects, the other sends scripted bytes and can cut or stall an answer partway. A Recorder
 * supplies the handlers and stores what they deliver; a test starts a transfer, runs the main loop
 * until `done` is set, and only then reads the outcome. Interrupted transfers yield resume data,
 * which the resume tests feed back, intact or altered, so that the session has to continue,
 * restart or refuse the partial file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "qor/platform/files/PrivateFolder.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/LoopbackServer.h"
#include "testing/ScriptedSocketServer.h"

namespace qor::platform {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;
using testkit::ScriptedSocketServer;
using Code = URLError::Code;

// Drives the shared main loop instead of blocking the thread, so that work queued there can run
// while the test waits. Callers assert the result before they touch an outcome, since a wait that
// gave up leaves it unset.
bool waitFor(const std::function<bool()>& predicate) { return MainLoop::shared().runUntil(predicate, 20.0); }

// A file that cannot be opened reads as an empty string, so comparing with a non-empty body also
// proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces earlier content. The stream closes at the end of the function, so the bytes can be read
// by others once it returns.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Sorted because directory iteration has no defined order; the tests compare the result with exact
// lists, which also exposes a leftover partial file.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Letters that depend only on size and seed: the same arguments give the same body again, while
// another seed stands for changed content. Unlike one repeated letter, the varied text shows when
// bytes land at a wrong offset.
std::string patterned(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>('a' + generator() % 26);
    return out;
}

// Records the callbacks of one download, in the order they ran.
struct Recorder {
    // Guards the fields below except `done`, which is atomic so that a wait can poll it without
    // the lock.
    std::mutex mutex;
    std::vector<HttpDownloadProgress> progress;
    // Unset until the completion handler ran. Once set it holds either a result or an error, so
    // tests check both levels.
    std::optional<HttpDownloadOutcome> outcome;
    // The outer optional tells whether the resume callback ran, the inner one whether it was given
    // any data. A callback that delivers nothing is thus distinct from one that never came.
    std::optional<std::optional<Bytes>> resumeData;
    std::vector<std::string> order;
    std::atomic<bool> done{false};

    // The handlers capture this recorder by pointer, so it must stay alive until the download has
    // completed.
    HttpDownloadHandlers handlers() {
        HttpDownloadHandlers h;
        h.progress = [this](const HttpDownloadProgress& p) {
            std::lock_guard lock(mutex);
            progress.push_back(p);
            order.push_back("progress");
        };
        h.completion = [this](HttpDownloadOutcome result) {
            {
                std::lock_guard lock(mutex);
                outcome = std::move(result);
                order.push_back("completion");
            }
            // Set last, after the outcome is stored and the lock released: whoever sees `done` as
            // true can read the outcome without taking the mutex.
            done = true;
        };
        return h;
    }
    // Separate from handlers() because it is passed to the cancel call, not to the download. It
    // shares `order`, which lets a test check that it ran before the completion.
    std::function<void(std::optional<Bytes>)> resumeCallback() {
        return [this](std::optional<Bytes> data) {
            std::lock_guard lock(mutex);
            resumeData = std::move(data);
            order.push_back("resume");
        };
    }
    // Returns -1 while no progress has come, which no awaited byte count equals.
    std::int64_t lastProgress() {
        std::lock_guard lock(mutex);
        return progress.empty() ? -1 : progress.back().bytesWritten;
    }
};

// Gives each test its own empty folder, two running servers and a session. Tests with ordinary
// answers use `server`; those that need a broken, stalled or hand-written answer use `raw`.
class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("qor-http-download-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that ended before TearDown may have left a folder of the same name, which
        // would spoil the exact file lists.
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(raw.start());
    }
    void TearDown() override {
        // Some tests end while the raw server still holds a connection open on purpose, so it is
        // let go before the fixture is taken down.
        raw.release();
        fs::remove_all(folder);
    }

    std::vector<std::string> filesInFolder() const { return namesIn(folder); }

    HttpRequest get(const std::string& base, const std::string& path) const {
        HttpRequest request;
        request.url = base + path;
        return request;
    }

    // Builds the status line and fields up to the blank line that ends them; the caller appends
    // the body. "Connection: close" tells the client that no second answer follows on this
    // connection.
    static std::string head(int status, const std::string& reason, const std::vector<std::string>& fields) {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        for (const auto& field : fields) out += field + "\r\n";
        return out + "Connection: close\r\n\r\n";
    }

    // A download from the raw server that is cut after `sent` of `body` bytes; returns its resume data.
    std::optional<Bytes> interruptedDownload(const std::string& body, std::size_t sent,
                                             const std::vector<std::string>& validators) {
        // Validators are passed in because they decide whether the cut download can be resumed at
        // all.
        std::vector<std::string> fields = validators;
        // Announces the whole body although only `sent` bytes follow. With 10,000 announced and
        // 4,000 sent, the close comes 6,000 bytes early and counts as a lost connection, not as
        // the end.
        fields.push_back("Content-Length: " + std::to_string(body.size()));
        raw.script({head(200, "OK", fields) + body.substr(0, sent), false});
        Recorder recorder;
        session.download(get(raw.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());
        EXPECT_TRUE(waitFor([&] { return recorder.done.load(); }));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The next line leaves by hand so that error() is never called on a
        // success.
        EXPECT_TRUE(recorder.outcome && !recorder.outcome->has_value());
        if (!recorder.outcome || recorder.outcome->has_value()) return std::nullopt;
        EXPECT_EQ(recorder.outcome->error().code, Code::networkConnectionLost);
        return recorder.outcome->error().resumeData;
    }

    // Members are destroyed in reverse order, so the session goes before the servers it talks to.
    fs::path folder;
    LoopbackServer server;
    ScriptedSocketServer raw;
    HttpSession session;
};

// The plain success path: the body goes to the file and not into the response, and the partial
// file has become the destination, so one name remains.
TEST_F(HttpDownloadTest, ADownloadLandsAtTheDestinationWithProgress) {
    const std::string body = patterned(300'000, 1);
    LoopbackServer::Response response;
    response.body = body;
    response.contentType = "video/mp4";
    server.scriptNext("/video.mp4", response);
    Recorder recorder;

    session.download(get(server.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_TRUE(recorder.outcome->has_value()) << recorder.outcome->error().localizedDescription();
    const auto& result = **recorder.outcome;
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_TRUE(result.response.body.empty());
    EXPECT_EQ(result.response.headers.get("content-type"), "video/mp4");
    ASSERT_EQ(result.file, folder / "video.mp4");
    EXPECT_EQ(result.fileSize, static_cast<std::int64_t>(body.size()));
    EXPECT_FALSE(result.resumed);
    EXPECT_EQ(readFile(folder / "video.mp4"), body);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"video.mp4"});

    // `progress` and `order` are read here, and the lock keeps a handler from changing them
    // meanwhile.
    std::lock_guard lock(recorder.mutex);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.order.back(), "completion");
    EXPECT_EQ(recorder.progress.back().bytesWritten, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(recorder.progress.back().bytesExpected, static_cast<std::int64_t>(body.size()));
    // Byte counts may repeat but never fall; the checks above pin the last one to the full
    // 300,000.
    for (std::size_t i = 1; i < recorder.progress.size(); ++i) {
        EXPECT_LE(recorder.progress[i - 1].bytesWritten, recorder.progress[i].bytesWritten);
    }
}

// The folder a download lands in is the one that was checked, also when another user swaps its name for a link
// after the check: the partial file is made, renamed and removed through the open folder, never by its path.
TEST_F(HttpDownloadTest, AFolderSwappedForALinkAfterItsCheckIsNeverWrittenThrough) {
    struct Case {
        const char* name;
        int status;
        std::vector<std::string> checkedHolds;
    };
    // 200 takes the path that renames the partial file, 404 the path that must leave none behind.
    const Case cases[] = {
        {"a complete answer lands in the checked folder", 200, {"video.mp4"}},
        {"an error answer leaves no file in either folder", 404, {}},
    };
    const std::string body = patterned(50'000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path media = folder / "qor-media";
        const fs::path checked = folder / "checked";
        const fs::path elsewhere = folder / "elsewhere";
        // The second round finds `media` as a link. remove_all deletes the link itself and not
        // what it points to, so all three names start afresh.
        for (const auto& path : {media, checked, elsewhere}) fs::remove_all(path);
        auto open = openPrivateFolder(media);
        ASSERT_TRUE(open.has_value());
        // The open folder follows the directory, not its name: after the rename it still refers to
        // what is now `checked`, while the name `media` leads to `elsewhere`. A file made by path
        // would show up there.
        fs::rename(media, checked);
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, media);
        LoopbackServer::Response response;
        response.status = c.status;
        response.body = c.status == 200 ? body : "not found";
        server.scriptNext("/video.mp4", response);
        Recorder recorder;

        session.download(get(server.baseUrl(), "/video.mp4"), *open, "video.mp4", recorder.handlers());

        ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
        // An HTTP error status is still a completed exchange, so 404 also gives a result and not
        // an error.
        ASSERT_TRUE(recorder.outcome->has_value()) << recorder.outcome->error().localizedDescription();
        EXPECT_EQ((*recorder.outcome)->response.statusCode, c.status);
        EXPECT_EQ(namesIn(checked), c.checkedHolds);
        EXPECT_TRUE(namesIn(elsewhere).empty());
        if (c.status == 200) {
            EXPECT_EQ(readFile(checked / "video.mp4"), body);
        }
    }
}

// Names that are empty, mean a folder or contain a separator are refused before any file is made.
// "../video.mp4" would land in the parent and "sub/video.mp4" below the folder, so both places are
// checked at the end.
TEST_F(HttpDownloadTest, ADownloadIntoAnOpenFolderTakesOnlyAPlainName) {
    auto open = openPrivateFolder(folder / "media");
    ASSERT_TRUE(open.has_value());
    for (const std::string name : {"", ".", "..", "../video.mp4", "sub/video.mp4"}) {
        SCOPED_TRACE(name);
        Recorder recorder;
        session.download(get(server.baseUrl(), "/video.mp4"), *open, name, recorder.handlers());
        ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
        ASSERT_FALSE(recorder.outcome->has_value());
        EXPECT_EQ(recorder.outcome->error().code, Code::cannotCreateFile);
    }
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"media"});
    EXPECT_TRUE(namesIn(folder / "media").empty());
}

// A 404 body must neither replace an existing destination nor stay behind as a partial file. The
// result carries the status with no `file`.
TEST_F(HttpDownloadTest, AnErrorAnswerKeepsNoFileAndLeavesTheDestinationAlone) {
    writeFile(folder / "video.mp4", "the good copy");
    LoopbackServer::Response response;
    response.status = 404;
    response.body = "not found";
    server.scriptNext("/video.mp4", response);
    Recorder recorder;

    session.download(get(server.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_TRUE(recorder.outcome->has_value());
    EXPECT_EQ((*recorder.outcome)->response.statusCode, 404);
    EXPECT_FALSE((*recorder.outcome)->file.has_value());
    EXPECT_EQ(readFile(folder / "video.mp4"), "the good copy");
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"video.mp4"});
}

// The byte cap also holds for error bodies: 50,000 bytes against a cap of 1,000 turn what would be
// a result with status 500 into an error.
TEST_F(HttpDownloadTest, AnErrorBodyOverTheCapIsNotReadToTheEnd) {
    LoopbackServer::Response response;
    response.status = 500;
    response.body = std::string(50'000, 'e');
    server.scriptNext("/video.mp4", response);
    HttpRequest request = get(server.baseUrl(), "/video.mp4");
    request.maxResponseBytes = 1000;
    Recorder recorder;

    session.download(request, folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value());
    EXPECT_EQ(recorder.outcome->error().code, Code::dataLengthExceedsMaximum);
    EXPECT_TRUE(filesInFolder().empty());
}

// 5,000 bytes against a cap of 4,000. The failure removes the partial file and therefore offers no
// resume data.
TEST_F(HttpDownloadTest, ADownloadOverTheCapFailsAndLeavesNothing) {
    LoopbackServer::Response response;
    response.body = std::string(5000, 'v');
    server.scriptNext("/video.mp4", response);
    HttpRequest request = get(server.baseUrl(), "/video.mp4");
    request.maxResponseBytes = 4000;
    Recorder recorder;

    session.download(request, folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value());
    EXPECT_EQ(recorder.outcome->error().code, Code::dataLengthExceedsMaximum);
    EXPECT_FALSE(recorder.outcome->error().resumeData.has_value());
    EXPECT_TRUE(filesInFolder().empty());
}

// The announced length is above the largest 64-bit integer, signed or unsigned. If it were ignored
// as unknown, the close after "abc" would look like a proper end and three bytes would pass as the
// video. The ETag is there so that missing resume data cannot be put down to a missing validator.
TEST_F(HttpDownloadTest, AnOverflowingContentLengthFailsAndLeavesNoFile) {
    raw.script({head(200, "OK", {"Content-Length: 99999999999999999999", "ETag: \"v1\""}) + "abc", false});
    Recorder recorder;

    session.download(get(raw.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value()) << "the three bytes are no video";
    EXPECT_EQ(recorder.outcome->error().code, Code::badServerResponse);
    EXPECT_FALSE(recorder.outcome->error().resumeData.has_value());
    EXPECT_TRUE(filesInFolder().empty());
}

// Cuts a 10,000-byte body at 4,000, checks the resume data against the partial file on disk, then
// lets the server send the rest and checks that both pieces join into the original body.
TEST_F(HttpDownloadTest, AnInterruptedDownloadResumesWithRangeAndIfRange) {
    const std::string body = patterned(10'000, 2);
    const auto resumeData =
        interruptedDownload(body, 4000, {"ETag: \"v1\"", "Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT"});
    ASSERT_TRUE(resumeData.has_value());
    const auto decoded = HttpResumeData::decode(*resumeData);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->url, raw.baseUrl() + "/video.mp4");
    EXPECT_EQ(decoded->offset, 4000);
    EXPECT_EQ(decoded->entityTag, "\"v1\"");
    EXPECT_EQ(decoded->lastModified, "Wed, 01 Jan 2025 00:00:00 GMT");
    // The destination never holds a partial body; the partial file waits next to it.
    EXPECT_FALSE(fs::exists(folder / "video.mp4"));
    ASSERT_EQ(filesInFolder().size(), 1u);
    EXPECT_EQ(fs::file_size(folder / decoded->partialFileName), 4000u);

    // Both ends of Content-Range are inclusive: 4000-9999 is 6,000 bytes, matching Content-Length
    // and the offset that was asked for.
    raw.script({head(206, "Partial Content",
                     {"Content-Range: bytes 4000-9999/10000", "Content-Length: 6000", "ETag: \"v1\""}) +
                    body.substr(4000),
                false});
    Recorder recorder;
    session.resumeDownload(*resumeData, folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_TRUE(recorder.outcome->has_value()) << recorder.outcome->error().localizedDescription();
    EXPECT_TRUE((*recorder.outcome)->resumed);
    EXPECT_EQ((*recorder.outcome)->response.statusCode, 206);
    EXPECT_EQ((*recorder.outcome)->fileSize, 10'000);
    EXPECT_EQ(readFile(folder / "video.mp4"), body);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"video.mp4"});
    // Progress of a resumed download counts the whole file, not just the 6,000 bytes of this
    // transfer.
    EXPECT_EQ(recorder.lastProgress(), 10'000);

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1], ::testing::HasSubstr("Range: bytes=4000-\r\n"));
    // With both validators known, the entity tag is the one sent. If-Range asks for the rest only
    // if the resource is unchanged, so old and new bytes are never joined.
    EXPECT_THAT(requests[1], ::testing::HasSubstr("If-Range: \"v1\""));
    // "If-Range:" contains "Range:" too, so this one check rules out both fields on the first
    // request.
    EXPECT_THAT(requests[0], ::testing::Not(::testing::HasSubstr("Range:")));
}

// Builds the resume data and the partial file by hand, which shows that a resume needs nothing
// remembered from an earlier download. The same data is used twice: once while its tag matches,
// once after the resource changed.
TEST_F(HttpDownloadTest, ResumeDataWrittenByHandContinuesAgainstAServerThatHonoursIfRange) {
    const std::string body = patterned(20'000, 9);
    // The route handler reads the tag while serving, and the test changes it between the two
    // downloads.
    std::mutex tagMutex;
    std::string currentTag = "\"v1\"";
    server.route("GET", "/clip.mp4", [&](const LoopbackServer::Request& request) {
        std::lock_guard lock(tagMutex);
        LoopbackServer::Response response;
        // The handler sets the whole body even for a range; the joined file below is right only if
        // the server cuts out the requested part.
        response.body = body;
        response.contentType = "video/mp4";
        response.headers = {{"ETag", currentTag}};
        // A range is served only while the validator still matches; otherwise the whole new body.
        const bool ranged = !request.header("range").empty() && request.header("if-range") == currentTag;
        response.status = ranged ? 206 : 200;
        return response;
    });
    writeFile(folder / "clip.partial", body.substr(0, 6000));
    HttpResumeData data;
    data.url = server.baseUrl() + "/clip.mp4";
    data.timeoutSeconds = 30;
    data.maxResponseBytes = 1 << 20;
    data.partialFileName = "clip.partial";
    // Must equal the length of the partial file written above, as the new bytes continue from
    // there.
    data.offset = 6000;
    data.entityTag = "\"v1\"";

    Recorder resumed;
    session.resumeDownload(data.encode(), folder / "clip.mp4", resumed.handlers());
    ASSERT_TRUE(waitFor([&] { return resumed.done.load(); }));
    ASSERT_TRUE(resumed.outcome->has_value()) << resumed.outcome->error().localizedDescription();
    EXPECT_TRUE((*resumed.outcome)->resumed);
    EXPECT_EQ(readFile(folder / "clip.mp4"), body);
    EXPECT_EQ(server.received().back().header("range"), "bytes=6000-");

    // The resource changed: the server ignores the range and the download starts over.
    writeFile(folder / "clip.partial", body.substr(0, 6000));
    {
        // The first resume renamed the partial file away, so it was written again. The data still
        // carries "v1", so the handler now answers 200 with all 20,000 bytes.
        std::lock_guard lock(tagMutex);
        currentTag = "\"v2\"";
    }
    Recorder restarted;
    session.resumeDownload(data.encode(), folder / "clip.mp4", restarted.handlers());
    ASSERT_TRUE(waitFor([&] { return restarted.done.load(); }));
    ASSERT_TRUE(restarted.outcome->has_value()) << restarted.outcome->error().localizedDescription();
    EXPECT_FALSE((*restarted.outcome)->resumed);
    EXPECT_EQ((*restarted.outcome)->response.statusCode, 200);
    EXPECT_EQ(readFile(folder / "clip.mp4"), body);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"clip.mp4"});
}

// A 200 answer to a range request means the server sends everything. The 4,000 old bytes must be
// cut off first; appended to them, the 7,000 new ones would make a mixed file of 11,000.
TEST_F(HttpDownloadTest, AResumeAnsweredWithTheWholeChangedBodyStartsOver) {
    const auto resumeData = interruptedDownload(patterned(10'000, 3), 4000, {"ETag: \"old\""});
    ASSERT_TRUE(resumeData.has_value());
    const std::string fresh = patterned(7'000, 4);
    raw.script({head(200, "OK", {"Content-Length: 7000", "ETag: \"new\""}) + fresh, false});
    Recorder recorder;

    session.resumeDownload(*resumeData, folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_TRUE(recorder.outcome->has_value()) << recorder.outcome->error().localizedDescription();
    EXPECT_FALSE((*recorder.outcome)->resumed);
    EXPECT_EQ(readFile(folder / "video.mp4"), fresh);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"video.mp4"});
}

// The answer claims 206 but starts at byte 0 instead of 4,000. Appending it would give 14,000
// bytes, so the stated range is checked against the offset and the transfer fails without touching
// the destination.
TEST_F(HttpDownloadTest, AResumeAnsweredWithTheWrongRangeFails) {
    const auto resumeData = interruptedDownload(patterned(10'000, 5), 4000, {"ETag: \"v1\""});
    ASSERT_TRUE(resumeData.has_value());
    raw.script({head(206, "Partial Content", {"Content-Range: bytes 0-9999/10000", "Content-Length: 10000"}) +
                    patterned(10'000, 5),
                false});
    Recorder recorder;

    session.resumeDownload(*resumeData, folder / "video.mp4", recorder.handlers());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value());
    EXPECT_EQ(recorder.outcome->error().code, Code::badServerResponse);
    EXPECT_FALSE(fs::exists(folder / "video.mp4"));
}

// Without a strong validator a later range could belong to another version of the resource. Such a
// cut download hands out no resume data, and its partial file is removed because nothing could use
// it.
TEST_F(HttpDownloadTest, AnAnswerWithoutValidatorsCannotBeResumed) {
    const auto resumeData = interruptedDownload(patterned(10'000, 6), 4000, {});
    EXPECT_FALSE(resumeData.has_value());
    EXPECT_TRUE(filesInFolder().empty());
    // A weak tag cannot guard a range either.
    EXPECT_FALSE(interruptedDownload(patterned(10'000, 6), 4000, {"ETag: W/\"weak\""}).has_value());
    EXPECT_TRUE(filesInFolder().empty());
}

// Cancels a stalled download, checks the order of the callbacks and the data they deliver, then
// finishes the transfer under another file name.
TEST_F(HttpDownloadTest, CancellingWithResumeDataKeepsThePartialFile) {
    const std::string body = patterned(10'000, 7);
    // The server sends part of the body, then stalls with the connection open.
    raw.script({head(200, "OK", {"Content-Length: 10000", "ETag: \"v1\""}) + body.substr(0, 3000), true});
    Recorder recorder;
    auto task = session.download(get(raw.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());
    // Cancelling before all 3,000 bytes were counted would make the offset in the resume data
    // depend on timing.
    ASSERT_TRUE(waitFor([&] { return recorder.lastProgress() == 3000; }));

    task.cancelProducingResumeData(recorder.resumeCallback());

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    std::optional<Bytes> resumeData;
    {
        std::lock_guard lock(recorder.mutex);
        ASSERT_TRUE(recorder.resumeData.has_value());
        ASSERT_TRUE(recorder.resumeData->has_value());
        resumeData = *recorder.resumeData;
        EXPECT_EQ(recorder.order.back(), "completion");
        // The resume data arrives before the completion, so a caller already holds it when the
        // download is reported as cancelled.
        EXPECT_EQ(recorder.order[recorder.order.size() - 2], "resume");
        ASSERT_FALSE(recorder.outcome->has_value());
        EXPECT_EQ(recorder.outcome->error().code, Code::cancelled);
    }
    const auto decoded = HttpResumeData::decode(*resumeData);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->offset, 3000);
    EXPECT_EQ(fs::file_size(folder / decoded->partialFileName), 3000u);
    raw.release();

    // The resume continues into a new destination in the same folder.
    raw.script({head(206, "Partial Content", {"Content-Range: bytes 3000-9999/10000", "Content-Length: 7000"}) +
                    body.substr(3000),
                false});
    Recorder second;
    // The partial file is looked up by name in the destination's folder. The file name may differ
    // from the first download, but the folder must be the same.
    session.resumeDownload(*resumeData, folder / "other.mp4", second.handlers());
    ASSERT_TRUE(waitFor([&] { return second.done.load(); }));
    ASSERT_TRUE(second.outcome->has_value()) << second.outcome->error().localizedDescription();
    EXPECT_EQ(readFile(folder / "other.mp4"), body);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"other.mp4"});
}

// The ETag would have allowed a resume, so it is the plain cancel alone that drops the partial
// file and the resume data.
TEST_F(HttpDownloadTest, APlainCancelRemovesThePartialFile) {
    raw.script({head(200, "OK", {"Content-Length: 10000", "ETag: \"v1\""}) + std::string(2000, 'p'), true});
    Recorder recorder;
    auto task = session.download(get(raw.baseUrl(), "/video.mp4"), folder / "video.mp4", recorder.handlers());
    ASSERT_TRUE(waitFor([&] { return recorder.lastProgress() == 2000; }));

    task.cancel();

    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value());
    EXPECT_EQ(recorder.outcome->error().code, Code::cancelled);
    EXPECT_FALSE(recorder.outcome->error().resumeData.has_value());
    EXPECT_TRUE(filesInFolder().empty());
}

// The resume callback must still run when there is nothing left to cancel, with no data, or a
// caller waiting for it would hang. The stored success stays as it was.
TEST_F(HttpDownloadTest, CancellingACompletedDownloadHandsBackNoResumeData) {
    server.scriptNext("/small", LoopbackServer::Response{});
    Recorder recorder;
    auto task = session.download(get(server.baseUrl(), "/small"), folder / "small", recorder.handlers());
    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));

    task.cancelProducingResumeData(recorder.resumeCallback());

    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(recorder.mutex);
        return recorder.resumeData.has_value();
    }));
    std::lock_guard lock(recorder.mutex);
    EXPECT_FALSE(recorder.resumeData->has_value());
    EXPECT_TRUE(recorder.outcome->has_value());
}

// Starts from valid resume data and spoils one thing at a time. Data that does not decode or names
// a file outside the folder gives `unknown`; well-formed data whose partial file is absent or too
// short gives `cannotOpenFile`.
TEST_F(HttpDownloadTest, ResumeDataThatIsNotOursIsRefused) {
    const auto valid = interruptedDownload(patterned(10'000, 8), 4000, {"ETag: \"v1\""});
    ASSERT_TRUE(valid.has_value());
    auto escaping = HttpResumeData::decode(*valid);
    ASSERT_TRUE(escaping.has_value());
    escaping->partialFileName = "../outside.partial";
    auto missing = *HttpResumeData::decode(*valid);
    missing.partialFileName = "gone.partial";
    auto tooLong = *HttpResumeData::decode(*valid);
    // The partial file holds 4,000 bytes; continuing at 50,000 would leave a gap.
    tooLong.offset = 50'000;

    struct Case {
        std::string name;
        Bytes data;
        Code code;
    };
    const std::vector<Case> cases = {
        {"garbage", toBytes("not resume data"), Code::unknown},
        {"escaping name", escaping->encode(), Code::unknown},
        {"missing partial file", missing.encode(), Code::cannotOpenFile},
        {"offset past the partial file", tooLong.encode(), Code::cannotOpenFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        session.resumeDownload(c.data, folder / "video.mp4", recorder.handlers());
        ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
        ASSERT_FALSE(recorder.outcome->has_value());
        EXPECT_EQ(recorder.outcome->error().code, c.code);
    }
    // The one request is the interrupted download itself: all four cases were refused before
    // anything was sent.
    EXPECT_EQ(raw.requests().size(), 1u);
}

// The partial file is created before the request goes out, so an unusable destination costs no
// traffic, and the missing folder is not created on the way.
TEST_F(HttpDownloadTest, ADestinationFolderThatDoesNotExistFailsToCreateTheFile) {
    Recorder recorder;
    session.download(get(server.baseUrl(), "/x"), folder / "missing" / "video.mp4", recorder.handlers());
    ASSERT_TRUE(waitFor([&] { return recorder.done.load(); }));
    ASSERT_FALSE(recorder.outcome->has_value());
    EXPECT_EQ(recorder.outcome->error().code, Code::cannotCreateFile);
    EXPECT_EQ(server.received().size(), 0u);
}

// Needs no server, hence no fixture. The fields hold quotes, commas, spaces and percent signs,
// which an encoding could mangle. decode() returns an optional, and an empty one never equals
// `data`, so a failed decode fails here too.
TEST(HttpResumeDataTest, EncodingRoundTrips) {
    HttpResumeData data;
    data.url = "https://cdn.example.com/v.mp4?sig=a%20b";
    data.headers = {{"Accept", "video/*"}, {"X-Trace", "t"}};
    data.timeoutSeconds = 60;
    data.resourceTimeoutSeconds = 600;
    data.maxResponseBytes = 1 << 30;
    data.followRedirects = false;
    data.partialFileName = "v.mp4.0123456789abcdef.partial";
    data.offset = 123456789;
    data.entityTag = "\"abc\"";
    data.lastModified = "Wed, 01 Jan 2025 00:00:00 GMT";
    EXPECT_EQ(HttpResumeData::decode(data.encode()), data);
}

}  // namespace
}  // namespace qor::platform
