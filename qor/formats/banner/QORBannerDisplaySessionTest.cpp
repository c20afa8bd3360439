// The once-flags of a banner display session, driven through scripted sequences of marks.
#include "qor/formats/banner/QORBannerDisplaySession.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qor {
namespace {

using SessionMark = bool (QORBannerDisplaySession::*)();

// One mark to call and the answer it should give; the name only labels the step in a failure
// message.
struct SessionStep {
    const char* name;
    SessionMark mark;
    bool expected;
};

// The shared steps all expect success. A script that expects a refusal wraps the step in
// refusedMark.
const SessionStep kAttach{"attach", &QORBannerDisplaySession::markAttached, true};
const SessionStep kShow{"show", &QORBannerDisplaySession::markShown, true};
const SessionStep kDetach{"detach", &QORBannerDisplaySession::markDetached, true};
const SessionStep kDestroy{"destroy", &QORBannerDisplaySession::markDestroyed, true};
const SessionStep kExpose{"expose", &QORBannerDisplaySession::markExposed, true};
const SessionStep kClick{"click", &QORBannerDisplaySession::markClicked, true};
const SessionStep kClose{"close", &QORBannerDisplaySession::markCloseReported, true};

// Takes the step by value, so the shared constant keeps its expected true.
SessionStep refusedMark(SessionStep step) {
    step.expected = false;
    return step;
}

struct SessionScript {
    const char* what;
    std::vector<SessionStep> steps;
};

TEST(QORBannerDisplaySessionTest, EachMarkPassesOnlyWhenItsRuleAllows) {
    // A flag's history matters more than its present state. In the click script the session is
    // attached again after a detach, yet the second click is still refused, because detaching does
    // not clear the click flag.
    const std::vector<SessionScript> scripts = {
        {"shown once per session, attach again after a detach",
         {kAttach, kShow, kDetach, kAttach, refusedMark(kShow), refusedMark(kAttach)}},
        {"detach of a never-attached session", {refusedMark(kDetach), kAttach, kDetach, refusedMark(kDetach)}},
        {"destroy is final for attach and click, not for exposure",
         {kAttach, kDestroy, refusedMark(kAttach), refusedMark(kClick), refusedMark(kDestroy), refusedMark(kDetach),
          kExpose, refusedMark(kExpose)}},
        {"click needs an attach, then once per session",
         {refusedMark(kClick), kAttach, kClick, refusedMark(kClick), kDetach, kAttach, refusedMark(kClick)}},
        {"show and close ignore attach and destroy",
         {kDestroy, kShow, refusedMark(kShow), kClose, refusedMark(kClose)}},
    };
    for (const SessionScript& script : scripts) {
        // A new session for each script, so no flag carries over from the one before.
        QORBannerDisplaySession session("s", "b");
        std::vector<std::string> got;
        std::vector<std::string> want;
        for (const SessionStep& step : script.steps) {
            // Results are gathered as "name=true" or "name=false" and compared once at the end, so
            // a failure shows the whole sequence and where it went astray.
            got.push_back(std::string(step.name) + "=" + ((session.*step.mark)() ? "true" : "false"));
            want.push_back(std::string(step.name) + "=" + (step.expected ? "true" : "false"));
        }
        EXPECT_EQ(got, want) << script.what;
    }
}

TEST(QORBannerDisplaySessionTest, FlagsFollowTheMarks) {
    QORBannerDisplaySession session("3f2c9a1e-0000-4000-8000-000000000001", "bid-7");
    EXPECT_EQ(session.sessionId(), "3f2c9a1e-0000-4000-8000-000000000001");
    EXPECT_EQ(session.bidId(), "bid-7");
    EXPECT_FALSE(session.attached() || session.shown() || session.exposed() || session.clicked() ||
                 session.closeReported() || session.destroyed());
    // Attach has to come before the click, which would otherwise be refused and leave its flag
    // unset.
    session.markAttached();
    session.markShown();
    session.markClicked();
    EXPECT_TRUE(session.attached() && session.shown() && session.clicked());
    session.markDestroyed();
    EXPECT_TRUE(session.destroyed());
    // Of the flags set above, only attached goes back; shown stays set after destroy.
    EXPECT_FALSE(session.attached()) << "destroy detaches";
    EXPECT_TRUE(session.shown()) << "once-flags never go back";
}

}  // namespace
}  // namespace qor
