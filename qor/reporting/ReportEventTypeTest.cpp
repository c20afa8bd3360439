#include "qor/reporting/ReportEventType.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace qor {
namespace {

TEST(ReportEventTypeTest, EventNamesAreUpperCaseAndSharedOnlyByTheDocumentedPairs) {
    using T = ReportEventType;
    const std::map<T, std::string_view> fixed = {
        {T::requestDown, "REQDOWN"}, {T::fill, "FILL"},         {T::show, "SHOW"},         {T::click, "CLICK"},
        {T::close, "CLOSE"},         {T::play, "PLAY"},         {T::videoStart, "PLAY"},   {T::playSkip, "PLAYSKIP"},
        {T::videoSkip, "PLAYSKIP"},  {T::played, "PLAYED"},     {T::videoEnd, "PLAYED"},   {T::error, "ERROR"},
        {T::timeout, "TIMEOUT"},     {T::download, "DOWNLOAD"}, {T::videoPause, "VIDEO_PAUSE"},
        {T::deeplinkSuccess, "DEEP_SUC"}, {T::rewardEarned, "REWARD_EARNED"}, {T::win, "WIN"}, {T::loss, "LOSS"},
    };
    for (const auto& [type, name] : fixed) EXPECT_EQ(eventName(type), name) << static_cast<int>(type);

    const std::set<T> sharing = {T::videoStart, T::videoSkip, T::videoEnd};
    std::map<std::string_view, int> owners;
    for (std::size_t i = 0; i < allCases<ReportEventType>().size(); ++i) {
        const auto type = static_cast<T>(i);
        const std::string_view name = eventName(type);
        ASSERT_FALSE(name.empty()) << i;
        for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << name;
        if (!sharing.contains(type)) {
            EXPECT_EQ(++owners[name], 1) << name << " is used twice";
        }
    }
}

TEST(ReportEventTypeTest, LowerCaseNamesAndCodesFollowTheSharedIdentity) {
    using T = ReportEventType;
    struct Case {
        T type;
        std::string_view lowerName;
        ReportEventID id;
        std::int64_t code;
    };
    for (const Case& c : {
             Case{T::requestDown, "reqdown", ReportEventID::reqDown, 1},
             Case{T::close, "close", ReportEventID::close, 5},
             Case{T::show, "show", ReportEventID::show, 6},
             Case{T::videoStart, "play", ReportEventID::play, 12},
             Case{T::videoEnd, "played", ReportEventID::played, 15},
             Case{T::rewardEarned, "played", ReportEventID::played, 15},
             Case{T::splashSkip, "playskip", ReportEventID::playSkip, 14},
             Case{T::videoError, "video_error", ReportEventID::error, 16},
             Case{T::deeplinkSuccess, "deep_suc", ReportEventID::deepSuccess, 19},
             Case{T::win, "open", ReportEventID::open, 21},
             Case{T::loss, "open", ReportEventID::open, 21},
             Case{T::videoFirstQuartile, "video_first_quartile", ReportEventID::videoFirstQuartile, 25},
             Case{T::videoResume, "video_resume", ReportEventID::videoResume, 31},
         }) {
        EXPECT_EQ(getEventName(c.type), c.lowerName) << toString(c.type);
        EXPECT_EQ(eventID(c.type), c.id) << toString(c.type);
        EXPECT_EQ(getTypeCode(c.type), c.code) << toString(c.type);
    }
    // Outside the four rows that take their identity's name, the lower-case name is the wire name lowered.
    const std::set<T> ownName = {T::rewardEarned, T::splashSkip, T::win, T::loss};
    for (T type : allCases<ReportEventType>()) {
        if (ownName.contains(type)) continue;
        std::string lowered(eventName(type));
        for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_EQ(getEventName(type), lowered) << toString(type);
    }
}

TEST(ReportEventIDTest, RawValuesSkipTwentyTwoToTwentyFour) {
    for (std::int64_t raw : {-1, 0, 22, 23, 24, 32}) EXPECT_EQ(reportEventIDFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(reportEventIDFromRawValue(21), ReportEventID::open);
    EXPECT_EQ(reportEventIDFromRawValue(25), ReportEventID::videoFirstQuartile);
    for (ReportEventID id : allCases<ReportEventID>()) EXPECT_EQ(reportEventIDFromRawValue(rawValue(id)), id);
}

}  // namespace
}  // namespace qor
