#include "qor/diagnostics/QORWeakDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/LogCapture.h"

namespace qor {
namespace {

struct Listener {
    virtual ~Listener() = default;
};
struct Host final : Listener {};

std::vector<std::string> goneLines(testkit::LogCapture& capture) {
    std::vector<std::string> out;
    for (const std::string& line : capture.lines()) {
        if (line.find("delegate released") != std::string::npos) out.push_back(line);
    }
    return out;
}

TEST(QORWeakDelegateTest, ADelegateGoneBeforeItsFirstEventWarnsOnceNamingTheAdAndTheEvent) {
    testkit::LogCapture capture;
    auto host = std::make_shared<Host>();
    const QORWeakDelegate<Listener> delegate(host);
    host.reset();
    EXPECT_EQ(delegate.forEvent("didExpose", "ad-1"), nullptr);
    EXPECT_EQ(delegate.forEvent("didClick", "ad-1"), nullptr);
    const auto lines = goneLines(capture);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[event=didExpose]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("didExpose of ad ad-1"), std::string::npos) << lines[0];
}

// A host that kept its delegate while the ad was shown and let it go when it tore its screen down (the ad's view
// detaching last) did nothing wrong.
TEST(QORWeakDelegateTest, ADelegateThatHeardAnEventIsLetGoInSilence) {
    testkit::LogCapture capture;
    auto host = std::make_shared<Host>();
    const QORWeakDelegate<Listener> delegate(host);
    const QORWeakDelegate<Listener> copy = delegate;
    EXPECT_EQ(delegate.forEvent("didShow", "ad-1"), host);
    host.reset();
    EXPECT_EQ(copy.forEvent("didDetach", "ad-1"), nullptr);
    EXPECT_TRUE(goneLines(capture).empty());
}

// An inline delegate hears what the show call itself tells (render, show, attach) and is gone as the call returns:
// that hearing does not make its release the host's teardown, even with the show calls nested.
TEST(QORWeakDelegateTest, EventsHeardWithinAShowCallDoNotSilenceTheWarning) {
    testkit::LogCapture capture;
    auto host = std::make_shared<Host>();
    const QORWeakDelegate<Listener> delegate(host);
    {
        const QORShowCallScope show;
        {
            const QORShowCallScope inner;
            EXPECT_EQ(delegate.forEvent("didRender", "ad-1"), host);
        }
        EXPECT_EQ(delegate.forEvent("didShow", "ad-1"), host);
    }
    host.reset();
    EXPECT_EQ(delegate.forEvent("didExpose", "ad-1"), nullptr);
    const auto lines = goneLines(capture);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("didExpose of ad ad-1"), std::string::npos) << lines[0];

    // Outside any show call an event heard counts again.
    auto kept = std::make_shared<Host>();
    const QORWeakDelegate<Listener> later(kept);
    EXPECT_EQ(later.forEvent("didExpose", "ad-2"), kept);
    kept.reset();
    EXPECT_EQ(later.forEvent("didDetach", "ad-2"), nullptr);
    EXPECT_EQ(goneLines(capture).size(), 1U);
}

TEST(QORWeakDelegateTest, CopiesOfOneDelegateWarnOnceBetweenThemAndANewDelegateStartsAfresh) {
    testkit::LogCapture capture;
    auto host = std::make_shared<Host>();
    QORWeakDelegate<Listener> first(host);
    const QORWeakDelegate<Listener> copy = first;
    host.reset();
    (void)first.forEvent("didShow", "ad-1");
    (void)copy.forEvent("didClose", "ad-1");
    EXPECT_EQ(goneLines(capture).size(), 1U);

    auto next = std::make_shared<Host>();
    first = QORWeakDelegate<Listener>(next);
    next.reset();
    (void)first.forEvent("didShow", "ad-2");
    (void)first.forEvent("didShow", "ad-2");
    const auto lines = goneLines(capture);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[1].find("of ad ad-2"), std::string::npos) << lines[1];
}

TEST(QORWeakDelegateTest, NoDelegateGivenAndAQuestionAskedAreSilent) {
    testkit::LogCapture capture;
    const QORWeakDelegate<Listener> none;
    const QORWeakDelegate<Listener> nullGiven{std::shared_ptr<Host>()};
    EXPECT_EQ(none.forEvent("didShow", "ad-1"), nullptr);
    EXPECT_EQ(nullGiven.forEvent("didShow", "ad-1"), nullptr);

    auto host = std::make_shared<Host>();
    const QORWeakDelegate<Listener> asked(host);
    host.reset();
    EXPECT_EQ(asked.peek(), nullptr);
    EXPECT_TRUE(goneLines(capture).empty());
    // The question did not use the warning up: the first event still tells it.
    (void)asked.forEvent("didShow", "ad-1");
    EXPECT_EQ(goneLines(capture).size(), 1U);
}

}  // namespace
}  // namespace qor
