/*
 * Checks the request validators with tables of small changes to a valid request, or of bids with
 * different report contexts. Each row names the error it must give, or none, and expectError
 * rebuilds the whole QORError from it, so that code, texts, domain, stage, module and operation
 * are compared in one step. Rows with two faults fix the order in which fields are checked.
 */
#include "qor/core/SDKRequestValidator.h"
#include "qor/reporting/QORAdReportContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qor {
namespace {

// The parts of an error that vary between rules. Domain and stage default to the values most rules
// use, so only the size rows have to name them.
struct ExpectedError {
    QORErrorCode code;
    std::string user;
    std::string debug;
    QORErrorDomain domain = QORErrorDomain::sdk;
    QORErrorStage stage = QORErrorStage::request;
};

// Module and level are fixed here because the validators give them the same values throughout; the
// operation is an argument because it depends on the function under test. An absent expectation
// means the request must pass, and an unexpected error prints its debug text.
void expectError(const std::optional<QORError>& actual, const std::optional<ExpectedError>& expected,
                 const std::string& operation) {
    if (!expected) {
        EXPECT_EQ(actual, std::nullopt) << (actual ? actual->debugDescription : "");
        return;
    }
    // Guards the dereference below. Inside a helper ASSERT returns only from the helper, so the
    // calling loop carries on with its next row.
    ASSERT_TRUE(actual.has_value());
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    EXPECT_EQ(*actual, QORError(expected->code, context, expected->user, expected->debug, expected->domain,
                                QORErrorLevel::error, expected->stage));
}

// Only the placement, app id and token are checked. Brand, make, model and scanPackages are empty
// even in this valid request, so the "valid" row also shows that they may be.
StrategyRequest validStrategyRequest() {
    return StrategyRequest{.mediaSiteId = "ms-1",
                           .appId = "app-1",
                           .osVersion = "17.0",
                           .brand = "",
                           .make = "",
                           .model = "",
                           .osType = "3",
                           .scanPackages = "",
                           .token = "token"};
}

TEST(SDKRequestValidator, StrategyRequests) {
    // Shared by the blank placement row and the row with everything blank, where the placement
    // must win because it is checked first.
    const ExpectedError placement{QORErrorCode::missingPlacementInfo, "广告位信息不完整", "mediaSiteId is empty"};
    struct Case {
        const char* name;
        std::function<void(StrategyRequest&)> change;
        std::optional<ExpectedError> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"blank placement", [](auto& r) { r.mediaSiteId = " \n"; }, placement},
        {"everything blank", [](auto& r) { r = StrategyRequest{}; }, placement},
        {"blank app id", [](auto& r) { r.appId = "\t"; },
         ExpectedError{QORErrorCode::missingAppInfo, "应用信息不完整", "appId is empty"}},
        {"blank app id and token",
         [](auto& r) {
             // Both fields are blank and the app id error is expected, so the token must be
             // checked after the app id.
             r.appId = "";
             r.token = "";
         },
         ExpectedError{QORErrorCode::missingAppInfo, "应用信息不完整", "appId is empty"}},
        {"blank token", [](auto& r) { r.token = "  "; },
         ExpectedError{QORErrorCode::configurationMissing, "配置缺失", "token is empty"}},
        {"other fields may be empty", [](auto& r) { r.osType = r.osVersion = ""; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each row keeps changes from adding up.
        StrategyRequest request = validStrategyRequest();
        c.change(request);
        expectError(SDKRequestValidator::validateStrategyRequest(request), c.expected, "loadStrategy");
    }
}

// Passes both the check before the decision and the one after it; 320 by 50 satisfies the size
// rule, which only the second applies.
AdLoadRequest validAdRequest() {
    AdLoadRequest request;
    request.mediaSiteId = "ms-1";
    request.impId = "imp-1";
    request.adType = 2;
    request.width = 320;
    request.height = 50;
    return request;
}

// Runs each request through both stages of the ad check. The two expectations differ only in the
// size rows: with width 320 and height 0 the request passes before the decision and fails after
// it, since the size may still be missing at first.
TEST(SDKRequestValidator, AdRequestsBeforeAndAfterTheDecision) {
    const auto placement = [](const char* debug) {
        return ExpectedError{QORErrorCode::missingPlacementInfo, "广告位信息不完整", debug};
    };
    const auto size = [](const char* debug) {
        // Members are set by name because this error replaces the default domain and stage, which
        // the other errors keep.
        return ExpectedError{.code = QORErrorCode::missingSizeAfterStrategyDecision,
                             .user = "策略决策后缺少广告尺寸",
                             .debug = debug,
                             .domain = QORErrorDomain::request,
                             .stage = QORErrorStage::missingSizeAfterStrategyDecision};
    };
    struct Case {
        const char* name;
        std::function<void(AdLoadRequest&)> change;
        std::optional<ExpectedError> beforeDecision;
        std::optional<ExpectedError> effective;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt, std::nullopt},
        {"blank placement", [](auto& r) { r.mediaSiteId = "  "; }, placement("mediaSiteId is empty"),
         placement("mediaSiteId is empty")},
        {"blank placement without size",
         [](auto& r) {
             // Lacks both placement and size. The effective check must still report the placement,
             // as it runs the earlier checks before it looks at the size.
             r.mediaSiteId = "";
             r.width = r.height = 0;
         },
         placement("mediaSiteId is empty"), placement("mediaSiteId is empty")},
        {"blank impression id", [](auto& r) { r.impId = "\n"; }, placement("impId is empty"),
         placement("impId is empty")},
        {"negative ad type and blank impression id",
         [](auto& r) {
             // Negative type and blank impression id together: the impression id is checked first,
             // so its error is expected.
             r.adType = -1;
             r.impId = "";
         },
         placement("impId is empty"), placement("impId is empty")},
        {"negative ad type", [](auto& r) { r.adType = -1; }, placement("invalid adType"), placement("invalid adType")},
        {"ad type 0", [](auto& r) { r.adType = 0; }, std::nullopt, std::nullopt},
        {"width without height", [](auto& r) { r.height = 0; }, std::nullopt,
         size("missingSizeAfterStrategyDecision width=320 height=0")},
        {"negative width", [](auto& r) { r.width = -5; }, std::nullopt,
         size("missingSizeAfterStrategyDecision width=-5 height=50")},
        {"no size", [](auto& r) { r.width = r.height = 0; }, std::nullopt,
         size("missingSizeAfterStrategyDecision width=0 height=0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdLoadRequest request = validAdRequest();
        c.change(request);
        expectError(SDKRequestValidator::validateAdRequestForDecision(request), c.beforeDecision, "loadAd");
        expectError(SDKRequestValidator::validateEffectiveAdRequest(request), c.effective, "loadAd");
        // validateAdRequest has no expectation column of its own; it must simply agree with the
        // effective check on every row, errors included.
        EXPECT_EQ(SDKRequestValidator::validateAdRequest(request),
                  SDKRequestValidator::validateEffectiveAdRequest(request));
    }
}

// Takes the two identities that the report check reads and fixes the rest. Mind the order: the
// impression id comes first here but last in the constructor.
QORAdReportContext reportContext(std::optional<std::string> impId, std::string mediaSiteId) {
    return QORAdReportContext(QORRequestContext::make(QORErrorModule::report, "report"), std::move(mediaSiteId),
                              QORAdType::banner, std::nullopt, std::move(impId));
}

// Covers the fallback from the bid's id to the context's id and then to its placement. Blank
// values count as missing at each step, and the click, close and video start rows pass with no
// identity.
TEST(SDKRequestValidator, ReportsNeedAPlacementIdentityOnlyForShow) {
    const ExpectedError missing{QORErrorCode::missingPlacementInfo, "广告位信息不完整", "bid.impid is empty"};
    struct Case {
        const char* name;
        std::optional<std::string> bidImpId;
        std::optional<QORAdReportContext> context;
        ReportEventType event;
        // A flag is enough, because a report check can fail with only one error.
        bool fails;
    };
    const std::vector<Case> cases = {
        {"bid impression id", "imp", std::nullopt, ReportEventType::show, false},
        {"blank bid impression id", " \n", std::nullopt, ReportEventType::show, true},
        {"nothing at all", std::nullopt, std::nullopt, ReportEventType::show, true},
        {"context placement", std::nullopt, reportContext(std::nullopt, "ms-1"), ReportEventType::show, false},
        {"context impression id", "  ", reportContext("imp-2", ""), ReportEventType::show, false},
        {"context of blanks only", std::nullopt, reportContext(" ", " \t"), ReportEventType::show, true},
        {"click without anything", std::nullopt, std::nullopt, ReportEventType::click, false},
        {"close without anything", std::nullopt, reportContext(" ", " "), ReportEventType::close, false},
        {"video start without anything", std::nullopt, std::nullopt, ReportEventType::videoStart, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bid bid;
        // Keeps absent and blank apart: nullopt leaves the bid without an id, while " \n" gives it
        // one that must be treated as missing.
        bid.impid = c.bidImpId;
        const auto error = SDKRequestValidator::validateReportBid(bid, c.event, c.context);
        expectError(error, c.fails ? std::optional(missing) : std::nullopt, "report");
    }
    // Calls the validator without a context, to cover the default argument.
    Bid bare;
    expectError(SDKRequestValidator::validateReportBid(bare, ReportEventType::show), missing, "report");
}

}  // namespace
}  // namespace qor
