/*
 * Drives the shared logger from outside: a fixture test points the sink at a list or a local, logs
 * on a manual clock, and compares finished lines or retained entries with what it expects. The
 * logger is one object for the whole process, so settings, buffer and sink are restored before and
 * after each fixture test. Logging only queues work, so a test must flush, or make a call that
 * waits for the queue, before it looks at results. The tests outside the fixture cover a closed
 * output pipe and the escaping function by itself.
 */
#include "qor/diagnostics/QORLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {
namespace {

using platform::Date;

// The extra 0.75 s shows that the time text cuts fractions off: rounding would print 22:13:21Z.
constexpr double kNow = 1'700'000'000.75;  // 2023-11-14T22:13:20Z
constexpr const char* kNowText = "2023-11-14T22:13:20Z";

// The shared logger writing into a list, on a manual clock, with the settings it had when created.
class LoggerFixture : public ::testing::Test {
protected:
    // The reset must come first because it also restores the sink; the other way round it would
    // take the list sink away again.
    void SetUp() override {
        logger().resetForTesting();
        // The sink runs on the logger's queue while the test reads from its own thread, hence the
        // lock. The line is only a view, so its text is copied into the list.
        logger().setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // The sink holds a pointer to this fixture, so it has to be replaced while the fixture still
    // exists; members are destroyed only after TearDown.
    void TearDown() override { logger().resetForTesting(); }

    static QORLogger& logger() { return QORLogger::shared(); }

    // Flushes before taking the lock: queued writes need the same mutex in the sink, so flushing
    // while holding it would deadlock.
    std::vector<std::string> lines() {
        logger().flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // With debug left off, only warnings and errors pass the gate, so only those are retained.
    void enableBuffer(std::int64_t max = 200, bool debug = false) {
        logger().configure(debug, QORLogLevel::info, false, true, true, max);
    }

    // Must stay declared before scopedClock_, which is initialized from it; members are built in
    // declaration order.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(Date::fromSecondsSince1970(kNow));
    platform::ScopedClock scopedClock_{clock_};
    std::mutex mutex_;
    // Guarded by mutex_, since the sink appends on another thread.
    std::vector<std::string> lines_;
};

// The expected line: tag, time and level in brackets, the fields as given, then one space and the
// message.
std::string line(std::string_view level, std::string_view fields, std::string_view message,
                 std::string_view time = kNowText) {
    return "[RIRADUZozAVE][" + std::string(time) + "][" + std::string(level) + "]" + std::string(fields) + " " +
           std::string(message);
}

// The start time is 1 s after the epoch, far from kNow, so a line wrongly stamped with it would
// read 1970 and fail the comparison.
QORRequestContext context() {
    return QORRequestContext{.module = QORErrorModule::ad,
                             .operation = "loadAd",
                             .traceId = "trace1",
                             .requestId = "req_1_abcd",
                             .startTime = Date::fromSecondsSince1970(1.0)};
}

// One row of inputs for a log call, with the bracketed fields the line must show; nullopt means
// that source is not given at all.
struct FieldCase {
    const char* name;
    std::optional<QORErrorModule> module;
    std::optional<std::string> operation;
    std::optional<QORRequestContext> context;
    std::optional<QORLogMetadata> metadata;
    std::string expectedFields;
    // Only a row whose metadata carries its own timestamp needs to replace this default.
    std::string expectedTime = kNowText;
};

class LoggerFields : public LoggerFixture, public ::testing::WithParamInterface<FieldCase> {};

// Logs at warning level because that passes with the settings left by the reset.
TEST_P(LoggerFields, ResolvesEachFieldFromItsFirstSource) {
    const FieldCase& c = GetParam();
    logger().log(QORLogLevel::warning, "hello", c.module, c.operation, c.context, c.metadata);
    EXPECT_EQ(lines(), std::vector<std::string>{line("WARNING", c.expectedFields, "hello", c.expectedTime)});
}

// Module and operation come from the argument, then the context, then "general" and "default".
// Trace and request come from the metadata, then the context, then "-". Sources are picked field
// by field: one row takes its trace from the metadata but its request from the context. An empty
// operation counts as given and prints as nothing. The metadata's time of 0.999 s replaces the
// clock and prints as second 00, again cut and not rounded.
INSTANTIATE_TEST_SUITE_P(
    QORLogger, LoggerFields,
    ::testing::Values(
        FieldCase{"NothingGiven", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  "[module=general][op=default][trace=-][req=-][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"ModuleOnly", QORErrorModule::network, std::nullopt, std::nullopt, std::nullopt,
                  "[module=network][op=default][trace=-][req=-][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"ContextOnly", std::nullopt, std::nullopt, context(), std::nullopt,
                  "[module=ad][op=loadAd][trace=trace1][req=req_1_abcd][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"ArgumentsBeatContext", QORErrorModule::report, "send", context(), std::nullopt,
                  "[module=report][op=send][trace=trace1][req=req_1_abcd][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"MetadataTraceContextRequest", std::nullopt, std::nullopt, context(),
                  QORLogMetadata{.traceId = "metaTrace"},
                  "[module=ad][op=loadAd][trace=metaTrace][req=req_1_abcd][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"EmptyOperationStaysEmpty", std::nullopt, "", std::nullopt, std::nullopt,
                  "[module=general][op=][trace=-][req=-][adType=-][placement=-][stage=-][event=-]"},
        FieldCase{"FullMetadata", QORErrorModule::sdk, "performance", std::nullopt,
                  QORLogMetadata{.traceId = "t9",
                                 .requestId = "r9",
                                 .adType = QORAdType::rewardedVideo,
                                 .placementId = "p7",
                                 .stage = QORAdTraceStage::exposure,
                                 .event = "shown",
                                 .timestamp = Date::fromSecondsSince1970(0.999)},
                  "[module=sdk][op=performance][trace=t9][req=r9][adType=rewardedVideo][placement=p7]"
                  "[stage=exposure][event=shown]",
                  "1970-01-01T00:00:00Z"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(LoggerFixture, BeforeConfigureOnlyWarningsAndErrorsAreWritten) {
    for (QORLogLevel level : allCases<QORLogLevel>()) logger().log(level, std::string(label(level)));
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0],
              line("WARNING", "[module=general][op=default][trace=-][req=-][adType=-][placement=-][stage=-][event=-]",
                   "WARNING"));
    // The tag takes 14 characters, the time 22 and the level 7, which makes 43; the 44th is the
    // bracket opening the module field.
    EXPECT_EQ(lines()[1].substr(0, 44), "[RIRADUZozAVE][2023-11-14T22:13:20Z][ERROR][");
    EXPECT_FALSE(logger().canLog(QORLogLevel::info));
    EXPECT_TRUE(logger().canLog(QORLogLevel::warning));
    EXPECT_TRUE(logger().shouldLogResponseSummary());
    EXPECT_FALSE(logger().shouldLogVerboseNetwork());
}

// The written labels must be listed in the order of allCases, because the test compares the
// sequence and not just the set.
struct GateCase {
    const char* name;
    bool debug;
    QORLogLevel level;
    std::vector<std::string> written;
};

class LoggerGate : public LoggerFixture, public ::testing::WithParamInterface<GateCase> {};

// Checks the same expectation twice: through canLog for each level, and through the lines that
// really reach the sink.
TEST_P(LoggerGate, WritesTheLevelsThatPass) {
    const GateCase& c = GetParam();
    logger().configure(c.debug, c.level, false, true, false, 200);
    std::vector<std::string> expected;
    for (QORLogLevel level : allCases<QORLogLevel>()) {
        logger().log(level, std::string(label(level)));
        const bool passes = std::find(c.written.begin(), c.written.end(), label(level)) != c.written.end();
        EXPECT_EQ(logger().canLog(level), passes) << label(level);
    }
    std::vector<std::string> levels;
    // The labels contain no space, so the text after the last space is the whole message.
    for (const std::string& l : lines()) levels.push_back(l.substr(l.rfind(' ') + 1));
    EXPECT_EQ(levels, c.written);
}

// Warnings pass even when the level is set to error, and a verbose level has no effect while debug
// is off.
INSTANTIATE_TEST_SUITE_P(
    QORLogger, LoggerGate,
    ::testing::Values(
        GateCase{"DebugOnInfo", true, QORLogLevel::info, {"INFO", "WARNING", "ERROR"}},
        GateCase{"DebugOnVerbose", true, QORLogLevel::verbose, {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"}},
        GateCase{"DebugOnError", true, QORLogLevel::error, {"WARNING", "ERROR"}},
        GateCase{"DebugOffVerbose", false, QORLogLevel::verbose, {"WARNING", "ERROR"}}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Verbose network logging is configured on but reads false until debug is switched on. The level
// stays at debug through setEnabled, so the verbose line is still dropped afterwards.
TEST_F(LoggerFixture, SetEnabledChangesOnlyTheDebugSwitch) {
    logger().configure(false, QORLogLevel::debug, true, false, false, 200);
    logger().log(QORLogLevel::debug, "dropped");
    EXPECT_FALSE(logger().shouldLogVerboseNetwork());
    logger().setEnabled(true);
    logger().log(QORLogLevel::debug, "kept");
    logger().log(QORLogLevel::verbose, "below level");
    EXPECT_TRUE(logger().shouldLogVerboseNetwork());
    EXPECT_FALSE(logger().shouldLogResponseSummary());
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with("] kept"));
}

// The first line precedes the configure call in queue order, so it meets the old settings and is
// lost; switching debug on later does not bring it back.
TEST_F(LoggerFixture, GateUsesTheSettingsInForceWhenTheWriteRuns) {
    logger().log(QORLogLevel::info, "queued before debug was switched on");
    logger().configure(true, QORLogLevel::verbose, false, true, false, 200);
    logger().log(QORLogLevel::info, "queued after");
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with("] queued after"));
}

TEST_F(LoggerFixture, ControlCharactersCannotStartANewLine) {
    // The space after \x01 also ends the hex escape, which would otherwise take in the "e" of
    // "end" as another digit.
    logger().log(QORLogLevel::error, "first\nsecond\r\nforged [RIRADUZozAVE]\t\x01 end", std::nullopt, "op\nx",
                 std::nullopt, QORLogMetadata{.placementId = "p\r1", .event = "e\n2"});
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].find_first_of("\r\n"), std::string::npos);
    // The tag inside the message is kept as text; with the line feeds escaped it cannot stand at
    // the start of a line. Operation, placement and event are escaped in the same way as the
    // message.
    EXPECT_EQ(
        written[0],
        line("ERROR", "[module=general][op=op\\nx][trace=-][req=-][adType=-][placement=p\\r1][stage=-][event=e\\n2]",
             "first\\nsecond\\r\\nforged [RIRADUZozAVE]\\t\\u0001 end"));
}

// Everything up to the question mark collapses into one placeholder, while field names stay
// readable and their values become ***. The input covers three forms: query fields, a bare
// name=value pair and a quoted JSON value, whose quotes are kept.
TEST_F(LoggerFixture, SecretsNeverReachTheSinkInTheClear) {
    logger().log(QORLogLevel::warning,
                 "request https://api.example.com/get/gzip/ads?token=tk_SECRET9&idfa=6D92078A-8246-4BA4&price=12.75"
                 " authToken=tk_SECRET9 {\"idfa\":\"6D92078A-8246-4BA4\"}");
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    for (const char* secret : {"tk_SECRET9", "6D92078A", "12.75", "api.example.com"}) {
        EXPECT_EQ(written[0].find(secret), std::string::npos) << secret;
    }
    EXPECT_TRUE(
        written[0].ends_with("] request <redacted-url>?token=***&idfa=***&price=*** authToken=*** {\"idfa\":\"***\"}"));
}

// The operation and the placement look like name=value pairs too, yet they are printed as given;
// the message alone is masked, with the same result as calling sanitize directly.
TEST_F(LoggerFixture, OnlyTheMessageIsRedacted) {
    logger().log(QORLogLevel::warning, "idfa=1", std::nullopt, "token=op", std::nullopt,
                 QORLogMetadata{.placementId = "idfa=2"});
    EXPECT_EQ(
        lines(),
        std::vector<std::string>{line(
            "WARNING", "[module=general][op=token=op][trace=-][req=-][adType=-][placement=idfa=2][stage=-][event=-]",
            "idfa=***")});
    EXPECT_EQ(logger().sanitize("idfa=1"), "idfa=***");
}

TEST_F(LoggerFixture, TimeIsReadOnTheClockPerLine) {
    logger().log(QORLogLevel::warning, "a");
    // Finishes the first line before the clock moves, so its time cannot depend on how far the
    // queue has got.
    logger().flush();
    clock_->advance(1.0);
    logger().log(QORLogLevel::warning, "b");
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].starts_with("[RIRADUZozAVE][2023-11-14T22:13:20Z]"));
    EXPECT_TRUE(written[1].starts_with("[RIRADUZozAVE][2023-11-14T22:13:21Z]"));
}

// The metadata's trace id "-" wins over the context's "trace1" and equals the placeholder, so the
// entry stores no trace id. The operation falls back to the context, while the module argument
// beats it. The entry holds the message after masking, and its timestamp keeps the fraction that
// the printed line loses.
TEST_F(LoggerFixture, RetainedEntryCarriesTheResolvedFields) {
    enableBuffer();
    logger().log(QORLogLevel::warning, "price=1 ?price=2", QORErrorModule::strategy, std::nullopt, context(),
                 QORLogMetadata{.traceId = "-", .adType = QORAdType::banner, .stage = QORAdTraceStage::click});
    // One gate serves both outputs: with debug off this line reaches neither the sink nor the
    // buffer.
    logger().log(QORLogLevel::info, "not written, not retained");
    const auto entries = logger().recentEntries(10);
    ASSERT_EQ(entries.size(), 1u);
    QORStructuredLogEntry expected;
    expected.timestamp = Date::fromSecondsSince1970(kNow);
    expected.level = QORLogLevel::warning;
    expected.module = "strategy";
    expected.operation = "loadAd";
    expected.traceId = std::nullopt;  // resolved text "-"
    expected.requestId = "req_1_abcd";
    expected.adType = QORAdType::banner;
    expected.stage = QORAdTraceStage::click;
    expected.message = "price=1 ?price=***";
    EXPECT_EQ(entries[0], expected);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(LoggerFixture, BufferKeepsTheNewestUpToItsMaximum) {
    struct Case {
        std::int64_t configured;
        int logged;
        std::size_t kept;
    };
    // A configured 10 is raised to the minimum of 50, so 60 lines leave m11 to m60 (60 - 50 + 1 =
    // 11). With 500 and 501 lines, only m1 is pushed out.
    for (const Case c : {Case{10, 60, 50}, Case{500, 501, 500}, Case{200, 201, 200}}) {
        // Empties the buffer between cases. It also removes the list sink, which this test does
        // not read.
        logger().resetForTesting();
        enableBuffer(c.configured);
        for (int i = 1; i <= c.logged; ++i) logger().log(QORLogLevel::warning, "m" + std::to_string(i));
        const auto entries = logger().recentEntries(100000);
        ASSERT_EQ(entries.size(), c.kept) << c.configured;
        EXPECT_EQ(entries.front().message, "m" + std::to_string(c.logged - static_cast<int>(c.kept) + 1));
        EXPECT_EQ(entries.back().message, "m" + std::to_string(c.logged));
    }
}

TEST_F(LoggerFixture, RecentEntriesLimitAndSwitchingBufferingOff) {
    enableBuffer();
    for (int i = 1; i <= 10; ++i) logger().log(QORLogLevel::warning, "m" + std::to_string(i));
    // A limit of 0 is raised to 1, so the newest entry is returned and not an empty list.
    const auto newest = logger().recentEntries(0);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].message, "m10");
    const auto three = logger().recentEntries(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].message, "m8");

    // Configuring with buffering off discards what was retained, so switching it on again starts
    // from nothing.
    logger().configure(false, QORLogLevel::info, false, true, false, 200);
    EXPECT_TRUE(logger().recentEntries(10).empty());
    enableBuffer();
    EXPECT_TRUE(logger().recentEntries(10).empty());  // the earlier entries are gone
}

// Lowering the maximum to 50 removes nothing by itself, so all 100 entries are still returned.
// Adding m101 makes 101 and trims to the newest 50, m52 to m101.
TEST_F(LoggerFixture, LoweringTheMaximumTrimsOnTheNextRetainedEntry) {
    enableBuffer(100);
    for (int i = 1; i <= 100; ++i) logger().log(QORLogLevel::warning, "m" + std::to_string(i));
    enableBuffer(50);
    EXPECT_EQ(logger().recentEntries(1000).size(), 100u);
    logger().log(QORLogLevel::warning, "m101");
    const auto entries = logger().recentEntries(1000);
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().message, "m52");
}

TEST_F(LoggerFixture, LinesAreWrittenOnTheLoggerQueue) {
    std::string label;
    // Writes to a local by reference without a lock; the flush below orders that write before the
    // read, and no further line is logged.
    logger().setSink([&](std::string_view) {
        auto queue = platform::DispatchQueue::currentSerial();
        label = queue ? queue->label() : "none";
    });
    logger().log(QORLogLevel::error, "x");
    logger().flush();
    EXPECT_EQ(label, logger().queueLabel());
    EXPECT_TRUE(label.ends_with(".ios.logger"));
}

TEST_F(LoggerFixture, DiscardingDropsEveryLineBeforeItIsQueued) {
    std::vector<std::string> written;
    logger().setSink([&](std::string_view line) { written.emplace_back(line); });
    // Debug is on at debug level and buffering is enabled, so all three levels would be written
    // and retained if discarding were off.
    logger().configure(true, QORLogLevel::debug, false, false, true, 50);
    logger().setDiscardingAll(true);
    for (QORLogLevel level : {QORLogLevel::debug, QORLogLevel::warning, QORLogLevel::error}) {
        EXPECT_FALSE(logger().wouldLog(level));
        logger().log(level, "dropped");
    }
    logger().flush();
    EXPECT_EQ(written, std::vector<std::string>{});
    EXPECT_TRUE(logger().recentEntries(10).empty());

    // Dropped lines are not held back for later: after switching off, only the new line arrives.
    logger().setDiscardingAll(false);
    logger().log(QORLogLevel::warning, "kept");
    logger().flush();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with(" kept"));
}

// Lines of different threads may interleave freely; within one thread the numbers must rise
// without a gap.
TEST_F(LoggerFixture, EachThreadsLinesKeepTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Captures t by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                QORLogger::shared().log(QORLogLevel::warning, std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    // Every log call must have returned before the flush in lines(), which waits only for lines
    // queued earlier.
    for (auto& thread : threads) thread.join();
    const auto written = lines();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const std::string& l : written) {
        const std::string message = l.substr(l.rfind(' ') + 1);
        const int t = std::stoi(message.substr(0, message.find(':')));
        const int i = std::stoi(message.substr(message.find(':') + 1));
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);
    }
}

// `host | head` closes the reading end early; the host must live on. The child process writes two lines to a pipe
// without a reader (the first fills no buffer, so the second surely meets the closed pipe) and exits normally.
TEST(QORLoggerOutput, AClosedOutputPipeNeverEndsTheHost) {
    // This style starts the child by running the test binary anew instead of only forking, which
    // matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty sink sends the lines to standard output, here the broken pipe, and a flush after
    // each line keeps the two writes apart. Exit codes 2 and 3 mark a failed setup, so it cannot
    // pass as the expected 0. Being killed by SIGPIPE would not count as an exit with code 0
    // either.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0) std::_Exit(2);
            close(ends[0]);
            if (dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(3);
            QORLogger::shared().setSink({});
            QORLogger::shared().log(QORLogLevel::warning, "first");
            QORLogger::shared().flush();
            QORLogger::shared().log(QORLogLevel::error, "second");
            QORLogger::shared().flush();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QORLoggerEscaping, EscapesEveryC0CharacterAndNothingElse) {
    std::string all;
    // Starts at NUL, which does not end the text because the string carries its length.
    for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
    const std::string escaped = escapeControlCharacters(all + "é\\n");
    // The cast is needed because the bytes of "é" are above 0x7F and would be negative where char
    // is signed.
    for (char c : escaped) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
    EXPECT_TRUE(escaped.starts_with("\\u0000\\u0001"));
    // Codes 9 to 13 in order: tab, line feed and carriage return have short forms, while the two
    // between them use the four-digit form.
    EXPECT_NE(escaped.find("\\t\\n\\u000B\\u000C\\r"), std::string::npos);
    // A backslash already in the text is not doubled, so a literal backslash and "n" come out
    // unchanged.
    EXPECT_TRUE(
        escaped.ends_with("\\u001F"
                          "é\\n"));
}

// Tools that split on DEL or on the Unicode line breaks must not see a forged line either; other characters whose
// UTF-8 form shares a lead byte with those breaks stay as they are.
TEST(QORLoggerEscaping, EscapesDelAndTheUnicodeLineBreaks) {
    // The first literal is split so that "b" is not read as a hex digit of \x7f. U+2028 is E2 80
    // A8 and U+2029 is E2 80 A9, so their neighbours U+2027 (E2 80 A7) and U+202A (E2 80 AA)
    // differ in the last byte alone. The "cut" rows end in the middle of a sequence and must be
    // copied as they are, without reading past the end.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a\x7f"
         "b",
         "a\\u007Fb"},
        {"a\u0085b", "a\\u0085b"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"\u00a0\u00e9\u2027\u202a\u20ac\u4e2d", "\u00a0\u00e9\u2027\u202a\u20ac\u4e2d"},
        {"cut\xc2", "cut\xc2"},
        {"cut\xe2\x80", "cut\xe2\x80"},
        {"\u2028", "\\u2028"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace qor
