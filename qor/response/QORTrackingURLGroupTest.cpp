/*
 * Pins down how a bid's tracking URLs end up grouped by event. The tests fill a bid with plain URL
 * lists, typed tracking entries or both, ask it for its group and compare single lists and total
 * counts; two table tests call name matching and merging directly. The rule under test is a
 * priority: a plain list with a usable URL wins, otherwise the typed entries with a matching name
 * are collected in their order. The tests share no state, so they may run in any order.
 */
#include "qor/response/QORTrackingURLGroup.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/response/AdResponse.h"

namespace qor {
namespace {

using URLs = std::vector<std::string>;

TEST(QORTrackingURLGroupTest, DirectListsAreTrimmedAndWinOverTypedEntries) {
    Bid bid;
    // One padded URL, one empty and one blank one leave a single trimmed URL, and that one is
    // enough to keep both typed show entries out.
    bid.showMurls = URLs{" https://t/show\n", "", "  "};
    bid.clickMurls = URLs{"https://t/c", "https://t/c"};
    // Three spellings lead to the first-quartile list and two, "resume" and "rewind", to the
    // resume list: one event may have several names that differ in more than case and underscores.
    bid.tracking = std::vector<TrackingEvent>{
        {"show", {"https://t/typed-show"}},
        {"SHOW", {"https://t/typed-show-2"}},
        {"Video_Start", {" https://t/vs ", " "}},
        {"first_quartile", {"https://t/q1a"}},
        {"videoOneQuarter", {"https://t/q1b"}},
        {"VIDEO_FIRST_QUARTILE", {"https://t/q1c"}},
        {"rewardEarned", {"https://t/reward"}},
        {"dstart", {"https://t/dl"}},
        {"resume", {"https://t/r1"}},
        {"rewind", {"https://t/r2"}},
    };
    const QORTrackingURLGroup group = bid.trackingURLGroup();
    EXPECT_EQ(group.showTrackingUrls, URLs{"https://t/show"});
    // Duplicates are fired twice.
    EXPECT_EQ(group.clickTrackingUrls, (URLs{"https://t/c", "https://t/c"}));
    EXPECT_EQ(group.videoStartTrackingUrls, URLs{"https://t/vs"});
    EXPECT_EQ(group.videoFirstQuartileTrackingUrls, (URLs{"https://t/q1a", "https://t/q1b", "https://t/q1c"}));
    EXPECT_EQ(group.rewardTrackingUrls, URLs{"https://t/reward"});
    EXPECT_EQ(group.downloadTrackingUrls, URLs{"https://t/dl"});
    EXPECT_EQ(group.videoResumeTrackingUrls, (URLs{"https://t/r1", "https://t/r2"}));
    // Nothing in the bid gives a close URL, plain or typed, so this list stays empty and borrows
    // from no other.
    EXPECT_TRUE(group.closeTrackingUrls.empty());

    // Without a usable direct list the typed entries of every spelling count, in their order.
    bid.showMurls = URLs{" "};
    // The blank URL is dropped, which leaves the plain list with nothing usable, so "show" and
    // "SHOW" now both contribute.
    EXPECT_EQ(bid.trackingURLGroup().showTrackingUrls, (URLs{"https://t/typed-show", "https://t/typed-show-2"}));
    bid.tracking.reset();
    EXPECT_TRUE(bid.trackingURLGroup().showTrackingUrls.empty());

    // Written into a group that held other lists: every list is replaced, an empty one included.
    QORTrackingURLGroup written =
        QORTrackingURLGroup::make({"old"}, {"old"}, {"old"}, {"old"}, {"old"}, {"old"}, {"old"}, {"old"});
    // The short form leaves the loss list empty, so it is filled by hand; a writer that skipped
    // lists without new URLs would leave this "old" behind and fail the comparison.
    written.lossTrackingUrls = {"old"};
    bid.writeTrackingURLGroup(written);
    EXPECT_EQ(written, bid.trackingURLGroup());
    EXPECT_TRUE(written.closeTrackingUrls.empty());
}

// A missing video close list takes over the close list, while one that is present but empty does
// not and is filled from typed entries alone. No value and an empty value therefore differ here,
// though mergedTrackingURLs treats them alike.
TEST(QORTrackingURLGroupTest, VideoCloseBorrowsTheCloseListOnlyWhenAbsent) {
    struct Case {
        const char* name;
        std::optional<URLs> videoClose;
        std::optional<std::vector<TrackingEvent>> tracking;
        URLs expected;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, std::nullopt, {"https://t/close"}},
        {"empty list", URLs{}, std::nullopt, {}},
        {"empty list, typed entry",
         URLs{},
         std::vector<TrackingEvent>{{"video_close", {"https://t/vc"}}},
         {"https://t/vc"}},
        {"own list", URLs{"https://t/own"}, std::nullopt, {"https://t/own"}},
    };
    for (const Case& c : cases) {
        Bid bid;
        // Set in every case, so a result without this URL proves that the close list was not
        // borrowed.
        bid.closeMurls = URLs{"https://t/close"};
        bid.videoCloseMurls = c.videoClose;
        bid.tracking = c.tracking;
        EXPECT_EQ(bid.trackingURLGroup().videoCloseTrackingUrls, c.expected) << c.name;
    }
}

TEST(QORTrackingURLGroupTest, EventsReadTheirListsAndCountsAddUp) {
    Bid bid;
    bid.videoSkipMurls = URLs{"https://t/skip"};
    bid.winUrls = URLs{"https://t/win"};
    bid.inendMurls = URLs{"https://t/installed"};
    const QORTrackingURLGroup group = bid.trackingURLGroup();
    EXPECT_EQ(group.urls(QORTrackingEvent::splashSkip), group.urls(QORTrackingEvent::playSkip));
    EXPECT_EQ(group.urls(QORTrackingEvent::splashSkip), URLs{"https://t/skip"});
    EXPECT_EQ(group.urls(QORTrackingEvent::win), URLs{"https://t/win"});
    EXPECT_EQ(group.urls(QORTrackingEvent::installed), URLs{"https://t/installed"});
    EXPECT_TRUE(group.urls(QORTrackingEvent::loss).empty());
    EXPECT_EQ(group.urlsCount(), 3u);

    // The eight arguments carry 9 URLs; the two close URLs are stored a second time for video
    // close, which gives 9 + 2 = 11.
    const auto shortForm =
        QORTrackingURLGroup::make({"s"}, {"c"}, {"x1", "x2"}, {"vs"}, {"ve"}, {"sk"}, {"ok"}, {"no"});
    EXPECT_EQ(shortForm.videoCloseTrackingUrls, (URLs{"x1", "x2"}));
    EXPECT_EQ(shortForm.urls(QORTrackingEvent::playComplete), URLs{"ve"});
    EXPECT_EQ(shortForm.deeplinkFailURLs(), URLs{"no"});
    // The close list is counted twice: once for close, once for the video close event.
    EXPECT_EQ(shortForm.urlsCount(), 11u);
    EXPECT_TRUE(QORTrackingURLGroup{}.isEmpty());
    EXPECT_FALSE(shortForm.isEmpty());
}

TEST(QORTrackingURLGroupTest, TypedEntriesReachTheirListsWhateverTheirCountAndSpelling) {
    Bid few;
    few.tracking = std::vector<TrackingEvent>{
        {"Clic\u212A", {"https://t/kelvin-click"}},
        {"\u0130mpression", {"https://t/not-show"}},
        {"S_H_O_W", {"https://t/show"}},
        {"video_first_quartile_and_then_some_more", {"https://t/too-long"}},
        {"_______________________________________MUTE", {"https://t/mute"}},
        {"\u00C9v\u00E9nement", {"https://t/unknown"}},
    };
    // Only the click, show and mute entries arrive. The overlong name merely begins like a known
    // one, and the run of underscores before MUTE must not make that name count as too long.
    const QORTrackingURLGroup group = few.trackingURLGroup();
    EXPECT_EQ(group.clickTrackingUrls, URLs{"https://t/kelvin-click"});
    EXPECT_EQ(group.showTrackingUrls, URLs{"https://t/show"});
    EXPECT_EQ(group.videoMuteTrackingUrls, URLs{"https://t/mute"});
    EXPECT_EQ(group.urlsCount(), 3u);

    // Many entries take the general rule; entries no list names change nothing.
    Bid many = few;
    // Six entries grow to 26 without adding a known name, so the group must equal the one built
    // from the six.
    for (int i = 0; i < 20; ++i) many.tracking->push_back({"unknown_" + std::to_string(i), {"https://t/u"}});
    EXPECT_EQ(many.trackingURLGroup(), group);
    many.tracking->push_back({"Video_Start", {"https://t/vs"}});
    EXPECT_EQ(many.trackingURLGroup().videoStartTrackingUrls, URLs{"https://t/vs"});
}

TEST(QORTrackingURLGroupTest, TrackingEventNamesMatchWithoutUnderscoresAndCase) {
    struct Case {
        const char* name;
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"videostart", "videostart", true},
        {"Video_Start", "videostart", true},
        {"VIDEO__START_", "video_start", true},
        {"_", "", true},
        {"videostart", "videostar", false},
        {"videostar", "videostart", false},
        {"video-start", "videostart", false},
        {"video start", "videostart", false},
        {"", "show", false},
        // Past ASCII the full case mapping decides: a Kelvin sign lowers to "k", a dotted capital I is no "i".
        {"Clic\u212A", "click", true},
        {"\u00C9v\u00E9nement", "\u00E9v\u00E9nement", true},
        {"\u0130mpression", "impression", false},
        {"\u212Aey", "key", true},
        {"xlic\u212A", "click", false},
        {"click\u00E9", "click", false},
        {"_click_\u212A", "click", false},
    };
    // Each pair is checked in both directions, since a match must not depend on which side carries
    // the underscores, capitals or non-ASCII letters.
    for (const Case& c : cases) {
        EXPECT_EQ(sameTrackingEvent(c.name, c.other), c.same) << c.name << " / " << c.other;
        EXPECT_EQ(sameTrackingEvent(c.other, c.name), c.same) << c.other << " / " << c.name;
    }
}

TEST(QORTrackingURLGroupTest, AnEventListIsTheBidsOwnTrimmedElseEveryMatchingTypedEntry) {
    using URLs = std::vector<std::string>;
    // For "video_start" the first and third entries match and the show entry between them is
    // passed over; with the blank URL dropped this gives a, then b.
    const std::vector<TrackingEvent> typed = {
        {"Video_Start", {" https://t/a ", "  "}}, {"show", {"https://t/show"}}, {"VIDEOSTART", {"https://t/b"}}};
    struct Case {
        const char* name;
        std::optional<URLs> own;
        std::optional<std::vector<TrackingEvent>> tracking;
        URLs expected;
    };
    const Case cases[] = {
        {"own list trimmed, blanks dropped", URLs{" https://t/own\n", "\t"}, typed, {"https://t/own"}},
        {"only blanks: the typed entries in order", URLs{" "}, typed, {"https://t/a", "https://t/b"}},
        {"no own list", std::nullopt, typed, {"https://t/a", "https://t/b"}},
        {"nothing typed", URLs{}, std::nullopt, {}},
        {"no entry of the event", std::nullopt, std::vector<TrackingEvent>{{"click", {"https://t/c"}}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mergedTrackingURLs(c.own, c.tracking, {"video_start"}), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qor
