/*
 * Pins down which attribution framework a system version opens and how a prepared session then
 * behaves on a view. A test fixes the system version, prepares an impression into a session,
 * attaches the session to a view inside a window, then begins the view and, for AdAttributionKit,
 * sends taps. The shared AdAttributionKit and SKAdNetwork objects carry both the outcomes a test
 * sets and the calls recorded, so they are reset around each test and inside loops. Callback
 * results are read only after the main loop has been drained.
 */
#include "qor/display/QORPrivacyAttribution.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/device/FactStore.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/storekit/AdAttributionKit.h"
#include "qor/platform/storekit/SKAdNetwork.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "testing/AttributionFixtures.h"

namespace qor {
namespace {

using E = QORPrivacyAttributionError;
using platform::AdAttributionKit;
using platform::OperatingSystem;
using platform::ScopedFact;
using platform::SKAdNetwork;
using platform::StoreKitError;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;

// Runs on the given system version with fresh StoreKit stand-ins and a clock at the fixtures' start.
class PrivacyAttributionTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdAttributionKit::shared().reset();
        SKAdNetwork::shared().reset();
    }
    // The drain comes first: work still queued could otherwise run after the resets and leave
    // records in the shared objects for the next test.
    void TearDown() override {
        platform::MainLoop::shared().drain();
        AdAttributionKit::shared().reset();
        SKAdNetwork::shared().reset();
    }

    // Callers keep the result in a named local for as long as the version has to hold; in the
    // loops it ends with each round, before the next version is set.
    static ScopedFact<OperatingSystem> onVersion(int major, int minor) {
        return ScopedFact<OperatingSystem>(OperatingSystem{"iOS", {major, minor, 0}, "test"});
    }

    // Turns the callback form of prepare into a return value: the lambda stores the answer in a
    // local, so the answer has to arrive during the drain, before this returns. With no answer the
    // expectation fails and the caller gets invalidState instead of reading an empty optional.
    QORPrivacyAttribution::Prepared prepareKit() {
        std::optional<QORPrivacyAttribution::Prepared> prepared;
        const auto impression = QORAdAttributionKitImpression::make(testkit::validCompactJWS());
        EXPECT_TRUE(impression);
        QORPrivacyAttribution::prepare(*impression, [&](QORPrivacyAttribution::Prepared p) { prepared = p; });
        platform::MainLoop::shared().drain();
        EXPECT_TRUE(prepared) << "prepare always answers";
        return prepared.value_or(std::unexpected(E::invalidState));
    }

    static QORSKAdNetworkImpression skImpression(const char* version) {
        auto fields = testkit::validSKAdNetworkFields();
        fields.version = version;
        // A version other than 4.0 is refused when it carries a source identifier, so the
        // fixture's one is removed; left in, a "3.0" record could not be made.
        if (std::string(version) != "4.0") fields.sourceIdentifier.reset();
        auto made = QORSKAdNetworkImpression::make(fields);
        EXPECT_TRUE(made) << version;
        return *made;
    }

    testkit::ManualClockAt clock_;
};

TEST_F(PrivacyAttributionTest, OperatingSystemGates) {
    // The version and platformSupports are inputs. The rest is expected: kit for the support query
    // and for preparing alike, sk3 and sk4 for preparing a 3.0 and a 4.0 payload.
    struct Case {
        int major, minor;
        bool platformSupports;
        bool kit, skViewThrough, sk3, sk4;
    };
    // Rows stand on both sides of each threshold: 15.7 and 16.0 for view-through, 16.0 and 16.1
    // for a 4.0 payload, 17.3 and 17.4 for the kit. In the 17.3 row the platform says yes and the
    // kit is still off, so the version decides; the two 18.0 rows differ only in the platform's
    // answer.
    const Case cases[] = {
        {15, 7, true, false, false, false, false},
        {16, 0, true, false, true, true, false},
        {16, 1, true, false, true, true, true},
        {17, 3, true, false, true, true, true},
        // Between 17.4 and 18 the platform is not asked.
        {17, 4, false, true, true, true, true},
        {17, 5, false, true, true, true, true},
        {18, 0, true, true, true, true, true},
        {18, 0, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " supports " +
                     std::to_string(c.platformSupports));
        const auto system = onVersion(c.major, c.minor);
        AdAttributionKit::shared().setSupported(c.platformSupports);
        EXPECT_EQ(QORPrivacyAttribution::isAdAttributionKitSupported(), c.kit);
        EXPECT_EQ(QORPrivacyAttribution::isSKAdNetworkViewThroughSupported(), c.skViewThrough);

        // Preparing has to agree with the support query above, and a refusal has to come before
        // the platform is asked to make an impression.
        const auto kit = prepareKit();
        EXPECT_EQ(kit.has_value(), c.kit);
        if (!c.kit) {
            EXPECT_EQ(kit.error(), E::frameworkUnavailable);
            EXPECT_TRUE(AdAttributionKit::shared().records().empty()) << "no impression made when unsupported";
        } else {
            EXPECT_EQ((*kit)->framework(), QORPrivacyAttributionFramework::adAttributionKit);
            EXPECT_EQ((*kit)->state(), QORPrivacyAttributionSessionState::prepared);
        }
        // This prepare returns its result directly, so no drain is needed. On 15.7 both payloads
        // are refused, on 16.0 the 3.0 one alone is accepted.
        for (const auto& [version, expected] : {std::pair{"3.0", c.sk3}, std::pair{"4.0", c.sk4}}) {
            const auto sk = QORPrivacyAttribution::prepare(skImpression(version));
            EXPECT_EQ(sk.has_value(), expected) << version;
            if (!expected) {
                EXPECT_EQ(sk.error(), E::frameworkUnavailable) << version;
            }
        }
        // Clears this row's records for the next emptiness check: the last row, unsupported,
        // follows a supported one that has prepared an impression.
        AdAttributionKit::shared().reset();
    }
}

TEST_F(PrivacyAttributionTest, ARefusedTokenIsPlatformRejected) {
    const auto system = onVersion(18, 0);
    // Support is not set here: the test relies on the kit being supported after a reset, since on
    // 18.0 the platform is asked.
    AdAttributionKit::shared().setOutcome(AdAttributionKit::Call::createImpression, StoreKitError{"bad token"});
    const auto prepared = prepareKit();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), E::platformRejected);
    // The failed call is recorded too, which shows that the platform refused the token and not the
    // version gate. The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(AdAttributionKit::shared().records().size(), 1u);
    EXPECT_EQ(AdAttributionKit::shared().records().front().detail, testkit::validCompactJWS());
}

TEST_F(PrivacyAttributionTest, TheImpressionReachesSKAdNetworkWithItsSourceIdentifier) {
    // Round one is 16.0 with a 3.0 payload and no source identifier, round two 16.1 with a 4.0
    // payload that has one. The reset in each round keeps the record count at one.
    for (const auto& [minor, carried] : {std::pair{0, false}, std::pair{1, true}}) {
        SKAdNetwork::shared().reset();
        const auto system = onVersion(16, minor);
        // Only a 4.0 payload has a source identifier, and it prepares from 16.1 on.
        const auto session = QORPrivacyAttribution::prepare(skImpression(carried ? "4.0" : "3.0"));
        ASSERT_TRUE(session);
        auto window = Window::make(Rect{0, 0, 375, 812});
        auto view = std::make_shared<View>(Rect{0, 0, 300, 250});
        window->addSubview(view);
        ASSERT_TRUE((*session)->attach(view));
        EXPECT_TRUE(view->subviews().empty()) << "SKAdNetwork puts nothing on the view";
        (*session)->beginView();
        platform::MainLoop::shared().drain();
        const auto records = SKAdNetwork::shared().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].call, SKAdNetwork::Call::startImpression);
        EXPECT_EQ(records[0].impression.sourceIdentifier.has_value(), carried);
        EXPECT_EQ(records[0].impression.timestamp, testkit::validSKAdNetworkFields().timestampMilliseconds);
    }
}

TEST_F(PrivacyAttributionTest, AStartImpressionErrorLeavesTheSessionAttached) {
    const auto system = onVersion(17, 0);
    SKAdNetwork::shared().setOutcome(SKAdNetwork::Call::startImpression, StoreKitError{"no"});
    const auto session = QORPrivacyAttribution::prepare(skImpression("4.0"));
    ASSERT_TRUE(session);
    auto window = Window::make(Rect{0, 0, 375, 812});
    auto view = std::make_shared<View>(Rect{0, 0, 300, 250});
    window->addSubview(view);
    ASSERT_TRUE((*session)->attach(view));
    std::optional<QORPrivacyAttributionSession::Outcome> begun;
    (*session)->beginView([&](auto outcome) { begun = outcome; });
    platform::MainLoop::shared().drain();
    // Asserted before the outcome is read, so a callback that never ran ends the test here.
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->error(), E::platformRejected);
    EXPECT_EQ((*session)->state(), QORPrivacyAttributionSessionState::attached);
}

TEST_F(PrivacyAttributionTest, AKitSessionCoversTheViewAndTapsByVersion) {
    // tapWithURL is the error a tap with a URL must give; empty means that the tap succeeds, as on
    // 18.0.
    for (const auto& [major, minor, tapWithURL] :
         {std::tuple{17, 5, std::optional<E>(E::frameworkUnavailable)}, std::tuple{18, 0, std::optional<E>()}}) {
        AdAttributionKit::shared().reset();
        SCOPED_TRACE(major);
        const auto system = onVersion(major, minor);
        const auto prepared = prepareKit();
        ASSERT_TRUE(prepared);
        const auto& session = *prepared;
        auto window = Window::make(Rect{0, 0, 375, 812});
        auto view = std::make_shared<View>(Rect{0, 0, 300, 250});
        window->addSubview(view);
        ASSERT_TRUE(session->attach(view));
        ASSERT_EQ(view->subviews().size(), 1u);
        EXPECT_EQ(view->subviews().front()->typeName(), "EventAttributionView");
        // The frame is read after a layout pass and is in the view's own coordinates, hence the
        // origin at 0, 0.
        window->layoutIfNeeded();
        EXPECT_EQ(view->subviews().front()->frame(), (Rect{0, 0, 300, 250}));

        session->beginView();
        platform::MainLoop::shared().drain();
        ASSERT_EQ(session->state(), QORPrivacyAttributionSessionState::viewing);
        std::optional<QORPrivacyAttributionSession::Outcome> tapped;
        session->handleTap(platform::URL::parse("https://app.shop.com/r"), [&](auto outcome) { tapped = outcome; });
        platform::MainLoop::shared().drain();
        ASSERT_TRUE(tapped);
        // On 17.5 an error is expected, so has_value() must be false; on 18.0 none is, so it must
        // be true.
        EXPECT_EQ(tapped->has_value(), !tapWithURL);
        if (tapWithURL) {
            EXPECT_EQ(tapped->error(), *tapWithURL);
        }
        // Failed or not, that was the one tap.
        session->handleTap(std::nullopt, [&](auto outcome) { tapped = outcome; });
        platform::MainLoop::shared().drain();
        // The optional held the first tap's outcome until this drain, so duplicateTap can come
        // only from the second tap, which had no URL.
        EXPECT_EQ(tapped->error(), E::duplicateTap);
    }
}

}  // namespace
}  // namespace qor
