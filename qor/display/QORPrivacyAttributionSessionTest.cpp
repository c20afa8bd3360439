/*
 * Drives sessions through the main loop against a platform impression whose failures each test
 * sets beforehand. SessionHarness joins a view in a window, a session and a recording delegate;
 * its run() performs one operation and drains the loop, so that tests read like synchronous code.
 * They then compare the outcome, the session's state, the delegate's lines and the calls that
 * reached the platform. One parameterized suite pairs each framework and state with each
 * operation, another varies the view, and single tests cover refusals, taps, addresses and
 * released objects.
 */
#include "qor/display/QORPrivacyAttributionSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"

namespace qor {
namespace {

using F = QORPrivacyAttributionFramework;
using SessionState = QORPrivacyAttributionSessionState;
using E = QORPrivacyAttributionError;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;
using Lines = std::vector<std::string>;

// A platform impression whose answers a test scripts; it answers later, on the main thread.
class ScriptedImpression final : public QORPlatformAttributionImpression {
public:
    explicit ScriptedImpression(F framework) : framework_(framework) {}

    // Keyed by the bare operation name, so "handleTap" also matches a tap with an address. An
    // entry stays in place and fails each later call of that operation too.
    std::map<std::string, QORPlatformAttributionFailure> failures;
    // Holds the calls in order; an operation the session refuses by itself adds nothing here.
    Lines calls;

    F framework() const override { return framework_; }
    // Answers at once, unlike the other operations, because attach() returns its outcome directly.
    std::expected<std::shared_ptr<View>, QORPlatformAttributionFailure> attachOverlay(View& view) override {
        calls.push_back("attachOverlay");
        if (auto failure = failures.find("attachOverlay"); failure != failures.end()) {
            return std::unexpected(failure->second);
        }
        // A null overlay is a success, not a failure: the session attaches without one.
        if (framework_ == F::skAdNetwork) return nullptr;
        // Placed directly in the view, as handleTap() requires of the session's overlay.
        auto overlay = std::make_shared<View>(view.bounds());
        view.addSubview(overlay);
        return overlay;
    }
    void beginView(Completion completion) override { answer("beginView", std::move(completion)); }
    void endView(Completion completion) override { answer("endView", std::move(completion)); }
    void handleTap(const std::optional<platform::URL>& url, Completion completion) override {
        answer(url ? "handleTap " + url->absoluteString() : std::string("handleTap"), std::move(completion));
    }

private:
    void answer(const std::string& call, Completion completion) {
        calls.push_back(call);
        std::optional<QORPlatformAttributionFailure> failure;
        // The key is the text before the first space. For a call without a space, find() gives
        // npos and substr() takes the whole name.
        if (auto found = failures.find(call.substr(0, call.find(' '))); found != failures.end())
            failure = found->second;
        // The failure is copied into the task, so a later change to the map does not alter this
        // answer. Posting it makes the session's call return before its callback runs.
        platform::MainLoop::shared().post([completion = std::move(completion), failure] { completion(failure); });
    }

    F framework_;
};

class RecordingDelegate final : public QORPrivacyAttributionSessionDelegate {
public:
    // Changes and failures share one list, so a test can check which came first.
    Lines lines;
    void attributionSessionDidChange(QORPrivacyAttributionSession&, SessionState state) override {
        lines.push_back("change " + std::string(toString(state)));
    }
    void attributionSessionDidFail(QORPrivacyAttributionSession&, E error) override {
        lines.push_back("fail " + std::string(toString(error)));
    }
};

// PrintTo() uses these values as indexes into its own list of names, so both must keep the same
// order.
enum class Op { attach, begin, end, tap };

// An ad view in a window, a session over a scripted impression and a delegate.
class SessionHarness {
public:
    // The session is made from the impression member, which therefore has to be declared before
    // it.
    explicit SessionHarness(F framework)
        : impression(std::make_shared<ScriptedImpression>(framework)),
          session(QORPrivacyAttributionSession::make(impression)) {
        window->addSubview(adView);
        // The session holds the delegate weakly, so the harness's pointer is what keeps it alive.
        session->setDelegate(delegate);
    }

    // Performs one operation and returns its outcome. The url matters only for a tap, and text
    // that does not parse is passed on as no URL at all.
    QORPrivacyAttributionSession::Outcome run(Op op, std::optional<std::string> url = std::nullopt) {
        if (op == Op::attach) return session->attach(adView);
        // Stays empty until the completion runs, which tells a missing completion apart from a
        // failed one.
        std::optional<QORPrivacyAttributionSession::Outcome> outcome;
        auto completion = [&](QORPrivacyAttributionSession::Outcome o) { outcome = o; };
        if (op == Op::begin) session->beginView(completion);
        if (op == Op::end) session->endView(completion);
        if (op == Op::tap) session->handleTap(url ? platform::URL::parse(*url) : std::nullopt, completion);
        // Runs the session's task and then the platform answer which that task posts. The
        // completion writes to a local variable, so it has to run before this method returns.
        platform::MainLoop::shared().drain();
        EXPECT_TRUE(outcome.has_value()) << "every operation completes";
        // The fallback error is used only after the expectation above has already failed.
        return outcome.value_or(std::unexpected(E::platformRejected));
    }
    // Brings the session to `state` by the ordinary road.
    void reach(SessionState state) {
        // Each step returns once its state is reached, so ended runs attach, begin and end in
        // turn. The notices of this road stay in the delegate's list until a test clears them.
        if (state == SessionState::prepared) return;
        EXPECT_TRUE(run(Op::attach));
        if (state == SessionState::attached) return;
        EXPECT_TRUE(run(Op::begin));
        if (state == SessionState::viewing) return;
        EXPECT_TRUE(run(Op::end));
    }

    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 375, 812});
    // Lies wholly inside the window of 375 by 812, so a begin succeeds unless a test changes the
    // view or the window.
    std::shared_ptr<View> adView = std::make_shared<View>(Rect{10, 100, 300, 250});
    std::shared_ptr<ScriptedImpression> impression;
    std::shared_ptr<QORPrivacyAttributionSession> session;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

struct StateCase {
    F framework;
    SessionState from;
    Op op;
    // No value means that the operation must succeed.
    std::optional<E> error;
    SessionState to;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    // Indexed by the numeric value of Op: tap is 3 and picks the last name.
    static const char* ops[] = {"attach", "begin", "end", "tap"};
    *os << toString(c.framework) << "/" << toString(c.from) << "/" << ops[static_cast<int>(c.op)];
}

class SessionStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(SessionStateTest, EveryOperationInEveryState) {
    const StateCase& c = GetParam();
    SessionHarness h(c.framework);
    h.reach(c.from);
    // Drops the notices from the way to the starting state, so the list holds only those of the
    // tested operation.
    h.delegate->lines.clear();
    const auto outcome = h.run(c.op);
    // A failure must give exactly one notice and a state change exactly one. A success that keeps
    // the state, which is the AdAttributionKit tap while viewing, has its notices left unchecked.
    EXPECT_EQ(outcome.has_value(), !c.error);
    if (c.error) {
        EXPECT_EQ(outcome.error(), *c.error);
        EXPECT_EQ(h.delegate->lines, (Lines{"fail " + std::string(toString(*c.error))}));
    } else if (c.to != c.from) {
        EXPECT_EQ(h.delegate->lines, (Lines{"change " + std::string(toString(c.to))}));
    }
    EXPECT_EQ(h.session->state(), c.to);
}

// Four states by four operations give 16 rows for each framework, 32 in all. Only the tap rows
// differ between the frameworks.
std::vector<StateCase> stateCases() {
    std::vector<StateCase> cases;
    for (F f : {F::adAttributionKit, F::skAdNetwork}) {
        // A SKAdNetwork tap is refused before the state is looked at, so its error is the same in
        // all four states.
        const std::optional<E> tapInvalid = f == F::skAdNetwork ? E::clickNotSupported : E::invalidState;
        // The cast is needed because E and nullopt have no common type for the conditional.
        const std::optional<E> tapViewing = f == F::skAdNetwork ? std::optional<E>(E::clickNotSupported) : std::nullopt;
        cases.push_back({f, SessionState::prepared, Op::attach, std::nullopt, SessionState::attached});
        cases.push_back({f, SessionState::prepared, Op::begin, E::invalidState, SessionState::prepared});
        cases.push_back({f, SessionState::prepared, Op::end, E::invalidState, SessionState::prepared});
        cases.push_back({f, SessionState::prepared, Op::tap, tapInvalid, SessionState::prepared});
        cases.push_back({f, SessionState::attached, Op::attach, E::invalidState, SessionState::attached});
        cases.push_back({f, SessionState::attached, Op::begin, std::nullopt, SessionState::viewing});
        // Without any begin there is nothing to end.
        cases.push_back({f, SessionState::attached, Op::end, E::invalidState, SessionState::attached});
        cases.push_back({f, SessionState::attached, Op::tap, tapInvalid, SessionState::attached});
        cases.push_back({f, SessionState::viewing, Op::attach, E::invalidState, SessionState::viewing});
        cases.push_back({f, SessionState::viewing, Op::begin, E::invalidState, SessionState::viewing});
        cases.push_back({f, SessionState::viewing, Op::end, std::nullopt, SessionState::ended});
        // A tap does not move the session on, so it is still viewing afterwards.
        cases.push_back({f, SessionState::viewing, Op::tap, tapViewing, SessionState::viewing});
        cases.push_back({f, SessionState::ended, Op::attach, E::invalidState, SessionState::ended});
        cases.push_back({f, SessionState::ended, Op::begin, E::invalidState, SessionState::ended});
        cases.push_back({f, SessionState::ended, Op::end, E::invalidState, SessionState::ended});
        cases.push_back({f, SessionState::ended, Op::tap, tapInvalid, SessionState::ended});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(States, SessionStateTest, ::testing::ValuesIn(stateCases()));

TEST(SessionBeginTest, ARefusedBeginEndsAnAdAttributionKitSessionAndRemovesItsOverlay) {
    SessionHarness h(F::adAttributionKit);
    h.impression->failures.emplace("beginView", platform::StoreKitError{"refused"});
    ASSERT_TRUE(h.run(Op::attach));
    // Proves that the overlay was there, so the empty list further down means it was removed.
    ASSERT_EQ(h.adView->subviews().size(), 1u);
    EXPECT_EQ(h.run(Op::begin).error(), E::platformRejected);
    EXPECT_EQ(h.session->state(), SessionState::ended);
    EXPECT_TRUE(h.adView->subviews().empty());
    // Refused by the session itself, which is already ended; this adds the last line of the
    // expected list.
    EXPECT_EQ(h.run(Op::end).error(), E::invalidState);
    // "change ended" stands before "fail platformRejected" because the callback changes the state
    // before it calls finish().
    EXPECT_EQ(h.delegate->lines,
              (Lines{"change attached", "change ended", "fail platformRejected", "fail invalidState"}));
}

TEST(SessionBeginTest, ARefusedSKAdNetworkBeginStaysAttachedAndStillGetsItsEnd) {
    SessionHarness h(F::skAdNetwork);
    h.impression->failures.emplace("beginView", platform::StoreKitError{"refused"});
    ASSERT_TRUE(h.run(Op::attach));
    EXPECT_EQ(h.run(Op::begin).error(), E::platformRejected);
    EXPECT_EQ(h.session->state(), SessionState::attached);
    // The same end without an earlier begin gives invalidState, as the state table shows; the
    // attempted begin makes the difference.
    EXPECT_TRUE(h.run(Op::end));
    EXPECT_EQ(h.session->state(), SessionState::ended);
    // The last entry shows that the end really reached the platform.
    EXPECT_EQ(h.impression->calls, (Lines{"attachOverlay", "beginView", "endView"}));
}

TEST(SessionBeginTest, ARefusedEndStillEnds) {
    SessionHarness h(F::adAttributionKit);
    h.impression->failures.emplace("endView", platform::StoreKitError{"refused"});
    h.reach(SessionState::viewing);
    // Clears "change attached" and "change viewing", so only the notices of the end are compared.
    h.delegate->lines.clear();
    EXPECT_EQ(h.run(Op::end).error(), E::platformRejected);
    EXPECT_EQ(h.session->state(), SessionState::ended);
    EXPECT_TRUE(h.adView->subviews().empty());
    EXPECT_EQ(h.delegate->lines, (Lines{"change ended", "fail platformRejected"}));
}

TEST(SessionBeginTest, AnOverlayFailureKeepsOurErrorAndMapsTheFrameworks) {
    // The first failure is one of our own errors and passes unchanged; the second comes from the
    // framework and becomes platformRejected. In both cases the session stays prepared.
    for (const auto& [failure, expected] : std::vector<std::pair<QORPlatformAttributionFailure, E>>{
             {E::frameworkUnavailable, E::frameworkUnavailable},
             {platform::StoreKitError{"no"}, E::platformRejected}}) {
        SessionHarness h(F::adAttributionKit);
        h.impression->failures.emplace("attachOverlay", failure);
        EXPECT_EQ(h.run(Op::attach).error(), expected);
        EXPECT_EQ(h.session->state(), SessionState::prepared);
    }
}

struct ViewCase {
    const char* name;
    std::function<void(SessionHarness&)> change;
    // When this holds an error the test stops after attach(), and the begin field is not read.
    std::optional<E> attach;  // what attach() says
    std::optional<E> begin;   // what beginView() says after a successful attach
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class SessionViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(SessionViewTest, OnlyAVisibleViewIsAttributed) {
    const ViewCase& c = GetParam();
    SessionHarness h(F::adAttributionKit);
    // Applied before attach(), so attach() and beginView() judge the same view.
    c.change(h);
    const auto attached = h.run(Op::attach);
    if (c.attach) {
        EXPECT_EQ(attached.error(), *c.attach);
        EXPECT_EQ(h.session->state(), SessionState::prepared);
        return;
    }
    ASSERT_TRUE(attached);
    const auto begun = h.run(Op::begin);
    EXPECT_EQ(begun.has_value(), !c.begin);
    if (c.begin) {
        EXPECT_EQ(begun.error(), *c.begin);
    }
}

// The rows separate the two checks. Alpha 0.005 is above the 0 that attach() asks for but below
// the 0.01 of beginView(), and a missing or hidden window matters only to beginView().
INSTANTIATE_TEST_SUITE_P(
    Views, SessionViewTest,
    ::testing::Values(
        ViewCase{"visible", [](SessionHarness&) {}, std::nullopt, std::nullopt},
        ViewCase{"zeroWidth",
                 [](SessionHarness& h) {
                     // A width of 0 makes the bounds empty, whatever the height.
                     h.adView->setFrame(Rect{10, 100, 0, 250});
                 },
                 E::invalidView, std::nullopt},
        ViewCase{"transparent", [](SessionHarness& h) { h.adView->setAlpha(0); }, E::invalidView, std::nullopt},
        ViewCase{"hidden", [](SessionHarness& h) { h.adView->setHidden(true); }, E::invalidView, std::nullopt},
        ViewCase{"almostTransparent", [](SessionHarness& h) { h.adView->setAlpha(0.005); }, std::nullopt,
                 E::invalidView},
        ViewCase{"notInAWindow", [](SessionHarness& h) { h.adView->removeFromSuperview(); }, std::nullopt,
                 E::invalidView},
        ViewCase{"hiddenWindow", [](SessionHarness& h) { h.window->setHidden(true); }, std::nullopt, E::invalidView},
        ViewCase{"scrolledAway",
                 [](SessionHarness& h) {
                     // The view starts at y 900, which is 88 below the window's lower edge at 812,
                     // so nothing of it overlaps.
                     h.adView->setFrame(Rect{10, 900, 300, 250});
                 },
                 std::nullopt, E::invalidView},
        ViewCase{"partlyOnScreen",
                 [](SessionHarness& h) {
                     // From x -290 a width of 300 reaches to x 10, and that strip is enough for
                     // both checks.
                     h.adView->setFrame(Rect{-290, 100, 300, 250});
                 },
                 std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionViewLifetimeTest, AReleasedViewCannotBegin) {
    SessionHarness h(F::skAdNetwork);
    ASSERT_TRUE(h.run(Op::attach));
    // The window holds the view as well, so it must let go before the reset below can release it.
    // The session's weak pointer then yields nothing, which counts as an invalid view.
    h.adView->removeFromSuperview();
    h.adView.reset();
    EXPECT_EQ(h.run(Op::begin).error(), E::invalidView);
}

TEST(SessionTapTest, OneTapPerSessionEvenWhenItFailed) {
    SessionHarness h(F::adAttributionKit);
    h.impression->failures.emplace("handleTap", E::frameworkUnavailable);
    h.reach(SessionState::viewing);
    // One of our own errors, so the session passes it on instead of turning it into
    // platformRejected.
    EXPECT_EQ(h.run(Op::tap, "https://app.shop.com/return").error(), E::frameworkUnavailable);
    // The failed tap has used up the only one, even though this call carries no address.
    EXPECT_EQ(h.run(Op::tap).error(), E::duplicateTap);
    EXPECT_EQ(h.session->state(), SessionState::viewing);
}

TEST(SessionTapTest, ARefusedURLIsNotTheTap) {
    SessionHarness h(F::adAttributionKit);
    h.reach(SessionState::viewing);
    // The text parses as a URL and is then refused for its scheme, before the session marks its
    // tap as handled.
    EXPECT_EQ(h.run(Op::tap, "http://app.shop.com/").error(), E::invalidReengagementURL);
    EXPECT_TRUE(h.run(Op::tap, "https://app.shop.com/r"));
    // The recorded call includes the address, which shows that it was handed to the platform.
    EXPECT_EQ(h.impression->calls.back(), "handleTap https://app.shop.com/r");
}

TEST(SessionTapTest, AMovedOverlayMakesTheTapInvalid) {
    SessionHarness h(F::adAttributionKit);
    h.reach(SessionState::viewing);
    const std::shared_ptr<View> overlay = h.adView->subviews().front();
    // The session still holds the overlay and the ad view is still visible; only the overlay's
    // parent is wrong now.
    h.window->addSubview(overlay);
    EXPECT_EQ(h.run(Op::tap).error(), E::invalidView);
    overlay->removeFromSuperview();
    // Now the overlay has no parent at all. The answer is again invalidView and not duplicateTap,
    // because the refused tap before it was not counted.
    EXPECT_EQ(h.run(Op::tap).error(), E::invalidView);
}

TEST(SessionTapTest, ReengagementURLs) {
    struct Case {
        const char* url;
        bool valid;
    };
    // Each refused row breaks a rule of its own or shares one with a neighbour. The numeric IPv4
    // host has dots and no colon, so of all the checks only isSafeHTTPSURL() can turn it down. The
    // scheme in capitals passes because it is lowercased first.
    const Case cases[] = {
        {"https://app.shop.com/item?id=1", true},
        {"HTTPS://app.shop.com/", true},
        {"http://app.shop.com/", false},
        {"https://user:pw@app.shop.com/", false},
        {"https://app.shop.com/#frag", false},
        {"https://intranet/", false},
        {"https://shop.test/", false},
        {"https://shop.example/", false},
        {"https://shop.invalid/", false},
        {"https://localhost/", false},
        {"https://203.0.113.7/", false},
        {"https://[2001:db8::1]/", false},
        {"app://shop.com/", false},
    };
    for (const Case& c : cases) {
        const auto url = platform::URL::parse(c.url);
        // Each row has to parse, so that a refusal comes from the check under test and not from
        // the parser.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(QORPrivacyAttributionSession::isValidReengagementURL(*url), c.valid) << c.url;
    }
}

TEST(SessionDelegateTest, AReleasedDelegateChangesNothingButTheNotices) {
    SessionHarness h(F::adAttributionKit);
    // Drops the last strong pointer to the delegate, so the session's weak one is empty from here
    // on.
    h.delegate.reset();
    EXPECT_EQ(h.session->delegate(), nullptr);
    // Goes through all the state changes with nobody to notify.
    h.reach(SessionState::ended);
    EXPECT_EQ(h.session->state(), SessionState::ended);
    // The error still arrives through the completion.
    EXPECT_EQ(h.run(Op::tap).error(), E::invalidState);
}

}  // namespace
}  // namespace qor
