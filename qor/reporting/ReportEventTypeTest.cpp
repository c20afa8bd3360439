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

}  // namespace
}  // namespace qor
