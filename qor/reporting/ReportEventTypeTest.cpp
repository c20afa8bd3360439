/*
 * Pins the report event table, its categories and both reverse lookups to literal expected values.
 * Some tests compare chosen rows, while others walk all cases to check rules such as unique wire
 * names and the link between the two name columns. Most attention goes to events that share an ID
 * or a name, because there a forward lookup followed by a reverse one can end at a different
 * event. The tests share no state and can run in any order.
 */
#include "qor/reporting/ReportEventType.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qor/platform/text/Text.h"
#include "qor/reporting/QORLegacyReportCompatibility.h"

#include <map>
#include <set>
#include <string>

namespace qor {
namespace {

TEST(ReportEventTypeTest, EventNamesAreUpperCaseAndSharedOnlyByTheDocumentedPairs) {
    using T = ReportEventType;
    const std::map<T, std::string_view> fixed = {
        {T::requestDown, "REQDOWN"},
        {T::fill, "FILL"},
        {T::show, "SHOW"},
        {T::click, "CLICK"},
        {T::close, "CLOSE"},
        {T::play, "PLAY"},
        {T::videoStart, "PLAY"},
        {T::playSkip, "PLAYSKIP"},
        {T::videoSkip, "PLAYSKIP"},
        {T::played, "PLAYED"},
        {T::videoEnd, "PLAYED"},
        {T::error, "ERROR"},
        {T::timeout, "TIMEOUT"},
        {T::download, "DOWNLOAD"},
        {T::videoPause, "VIDEO_PAUSE"},
        {T::deeplinkSuccess, "DEEP_SUC"},
        {T::rewardEarned, "REWARD_EARNED"},
        {T::win, "WIN"},
        {T::loss, "LOSS"},
    };
    for (const auto& [type, name] : fixed) EXPECT_EQ(eventName(type), name) << static_cast<int>(type);

    // These three repeat the wire name of play, playSkip and played, so they are left out of the
    // ownership count. Adding an event here permits it to reuse a name.
    const std::set<T> sharing = {T::videoStart, T::videoSkip, T::videoEnd};
    std::map<std::string_view, int> owners;
    for (std::size_t i = 0; i < allCases<ReportEventType>().size(); ++i) {
        // The enumerators have no explicit values and start at 0, so the index converts directly
        // to a case.
        const auto type = static_cast<T>(i);
        const std::string_view name = eventName(type);
        ASSERT_FALSE(name.empty()) << i;
        for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << name;
        if (!sharing.contains(type)) {
            // A name seen for the first time starts at 0 in the map and becomes 1; a second owner
            // makes it 2 and fails.
            EXPECT_EQ(++owners[name], 1) << name << " is used twice";
        }
    }
}

TEST(ReportEventTypeTest, LegacyIdentitiesNamesAndTrackingEvents) {
    using T = ReportEventType;
    using E = QORTrackingEvent;
    struct Row {
        T type;
        std::string_view lowerName;
        std::int64_t code;
        std::optional<E> tracking;
    };
    // The rows pair events that are easily confused: error and videoError share code 16 but differ
    // in name and tracking event, while rewardEarned has the name and code of videoEnd but tracks
    // reward.
    const std::vector<Row> rows = {
        {T::requestDown, "reqdown", 1, std::nullopt},
        {T::fill, "fill", 3, std::nullopt},
        {T::fillCount, "fill_count", 4, std::nullopt},
        {T::show, "show", 6, E::show},
        {T::close, "close", 5, E::close},
        {T::play, "play", 12, E::playStart},
        {T::videoStart, "play", 12, E::playStart},
        {T::videoEnd, "played", 15, E::playComplete},
        {T::videoSkip, "playskip", 14, E::playSkip},
        {T::videoError, "video_error", 16, E::videoError},
        {T::error, "error", 16, std::nullopt},
        {T::timeout, "timeout", 17, std::nullopt},
        {T::filterFill, "filter_fill", 18, std::nullopt},
        {T::deeplinkSuccess, "deep_suc", 19, E::deepSuccess},
        {T::videoFirstQuartile, "video_first_quartile", 25, E::videoFirstQuartile},
        {T::videoResume, "video_resume", 31, E::videoResume},
        {T::rewardEarned, "played", 15, E::reward},
        {T::splashSkip, "playskip", 14, E::splashSkip},
        {T::win, "open", 21, E::win},
        {T::loss, "open", 21, E::loss},
        {T::installed, "installed", 11, E::installed},
    };
    for (const Row& row : rows) {
        // Adds the event's name to a failure of the checks below, which otherwise would not say
        // which row they came from.
        SCOPED_TRACE(toString(row.type));
        EXPECT_EQ(getEventName(row.type), row.lowerName);
        EXPECT_EQ(getTypeCode(row.type), row.code);
        EXPECT_EQ(QORLegacyReportCompatibility::mapTrackingEvent(row.type), row.tracking);
    }
    // Outside the four rows that borrow another event's name, the lower-case name is the wire name lower-cased.
    const std::set<T> borrowing = {T::rewardEarned, T::splashSkip, T::win, T::loss};
    for (T type : allCases<ReportEventType>()) {
        // Stands before the skip so that the borrowing events are checked too.
        EXPECT_EQ(getDescription(type), getDisplayName(type));
        // For rewardEarned the lower-cased wire name is "reward_earned" while its lower-case name
        // is "played", so the rule below cannot hold for it.
        if (borrowing.contains(type)) continue;
        EXPECT_EQ(platform::text::lowercased(eventName(type)), getEventName(type)) << toString(type);
    }
    EXPECT_EQ(getDisplayName(T::videoSkip), getDisplayName(T::playSkip));
    EXPECT_EQ(getDisplayName(T::splashSkip), getDisplayName(T::playSkip));
    EXPECT_NE(getDisplayName(T::videoMute), getDisplayName(T::videoUnmute));
}

TEST(ReportEventTypeTest, CategoriesFollowTheSharedIdentity) {
    using T = ReportEventType;
    EXPECT_TRUE(isErrorEvent(T::videoError));
    EXPECT_TRUE(isErrorEvent(T::timeout));
    // Both events are declared after videoResume and so fall outside the range, even though they
    // share IDs with played and playSkip, which lie inside it.
    EXPECT_FALSE(isVideoEvent(T::rewardEarned));
    EXPECT_FALSE(isVideoEvent(T::splashSkip));
    EXPECT_TRUE(isVideoEvent(T::play));
    EXPECT_TRUE(isVideoEvent(T::videoResume));
    EXPECT_TRUE(isDeepLinkEvent(T::win));
    EXPECT_TRUE(isDeepLinkEvent(T::loss));
    EXPECT_FALSE(isDeepLinkEvent(T::download));
    // fillCount is an ad event and requestDown is not; fill belongs to both the ad and the request
    // set.
    EXPECT_TRUE(isAdEvent(T::fillCount));
    EXPECT_FALSE(isAdEvent(T::requestDown));
    EXPECT_TRUE(isRequestEvent(T::fill));
    EXPECT_TRUE(isDownloadInstallEvent(T::installed));
    EXPECT_TRUE(isHighPriority(T::timeout));
    // close is an ad event, yet it is not in the high-priority list.
    EXPECT_FALSE(isHighPriority(T::close));
}

TEST(ReportEventTypeTest, LookupsByCodeAndByName) {
    using T = ReportEventType;
    // Covers the first and last codes, codes with several owners, both ends of the gap from 22 to
    // 24, and values just outside the range. A negative code must give nullopt as well.
    const std::vector<std::pair<std::int64_t, std::optional<T>>> codes = {
        {1, T::requestDown}, {12, T::play},      {14, T::playSkip},           {15, T::played},
        {16, T::error},      {21, T::open},      {25, T::videoFirstQuartile}, {31, T::videoResume},
        {22, std::nullopt},  {24, std::nullopt}, {0, std::nullopt},           {32, std::nullopt},
        {-6, std::nullopt},
    };
    for (const auto& [code, type] : codes) EXPECT_EQ(reportEventTypeFromTypeCode(code), type) << code;

    // The first entry needs both trimming and lower-casing to match. The four upper-case names
    // expected to give nullopt are real wire names, which shows that the search uses the
    // lower-case column and its own list of events.
    const std::vector<std::pair<std::optional<std::string_view>, std::optional<T>>> names = {
        {" \tVideo_PAUSE\n", T::videoPause},
        {"PLAY", T::play},
        {"played", T::played},
        {"playskip", T::playSkip},
        {"open", T::open},
        {"deep_suc", T::deeplinkSuccess},
        {"video_error", T::videoError},
        {"error", T::error},
        {"REWARD_EARNED", std::nullopt},
        {"WIN", std::nullopt},
        {"LOSS", std::nullopt},
        {"SPLASH_SKIP", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [name, type] : names)
        EXPECT_EQ(reportEventTypeFromEventName(name), type) << name.value_or("<none>");
}

TEST(ReportEventTypeTest, IdentityCodesSkipTheUnassignedValues) {
    EXPECT_EQ(reportEventIDFromRawValue(21), ReportEventID::open);
    EXPECT_EQ(reportEventIDFromRawValue(25), ReportEventID::videoFirstQuartile);
    for (std::int64_t code : {0, 22, 23, 24, 32}) EXPECT_EQ(reportEventIDFromRawValue(code), std::nullopt) << code;
    // Walks every ID, so a new one whose raw value the reverse lookup does not accept fails here.
    for (ReportEventID id : allCases<ReportEventID>()) EXPECT_EQ(reportEventIDFromRawValue(rawValue(id)), id);
}

}  // namespace
}  // namespace qor
