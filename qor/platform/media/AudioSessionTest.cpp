#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qor/platform/media/AudioSession.h"

namespace qor::platform::media {
namespace {

TEST(AudioSessionTest, OutputVolumeIsSettableClampedAndObserved) {
    AudioSession& session = AudioSession::shared();
    session.setOutputVolume(AudioSession::defaultOutputVolume);
    std::vector<float> seen;
    auto observation =
        session.observeOutputVolume([&](float v) { seen.push_back(v); }, ObservingOptions::initialAndNew);
    EXPECT_EQ(seen, (std::vector<float>{0.5f}));

    struct Case {
        float set;
        float expected;
    };
    for (const Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{std::nanf(""), 0.0f}}) {
        session.setOutputVolume(c.set);
        EXPECT_EQ(session.outputVolume(), c.expected);
    }
    session.setOutputVolume(0);  // unchanged: no news
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.25f, 1.0f, 0.0f}));

    observation.invalidate();
    session.setOutputVolume(AudioSession::defaultOutputVolume);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(session.outputVolume(), AudioSession::defaultOutputVolume);
}

}  // namespace
}  // namespace qor::platform::media
