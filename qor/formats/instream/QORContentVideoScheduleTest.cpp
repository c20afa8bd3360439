/*
 * Checks which pods, breaks and schedules are accepted, which error each refusal gives, and how
 * playback states and positions compare. Pod rules are reached through
 * QORContentVideoAdBreak::make and schedule rules through QORContentVideoAdScheduler::make.
 * podError and scheduleError reduce either result to an optional error, so a table row can state
 * acceptance as nullopt or as empty text. Break ids are often passed with blanks around them,
 * because errors and stored breaks are expected to carry the trimmed form.
 */
#include "qor/formats/instream/QORContentVideoSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qor/formats/instream/QORContentVideoAdScheduler.h"
#include "qor/formats/instream/testdata/InstreamFixtures.h"

namespace qor {
namespace {

using instream_testing::companion;
using instream_testing::podBreak;
using instream_testing::singleBreak;
using instream_testing::videoAd;
using Position = QORContentVideoAdBreakPosition;
using ScheduleErrorKind = QORContentVideoScheduleValidationError::Kind;

// The id comes from the place in the list and the sequence from the caller, so an id still tells
// the input order after a sort. podOf({3, 1, 2}) gives p0 sequence 3, p1 sequence 1 and p2
// sequence 2. Ids and bids are distinct within one call, but two calls with the same prefix repeat
// them.
std::vector<QORContentVideoPodAd> podOf(const std::vector<std::int64_t>& sequences, const std::string& prefix = "p") {
    std::vector<QORContentVideoPodAd> pod;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const std::string n = prefix + std::to_string(i);
        pod.emplace_back(n, sequences[i], videoAd("bid-" + n));
    }
    return pod;
}

// Returns nullopt when the break is accepted. The padded id means that an expected error naming
// mid-1 also proves the id was trimmed before the error was built.
std::optional<QORContentVideoScheduleValidationError> podError(std::vector<QORContentVideoPodAd> pod) {
    const auto made = QORContentVideoAdBreak::make("  mid-1 \n", Position::midRoll(10), std::move(pod));
    if (made) return std::nullopt;
    return made.error();
}

TEST(ContentVideoPodTest, PodRulesRefuseWithTheTrimmedBreakId) {
    const QORContentVideoScheduleValidationError invalid{ScheduleErrorKind::invalidAdPod, "mid-1"};
    struct Case {
        const char* name;
        std::vector<QORContentVideoPodAd> pod;
        std::optional<QORContentVideoScheduleValidationError> expected;
    };
    // Id p1 and sequence 2 stay valid here, so the bid shared with p0 is the only thing left to
    // refuse.
    std::vector<QORContentVideoPodAd> sharedBid = podOf({1, 2});
    sharedBid[1] = QORContentVideoPodAd("p1", 2, videoAd("bid-p0"));
    // As raw text " p0 " differs from "p0", so this row is refused only if ids are compared after
    // trimming. The bid is fresh, which keeps the shared-bid rule out of it.
    std::vector<QORContentVideoPodAd> sameId = podOf({1, 2});
    sameId[1] = QORContentVideoPodAd(" p0 ", 2, videoAd("bid-x"));
    std::vector<QORContentVideoPodAd> blankId = podOf({1, 2});
    blankId[0] = QORContentVideoPodAd("   ", 1, videoAd("bid-y"));
    // Sequences have to cover 1 to n without gaps or repeats, in any order: 3,1,2 passes, 1,2,4
    // lacks 3, 1,1,2 repeats 1, and 0 or -1 lie below the range. Ten ads are the limit, since
    // eleven fail although their sequences run on correctly. An empty pod has an error kind of its
    // own, while the other refusals share invalidAdPod.
    const std::vector<Case> cases = {
        {"empty pod", {}, QORContentVideoScheduleValidationError{ScheduleErrorKind::emptyAdPod, "mid-1"}},
        {"ten ads", podOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), std::nullopt},
        {"eleven ads", podOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), invalid},
        {"3,1,2", podOf({3, 1, 2}), std::nullopt},
        {"1,2,4", podOf({1, 2, 4}), invalid},
        {"1,1,2", podOf({1, 1, 2}), invalid},
        {"0,1,2", podOf({0, 1, 2}), invalid},
        {"-1,1", podOf({-1, 1}), invalid},
        {"same trimmed id", sameId, invalid},
        {"blank id", blankId, invalid},
        {"shared bidId", sharedBid, invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(podError(c.pod), c.expected) << c.name;
    }
}

TEST(ContentVideoPodTest, APodIsStoredInSequenceOrder) {
    const auto made = QORContentVideoAdBreak::make(" mid ", Position::midRoll(5), podOf({3, 1, 2}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id(), "mid");
    ASSERT_EQ(made->podAds().size(), 3u);
    // The ids show the sort: p1 came in with sequence 1, p2 with 2 and p0 with 3.
    EXPECT_EQ(made->podAds()[0].id, "p1");
    EXPECT_EQ(made->podAds()[1].id, "p2");
    EXPECT_EQ(made->podAds()[2].id, "p0");
    // The break's own video data is that of the ad with sequence 1, not of p0, which was passed
    // first.
    EXPECT_EQ(made->videoData().bidId, "bid-p1");
    EXPECT_TRUE(made->isAdPod());
}

TEST(ContentVideoPodTest, CompanionsAreChosenBySequence) {
    QORVASTInlineDocument vast;
    // The order of these ads matters. The one without a sequence stands before the one with
    // sequence 1, so a lookup for 1 stops at c-none and does not reach c-1. In the same way c-2a
    // hides c-2b.
    vast.ads = {QORVASTInlineAd{.adId = "a", .sequence = std::nullopt, .companions = {companion("c-none")}},
                QORVASTInlineAd{.adId = "b", .sequence = 1, .companions = {companion("c-1")}},
                QORVASTInlineAd{.adId = "c", .sequence = 2, .companions = {companion("c-2a")}},
                QORVASTInlineAd{.adId = "d", .sequence = 2, .companions = {companion("c-2b")}}};
    const QORVideoAdData ad = videoAd("bid", "https://v.example.com/a.mp4", vast);

    EXPECT_EQ(QORContentVideoPodAd("x", 1, ad).companions, std::vector{companion("c-none")})
        << "an ad without a sequence counts as the first";
    EXPECT_EQ(QORContentVideoPodAd("x", 2, ad).companions, std::vector{companion("c-2a")}) << "the first match";
    // No ad has sequence 3, and the lookup gives an empty list instead of falling back to another
    // ad's companions.
    EXPECT_TRUE(QORContentVideoPodAd("x", 3, ad).companions.empty());
    EXPECT_TRUE(QORContentVideoPodAd("x", 1, ad, std::vector<QORVASTCompanionAd>{}).companions.empty())
        << "given companions win, even none";
    EXPECT_TRUE(QORContentVideoPodAd("x", 1, videoAd("plain")).companions.empty());

    // The single-ad constructor wraps its ad in a pod of one, with the trimmed break id and
    // sequence 1. Companions are therefore looked up for sequence 1, which gives c-none, and one
    // such ad does not make the break a pod.
    const QORContentVideoAdBreak single(" pre ", Position::preRoll(), ad);
    EXPECT_EQ(single.id(), "pre");
    ASSERT_EQ(single.podAds().size(), 1u);
    EXPECT_EQ(single.podAds()[0].id, "pre");
    EXPECT_EQ(single.podAds()[0].sequence, 1);
    EXPECT_EQ(single.podAds()[0].companions, std::vector{companion("c-none")});
    EXPECT_FALSE(single.isAdPod());
}

// Returns nullopt for an accepted schedule. The whole error is handed back, so callers can compare
// its text or its kind and id.
std::optional<QORContentVideoScheduleValidationError> scheduleError(std::vector<QORContentVideoAdBreak> breaks) {
    const auto made = QORContentVideoAdScheduler::make(std::move(breaks));
    if (made) return std::nullopt;
    return made.error();
}

TEST(ContentVideoScheduleTest, ValidationTableWithItsExactTexts) {
    // Infinity is greater than 0, so only a check for finite values refuses it. NaN makes every
    // ordered comparison false, so a test such as "at or below 0" would let it through.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<QORContentVideoAdBreak> breaks;
        std::string text;  // empty: accepted
    };
    std::vector<QORContentVideoPodAd> sharedBid = podOf({1, 2});
    sharedBid[1] = QORContentVideoPodAd("p1", 2, videoAd("bid-p0"));
    // URLs are judged after trimming and without regard to the case of the scheme. A blank URL has
    // its own text, while a wrong scheme, a relative path and a missing host share another.
    // Positions clash only at equal seconds: 30 and 30.0 do, 30 and 30.5 do not, and the later
    // break is the one named. In the last row break a has a bad URL, a bad time and a repeated id,
    // and the URL is what gets reported.
    const std::vector<Case> cases = {
        {"empty schedule", {}, ""},
        {"blank break id", {singleBreak("   ", Position::preRoll())}, "内容视频广告位 ID 不能为空"},
        {"duplicate break id",
         {singleBreak("mid-1", Position::midRoll(10)), singleBreak(" mid-1", Position::midRoll(20))},
         "内容视频广告位 ID 重复：mid-1"},
        {"pod of ten", {podBreak("pod", Position::midRoll(10), 10)}, ""},
        {"url with blanks and upper-case scheme",
         {singleBreak("pre", Position::preRoll(), "  HTTPS://v.example.com/a.mp4 \n")},
         ""},
        {"http stays accepted", {singleBreak("pre", Position::preRoll(), "http://v.example.com/a.mp4")}, ""},
        {"blank url",
         {singleBreak("pre", Position::preRoll(), "   ")},
         "内容视频贴片必须包含 ADX 标准化后的可播放 Linear 视频：pre"},
        {"ftp url",
         {singleBreak("pre", Position::preRoll(), "ftp://v.example.com/a.mp4")},
         "内容视频贴片只接受有效的 HTTP/HTTPS Linear 视频地址：pre"},
        {"relative path",
         {singleBreak("pre", Position::preRoll(), "videos/a.mp4")},
         "内容视频贴片只接受有效的 HTTP/HTTPS Linear 视频地址：pre"},
        {"no host",
         {singleBreak("pre", Position::preRoll(), "http:///a.mp4")},
         "内容视频贴片只接受有效的 HTTP/HTTPS Linear 视频地址：pre"},
        {"mid-roll at 0", {singleBreak("m", Position::midRoll(0))}, "中贴片时间必须为大于 0 的有限秒数：m"},
        {"mid-roll at -5", {singleBreak("m", Position::midRoll(-5))}, "中贴片时间必须为大于 0 的有限秒数：m"},
        {"mid-roll at infinity", {singleBreak("m", Position::midRoll(inf))}, "中贴片时间必须为大于 0 的有限秒数：m"},
        {"mid-roll at NaN", {singleBreak("m", Position::midRoll(nan))}, "中贴片时间必须为大于 0 的有限秒数：m"},
        {"two pre-rolls",
         {singleBreak("a", Position::preRoll()), singleBreak("b", Position::preRoll())},
         "同一贴片位置只允许一个 Linear 广告：b"},
        {"two post-rolls",
         {singleBreak("a", Position::postRoll()), singleBreak("b", Position::postRoll())},
         "同一贴片位置只允许一个 Linear 广告：b"},
        {"two mid-rolls at 30",
         {singleBreak("a", Position::midRoll(30)), singleBreak("b", Position::midRoll(30.0))},
         "同一贴片位置只允许一个 Linear 广告：b"},
        {"mid-rolls at 30 and 30.5",
         {singleBreak("a", Position::midRoll(30)), singleBreak("b", Position::midRoll(30.5))},
         ""},
        {"the first failure wins",
         {singleBreak("a", Position::midRoll(-1), "ftp://x"), singleBreak("a", Position::preRoll())},
         "内容视频贴片只接受有效的 HTTP/HTTPS Linear 视频地址：a"},
    };
    for (const auto& c : cases) {
        const auto error = scheduleError(c.breaks);
        // Acceptance turns into empty text, so both an unexpected refusal and a wrong message fail
        // under the row's name.
        EXPECT_EQ(error ? error->description() : "", c.text) << c.name;
    }
    // The table compares texts only. This checks the value behind one of them: the id is blank, so
    // the error carries it trimmed to nothing.
    EXPECT_EQ(scheduleError({singleBreak("   ", Position::preRoll())}),
              (QORContentVideoScheduleValidationError{ScheduleErrorKind::emptyBreakId, ""}));
}

TEST(ContentVideoScheduleTest, ValidationDoesNotAskForDistinctBids) {
    // Only the pod constructor checks shared bids: a single-ad break always has one bid per pod ad, so the
    // schedule check runs rules 1-4 and 6 and lets two breaks share a bid.
    const auto made =
        QORContentVideoAdScheduler::make({QORContentVideoAdBreak("a", Position::preRoll(), videoAd("same")),
                                          QORContentVideoAdBreak("b", Position::postRoll(), videoAd("same"))});
    // The two breaks differ in id and position, which leaves the common bid as the only possible
    // ground for refusal.
    EXPECT_TRUE(made);
}

TEST(ContentVideoScheduleTest, RawValuesAndPositions) {
    EXPECT_EQ(fromString<QORContentPlaybackState>("playing"), QORContentPlaybackState::playing);
    // Matching is case-sensitive, and an unknown text gives nullopt, not a default state.
    EXPECT_EQ(fromString<QORContentPlaybackState>("Playing"), std::nullopt);
    EXPECT_EQ(toString(QORContentVideoAdOutcome::skipped), "skipped");
    EXPECT_EQ(fromString<QORContentVideoAdOutcome>("failed"), QORContentVideoAdOutcome::failed);
    EXPECT_EQ(Position::midRoll(30), Position::midRoll(30.0));
    // NaN is unequal even to itself, so comparing positions cannot find two mid-rolls at NaN. The
    // finite-time rule is what keeps them out of a schedule.
    EXPECT_NE(Position::midRoll(std::nan("")), Position::midRoll(std::nan("")));
    EXPECT_NE(Position::preRoll(), Position::postRoll());
    EXPECT_EQ(QORContentVideoAdPlaybackState::ready("m").description(), "ready(m)");
    // Both carry the id m, so the kind of state must take part in the comparison.
    EXPECT_NE(QORContentVideoAdPlaybackState::ready("m"), QORContentVideoAdPlaybackState::playing("m"));
}

}  // namespace
}  // namespace qor
