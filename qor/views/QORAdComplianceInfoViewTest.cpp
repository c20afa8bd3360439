/*
 * Binds hand-built bids to the view and compares what its widgets then hold with expected values.
 * Texts, hidden flags and icon addresses are checked from tables with a new view per case and need
 * no window. Heights and taps do need one, since they depend on a layout pass, and those tests
 * rebind a single view to see how it moves from one bid to the next.
 */
#include "qor/views/QORAdComplianceInfoView.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/Window.h"
#include "qor/response/AdResponse.h"
#include "qor/views/QORAdImageView.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;

// A null `fill` leaves the bid without an app record, while a `fill` that does nothing gives it an
// empty record. The view has to treat both as nothing to show, so the table below has cases for
// each.
Bid bidWith(std::function<void(RespApp&)> fill, std::optional<std::string> icon = std::nullopt,
            std::optional<std::string> logo = std::nullopt) {
    Bid bid{.id = "b1"};
    bid.icon = std::move(icon);
    bid.logo = std::move(logo);
    if (fill) {
        RespApp app;
        fill(app);
        bid.app = app;
    }
    return bid;
}

// Has a value for every row. The name is padded with spaces so that trimming is tested too, and
// the size is 1.5 times 1'048'576, which must read "1.5MB".
RespApp everything() {
    RespApp app;
    app.name = " Shop ";
    app.developer = "Dev Co";
    app.appVersion = "1.2";
    app.size = 1'572'864;
    app.desc = "Buys things";
    // This text must not turn up in any expected string: the view says that permissions exist, not
    // what they are.
    app.permission = "camera";
    app.privacyPolicy = "https://example.com/privacy";
    app.icon = "https://cdn.example.com/icon.png";
    return app;
}

// A snapshot of the rows that vary between cases. The hint label is left out because it must be
// empty and hidden in every case; the loop checks it separately.
struct Shown {
    bool viewHidden;
    std::string sponsor;
    bool sponsorHidden;
    bool appRowHidden;
    std::string appName;
    std::string note;
    bool noteHidden;
    // Optional, so that a title that was cleared differs from one set to an empty string.
    std::optional<std::string> entry;
    bool entryHidden;

    // Compares all fields, so a field added to the struct takes part in every case at once.
    bool operator==(const Shown&) const = default;
};

// GoogleTest prints failed comparisons through this operator; without it the report would not show
// the rows in readable form.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{view " << (s.viewHidden ? "hidden" : "shown") << ", sponsor '" << s.sponsor << "'"
              << (s.sponsorHidden ? " hidden" : "") << ", appRow " << (s.appRowHidden ? "hidden" : "shown") << " '"
              << s.appName << "', note '" << s.note << "'" << (s.noteHidden ? " hidden" : "") << ", entry '"
              << s.entry.value_or("<none>") << "'" << (s.entryHidden ? " hidden" : "") << "}";
}

// Texts are read from hidden rows as well, so a text left behind under a hidden row fails the
// comparison.
Shown shown(const QORAdComplianceInfoView& v) {
    return {.viewHidden = v.isHidden(),
            .sponsor = v.sponsorLabel().text(),
            .sponsorHidden = v.sponsorLabel().isHidden(),
            .appRowHidden = v.appRow().isHidden(),
            .appName = v.appNameLabel().text(),
            .note = v.noteLabel().text(),
            .noteHidden = v.noteLabel().isHidden(),
            .entry = v.actionButton().title(),
            .entryHidden = v.actionButton().isHidden()};
}

TEST(QORAdComplianceInfoViewTest, RowsShowWhatTheAppRecordHasInBothForms) {
    struct Case {
        const char* name;
        Bid bid;
        bool compact;
        bool inlineSummary;
        Shown expected;
    };
    // Spelled out again because the view's own constant sits in an unnamed namespace of its source
    // file and cannot be reached from here.
    const std::string entry = "隐私/详情";
    // The two cases with just a privacy policy differ in one flag: both show the summary and carry
    // the entry title, but the inline form hides the button. The two cases with the full record
    // show the same data once as a single line and once spread over the rows.
    const Case cases[] = {
        {"noAppCompact",
         bidWith(nullptr),
         true,
         false,
         {.viewHidden = true,
          .sponsor = "",
          .sponsorHidden = true,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = std::nullopt,
          .entryHidden = true}},
        {"noAppFull",
         bidWith(nullptr),
         false,
         false,
         {.viewHidden = true,
          .sponsor = "",
          .sponsorHidden = true,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = std::nullopt,
          .entryHidden = true}},
        {"privacyOnlyCompact",
         bidWith([](RespApp& a) { a.privacyPolicy = "p"; }),
         true,
         false,
         {.viewHidden = false,
          .sponsor = "隐私",
          .sponsorHidden = false,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = entry,
          .entryHidden = false}},
        {"privacyOnlyInline",
         bidWith([](RespApp& a) { a.privacyPolicy = "p"; }),
         true,
         true,
         {.viewHidden = false,
          .sponsor = "隐私",
          .sponsorHidden = false,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = entry,
          .entryHidden = true}},
        {"everythingCompact",
         bidWith([](RespApp& a) { a = everything(); }),
         true,
         false,
         {.viewHidden = false,
          .sponsor = "Shop | 推广主体：Dev Co | 版本 1.2 | 大小 1.5MB | 功能 | 权限 | 隐私",
          .sponsorHidden = false,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = entry,
          .entryHidden = false}},
        {"everythingFull",
         bidWith([](RespApp& a) { a = everything(); }),
         false,
         false,
         {.viewHidden = false,
          .sponsor = "推广主体：Dev Co",
          .sponsorHidden = false,
          .appRowHidden = false,
          .appName = "Shop",
          .note = "版本：1.2 · 大小：1.5MB · 功能：Buys things · 权限：已提供",
          .noteHidden = false,
          .entry = entry,
          .entryHidden = false}},
        {"blankDeveloperFull",
         bidWith([](RespApp& a) {
             a.name = "Shop";
             // Two spaces trim to nothing, so the developer counts as absent and the full form
             // names the app as promoter: "推广主体：Shop".
             a.developer = "  ";
         }),
         false,
         false,
         {.viewHidden = false,
          .sponsor = "推广主体：Shop",
          .sponsorHidden = false,
          .appRowHidden = false,
          .appName = "Shop",
          .note = "",
          .noteHidden = true,
          .entry = std::nullopt,
          .entryHidden = true}},
        {"blankDeveloperCompact",
         bidWith([](RespApp& a) {
             a.name = "Shop";
             // The same record in compact form gives just "Shop". Falling back to the name here as
             // well would print it twice on one line.
             a.developer = "  ";
         }),
         true,
         false,
         {.viewHidden = false,
          .sponsor = "Shop",
          .sponsorHidden = false,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = std::nullopt,
          .entryHidden = true}},
        {"iconWithoutName",
         bidWith([](RespApp& a) {
             // An icon alone does not bring up the app row; without a name it stays hidden, and
             // the version note is what keeps the view visible.
             a.icon = "https://cdn.example.com/i.png";
             a.appVersion = "2";
         }),
         false,
         false,
         {.viewHidden = false,
          .sponsor = "",
          .sponsorHidden = true,
          .appRowHidden = true,
          .appName = "",
          .note = "版本：2",
          .noteHidden = false,
          .entry = std::nullopt,
          .entryHidden = true}},
        {"emptyRecord",
         bidWith([](RespApp&) {}),
         false,
         false,
         {.viewHidden = true,
          .sponsor = "",
          .sponsorHidden = true,
          .appRowHidden = true,
          .appName = "",
          .note = "",
          .noteHidden = true,
          .entry = std::nullopt,
          .entryHidden = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<QORAdComplianceInfoView>();
        // "Install" is passed so that a call to action leaking into a row would show up; no
        // expected value contains it.
        view->bind(c.bid, "Install", c.compact, c.inlineSummary);
        EXPECT_EQ(shown(*view), c.expected);
        EXPECT_EQ(view->sponsorLabel().isUserInteractionEnabled(), c.inlineSummary);
        // The line limit follows the inline flag alone, whatever the record holds, and so does the
        // interaction flag checked above.
        EXPECT_EQ(view->sponsorLabel().numberOfLines(), c.inlineSummary ? 0 : 2);
        EXPECT_TRUE(view->ctaHintLabel().isHidden());
        EXPECT_EQ(view->ctaHintLabel().text(), "");
    }
}

TEST(QORAdComplianceInfoViewTest, SizesReadInBytesKilobytesOrMegabytes) {
    // A missing, a zero and a negative size all give none, which leaves the size out of the
    // summary or note instead of printing "0B".
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(std::nullopt), std::nullopt);
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(0), std::nullopt);
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(-5), std::nullopt);
    // 1023 and 1024 sit on either side of the first change of unit.
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(1023), "1023B");
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(1024), "1.0KB");
    // One byte short of a megabyte is still counted in kilobytes: 1'048'575 / 1024 is 1023.999,
    // which one decimal rounds to 1024.0.
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(1'048'575), "1024.0KB");
    EXPECT_EQ(QORAdComplianceInfoView::sizeText(1'572'864), "1.5MB");
}

TEST(QORAdComplianceInfoViewTest, TheIconFallsBackToTheBidsIconThenLogoAndOnlyWithAName) {
    struct Case {
        const char* name;
        Bid bid;
        // None means that no load was started at all.
        std::optional<std::string> loaded;
    };
    // Each case but the last takes away one more source: first the app's icon wins over the bid's,
    // then a blank one gives way to the bid's icon, then a blank bid icon gives way to the logo.
    // The last has an icon but no name, so nothing may load.
    const Case cases[] = {
        {"appIcon", bidWith([](RespApp& a) { a = everything(); }, "https://cdn.example.com/bid.png"),
         "https://cdn.example.com/icon.png"},
        {"bidIcon",
         bidWith(
             [](RespApp& a) {
                 a.name = "Shop";
                 // A single space counts as no icon. The bid has both an icon and a logo here, so
                 // the case also fixes their order.
                 a.icon = " ";
             },
             "https://cdn.example.com/bid.png", "https://cdn.example.com/logo.png"),
         "https://cdn.example.com/bid.png"},
        {"bidLogo", bidWith([](RespApp& a) { a.name = "Shop"; }, " ", "https://cdn.example.com/logo.png"),
         "https://cdn.example.com/logo.png"},
        {"noName", bidWith([](RespApp& a) { a.icon = "https://cdn.example.com/icon.png"; }), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<QORAdComplianceInfoView>();
        // The full form is needed, as the compact one does not load an icon.
        view->bind(c.bid, "", false, false);
        // The address is recorded inside `setImageURL` itself, so it can be read at once without
        // waiting for a download.
        EXPECT_EQ(view->appIconView().currentURLString(), c.loaded);
        // Has to come after the check, because cancelling also clears the recorded address.
        view->appIconView().cancelImageLoad();
    }
}

TEST(QORAdComplianceInfoViewTest, HiddenRowsTakeNoSpaceAndTheHeightFollowsTheVisibleOnes) {
    auto window = platform::ui::Window::make(Rect{0, 0, 375, 812});
    auto view = std::make_shared<QORAdComplianceInfoView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(view);
    // Top, leading edge and width are fixed and the height is left open, so the rows alone decide
    // it.
    platform::ui::LayoutConstraint::activate({view->topAnchor().equalTo(window->topAnchor(), 100),
                                              view->leadingAnchor().equalTo(window->leadingAnchor(), 10),
                                              view->widthAnchor().equalTo(300)});
    // Rebinds the same view each time, and lays out before reading because the frame is stale
    // until then. None of the bids used here has a name, so no icon load starts.
    auto heightFor = [&](const Bid& bid) {
        view->prepareForReuse();
        view->bind(bid, "", false, false);
        window->layoutIfNeeded();
        view->appIconView().cancelImageLoad();
        return view->frame().height();
    };
    const double sponsorOnly = heightFor(bidWith([](RespApp& a) { a.developer = "Dev"; }));
    const double withNote = heightFor(bidWith([](RespApp& a) {
        a.developer = "Dev";
        a.appVersion = "1";
    }));
    const double withEntry = heightFor(bidWith([](RespApp& a) {
        a.developer = "Dev";
        a.appVersion = "1";
        a.privacyPolicy = "p";
    }));
    EXPECT_GT(sponsorOnly, 0);
    // The label is measured after the third bind, yet it can be compared with the first height:
    // the promoter text and the width are the same in all three.
    EXPECT_DOUBLE_EQ(sponsorOnly, view->sponsorLabel().frame().height());
    // Two visible rows have one gap of 6 between them. The hidden app row, hint and button must
    // add neither height nor a gap.
    EXPECT_DOUBLE_EQ(withNote, sponsorOnly + 6 + view->noteLabel().frame().height());
    // The entry button sits between them, at least 22 high.
    EXPECT_DOUBLE_EQ(withEntry, withNote + 6 + view->actionButton().frame().height());
    EXPECT_GE(view->actionButton().frame().height(), 22);
    // Fixes the order as well as the spacing: the note comes directly below the entry button.
    EXPECT_DOUBLE_EQ(view->noteLabel().frame().minY(), view->actionButton().frame().maxY() + 6);
}

TEST(QORAdComplianceInfoViewTest, TheSummaryIsATapTargetOnlyInInlineFormAndReuseForgetsTheLastBid) {
    auto window = platform::ui::Window::make(Rect{0, 0, 375, 812});
    window->makeKeyAndVisible();
    auto view = std::make_shared<QORAdComplianceInfoView>(Rect{0, 100, 300, 120});
    window->addSubview(view);
    int taps = 0;
    view->onTapAction = [&] { ++taps; };
    // Layout runs first so that the label has a frame to be tapped in, and the drain lets work
    // queued by the tap finish before the count is read.
    auto tapSummary = [&] {
        window->layoutIfNeeded();
        platform::ui::EventInjector(*window).tap(view->sponsorLabel());
        MainLoop::shared().drain();
    };
    const Bid bid = bidWith([](RespApp& a) {
        a = everything();
        // The bid has no icon or logo of its own either, so this test has no image address to load
        // from.
        a.icon.reset();
    });
    // In plain compact form the summary shows the same text but must ignore the tap, so the count
    // stays 0 and the button then brings it to 1.
    view->bind(bid, "", true, false);
    tapSummary();
    EXPECT_EQ(taps, 0);
    platform::ui::EventInjector(*window).tap(view->actionButton());
    EXPECT_EQ(taps, 1);
    // Rebinding without a reset in between must be enough to make the summary tappable; the count
    // goes from 1 to 2.
    view->bind(bid, "", true, true);
    tapSummary();
    EXPECT_EQ(taps, 2);

    view->prepareForReuse();
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->sponsorLabel().text(), "");
    EXPECT_EQ(view->actionButton().title(), std::nullopt);
    // The new bid has just a name, so a summary part or an entry title left from the full record
    // would break the comparison.
    view->bind(bidWith([](RespApp& a) { a.name = "Other"; }), "", true, false);
    EXPECT_EQ(shown(*view), (Shown{.viewHidden = false,
                                   .sponsor = "Other",
                                   .sponsorHidden = false,
                                   .appRowHidden = true,
                                   .appName = "",
                                   .note = "",
                                   .noteHidden = true,
                                   .entry = std::nullopt,
                                   .entryHidden = true}));
}

}  // namespace
}  // namespace qor
