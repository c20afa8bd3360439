/*
 * Checks the defaults that an error takes from its code, its printed form, its equality and the
 * JSON form of its context, together with the string names of the enums. The expected defaults sit
 * in kTable, which the first test walks in step with allCases, so row i must describe the code
 * declared at position i. Most other tests start from networkContext, which sets only the module
 * and the operation, and then vary one part at a time. The tests share no mutable state of their
 * own and can run in any order.
 */
#include "qor/diagnostics/QORError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qor/diagnostics/Result.h"

namespace qor {
namespace {

using D = QORErrorDomain;
using L = QORErrorLevel;
using S = QORErrorStage;

// One expected row per error code. The rows are filled by position, so reordering these fields
// means reordering the values in every row.
struct CodeRow {
    const char* name;
    // Also the expected debug text, because an error built from a code alone repeats its user text
    // there.
    const char* userText;
    D domain;
    L level;
    // Not implied by the domain: duplicatePresentation has domain sdk but stage lifecycle.
    S stage;
    // True in just five rows: requestTimeout, requestCancelled, networkUnavailable,
    // invalidHTTPStatus and reportPartiallyFailed. It does not follow from the domain or level,
    // since reportAllFailed shares the metrics domain and is false.
    bool retryable;
};

// The published table, in declaration order.
const std::vector<CodeRow> kTable = {
    {"configurationMissing", "配置缺失", D::sdk, L::error, S::request, false},
    {"invalidBaseURL", "请求地址无效", D::sdk, L::error, S::request, false},
    {"invalidAESKey", "AES 密钥无效", D::sdk, L::error, S::request, false},
    {"missingAppInfo", "应用信息不完整", D::sdk, L::error, S::request, false},
    {"missingPlacementInfo", "广告位信息不完整", D::sdk, L::error, S::request, false},
    {"requestBuildFailed", "请求构建失败", D::request, L::error, S::request, false},
    {"requestTimeout", "请求超时", D::request, L::error, S::request, true},
    {"requestCancelled", "请求已取消", D::request, L::error, S::request, true},
    {"networkUnavailable", "网络不可用", D::request, L::error, S::request, true},
    {"invalidHTTPStatus", "服务响应状态异常", D::request, L::error, S::request, true},
    {"emptyResponseData", "响应数据为空", D::request, L::error, S::request, false},
    {"gzipCompressionFailed", "GZIP 压缩失败", D::request, L::error, S::request, false},
    {"gzipDecompressionFailed", "GZIP 解压失败", D::request, L::error, S::request, false},
    {"jsonEncodingFailed", "JSON 编码失败", D::request, L::error, S::request, false},
    {"jsonDecodingFailed", "JSON 解码失败", D::request, L::error, S::request, false},
    {"invalidResponseFormat", "响应结构异常", D::request, L::error, S::request, false},
    {"missingRequiredField", "缺少必要字段", D::request, L::error, S::request, false},
    {"emptySeatBid", "seatbid 为空", D::request, L::error, S::request, false},
    {"emptyBid", "bid 为空", D::request, L::error, S::request, false},
    {"invalidTrackingURL", "追踪 URL 无效", D::click, L::error, S::click, false},
    {"trackingPermissionDenied", "追踪权限未授权", D::sdk, L::warning, S::request, false},
    {"locationPermissionDenied", "定位权限未授权", D::sdk, L::warning, S::request, false},
    {"fieldAssembleFailed", "字段组装失败", D::sdk, L::error, S::request, false},
    {"noFill", "无可用广告", D::request, L::warning, S::request, false},
    {"reportPartiallyFailed", "上报部分失败", D::metrics, L::warning, S::metrics, true},
    {"reportAllFailed", "上报全部失败", D::metrics, L::error, S::metrics, false},
    {"sdkDisabled", "SDK 已关闭", D::sdk, L::error, S::request, false},
    {"placementDisabled", "广告位已关闭", D::sdk, L::error, S::request, false},
    {"duplicateRequest", "重复请求已拦截", D::sdk, L::warning, S::request, false},
    {"duplicatePresentation", "重复展示已拦截", D::sdk, L::warning, S::lifecycle, false},
    {"mainThreadViolation", "主线程校验失败", D::lifecycle, L::error, S::lifecycle, false},
    {"lifecycleReleased", "生命周期已释放", D::lifecycle, L::error, S::lifecycle, false},
    {"strategyFetchFailed", "策略获取失败", D::sdk, L::error, S::request, false},
    {"strategyDecodeFailed", "策略解析失败", D::sdk, L::error, S::request, false},
    {"strategyCacheMiss", "策略缓存未命中", D::sdk, L::error, S::request, false},
    {"strategyCacheExpired", "策略缓存已过期", D::sdk, L::error, S::request, false},
    {"strategyCacheCorrupted", "策略缓存损坏", D::sdk, L::error, S::request, false},
    {"strategyPlacementNotFound", "策略广告位未命中", D::sdk, L::error, S::request, false},
    {"strategyPlacementDisabled", "策略广告位已关闭", D::sdk, L::error, S::request, false},
    {"strategyFrequencyLimited", "策略频控命中", D::sdk, L::error, S::request, false},
    {"strategyFallbackNotAllowed", "策略不允许本地默认降级", D::sdk, L::error, S::strategyFallbackNotAllowed, false},
    {"strategyNoSupportedSupplier", "策略无可用广告源", D::sdk, L::error, S::strategyNoSupportedSupplier, false},
    {"strategyFallbackUsed", "策略已降级", D::sdk, L::error, S::request, false},
    {"strategyDecisionFailed", "策略决策失败", D::sdk, L::error, S::request, false},
    {"missingSizeAfterStrategyDecision", "策略决策后缺少广告尺寸", D::request, L::error,
     S::missingSizeAfterStrategyDecision, false},
    {"unknown", "未知错误", D::unknown, L::fatal, S::unknown, false},
};

// Builds a context whose optional fields are all absent, so it serializes to two keys and a test
// can add just the field it is about. Designated initializers have to stay in the order in which
// the struct declares its fields.
QORErrorContext networkContext(std::string operation = "loadAd") {
    return QORErrorContext{.module = QORErrorModule::network,
                           .operation = std::move(operation),
                           .statusCode = std::nullopt,
                           .requestId = std::nullopt,
                           .traceId = std::nullopt,
                           .underlyingErrorDescription = std::nullopt};
}

// Takes each code by position and its expectations from the row at the same index, so a code that
// is inserted, removed or moved without the same change in kTable fails here.
TEST(QORErrorTest, EveryCodeCarriesItsTableDefaults) {
    // An assertion that ends the test, because the loop indexes allCases with the row number and
    // would run past its end if the table were longer.
    ASSERT_EQ(kTable.size(), allCases<QORErrorCode>().size());
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const auto& row = kTable[i];
        // Adds the code's name to every failure below, which would otherwise show only the
        // differing values.
        SCOPED_TRACE(row.name);
        const auto code = allCases<QORErrorCode>()[i];
        // Proves that row and code are aligned before the defaults are compared; two swapped rows
        // show up here as a name mismatch.
        EXPECT_EQ(toString(code), row.name);
        EXPECT_EQ(fromString<QORErrorCode>(row.name), code);

        // The static lookups are checked apart from the constructed error below, so a failure
        // tells a wrong default from a constructor that does not apply it.
        EXPECT_EQ(QORError::defaultUserDescription(code), row.userText);
        EXPECT_EQ(QORError::defaultDomain(code), row.domain);
        EXPECT_EQ(QORError::defaultLevel(code), row.level);
        EXPECT_EQ(QORError::defaultStage(code), row.stage);

        // No optional argument is given, so every part has to come from the defaults of the code.
        const QORError error(code, networkContext());
        EXPECT_EQ(error.userDescription, row.userText);
        EXPECT_EQ(error.debugDescription, row.userText);  // a code alone carries the user text in both
        EXPECT_EQ(error.errorDomain, row.domain);
        EXPECT_EQ(error.errorLevel, row.level);
        EXPECT_EQ(error.errorStage, row.stage);
        EXPECT_EQ(error.isRetryable(), row.retryable);
    }
}

// The cause is the debug text, printed only when it is not empty and differs from the user text.
// The strategy context also fills the status code, both ids and the underlying description, to
// show that none of them reaches the output: "boom" is absent and the cause reads "debug text".
TEST(QORErrorTest, DescriptionIsTheOneLineFormWithTheCauseWhenItSaysMore) {
    // Only code, user text, module, operation, domain, stage, level and a cause beyond the user text are printed.
    const QORErrorContext strategy{.module = QORErrorModule::strategy,
                                   .operation = "fetch",
                                   .statusCode = 503,
                                   .requestId = "req_1",
                                   .traceId = "trace",
                                   .underlyingErrorDescription = "boom"};
    // The name labels a failing case. An empty user text still keeps the spaces around it, hence
    // the two spaces after "[strategyFetchFailed]" in the expected string.
    const struct {
        const char* name;
        QORError error;
        std::string expected;
    } cases[] = {
        {"a code alone", QORError(QORErrorCode::noFill, networkContext()),
         "[noFill] 无可用广告 module=network op=loadAd domain=request stage=request level=warning"},
        {"a debug text equal to the user text",
         QORError(QORErrorCode::noFill, networkContext(), "无可用广告", "无可用广告"),
         "[noFill] 无可用广告 module=network op=loadAd domain=request stage=request level=warning"},
        {"a debug text of its own",
         QORError(QORErrorCode::invalidResponseFormat, networkContext(), std::nullopt, "Native image failed to load"),
         "[invalidResponseFormat] 响应结构异常 module=network op=loadAd domain=request stage=request level=error "
         "cause=Native image failed to load"},
        {"an empty user text",
         QORError(QORErrorCode::strategyFetchFailed, strategy, "", "debug text", D::debug, L::fatal,
                  S::strategyFetchFailed),
         "[strategyFetchFailed]  module=strategy op=fetch domain=debug stage=strategyFetchFailed level=fatal "
         "cause=debug text"},
        {"an empty debug text", QORError(QORErrorCode::noFill, networkContext(), std::nullopt, ""),
         "[noFill] 无可用广告 module=network op=loadAd domain=request stage=request level=warning"},
        {"a multi-line cause", QORError(QORErrorCode::noFill, networkContext(), std::nullopt, "first\nsecond"),
         "[noFill] 无可用广告 module=network op=loadAd domain=request stage=request level=warning "
         "cause=first\nsecond"},
    };
    // A line break inside the cause is kept as it is, so the result spans two lines in the last
    // case.
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.expected) << c.name;
}

// Each argument is resolved on its own: giving one does not change where the others come from.
TEST(QORErrorTest, GivenPartsWinAndAbsentOnesComeFromTheTables) {
    const QORError unknown(QORErrorCode::unknown, networkContext());
    EXPECT_EQ(unknown.userDescription, "未知错误");
    EXPECT_EQ(unknown.debugDescription, "未知错误");
    EXPECT_EQ(unknown.errorDomain, D::unknown);
    EXPECT_EQ(unknown.errorLevel, L::fatal);
    EXPECT_EQ(unknown.errorStage, S::unknown);

    // The arguments after the context are user text, debug text, domain, level and stage;
    // std::nullopt skips one to reach the next.
    const QORError timeout(QORErrorCode::requestTimeout, networkContext(), std::nullopt, "socket slow", std::nullopt,
                           L::warning);
    EXPECT_EQ(timeout.userDescription, "请求超时");
    // The given debug text stays out of the user text, which still comes from the code.
    EXPECT_EQ(timeout.debugDescription, "socket slow");
    EXPECT_EQ(timeout.errorDomain, D::request);
    // The default level of requestTimeout is error, so warning can only come from the argument.
    EXPECT_EQ(timeout.errorLevel, L::warning);
    EXPECT_EQ(timeout.errorStage, S::request);

    // An empty text is a given text: it stays empty, and the debug text falls back to it.
    const QORError empty(QORErrorCode::noFill, networkContext(), std::string());
    // A fallback that tested for emptiness instead of absence would give "无可用广告" here.
    EXPECT_EQ(empty.userDescription, "");
    EXPECT_EQ(empty.debugDescription, "");
}

// Starts from two errors built separately from the same parts, then changes one part at a time.
TEST(QORErrorTest, EqualityComparesEveryField) {
    const QORError a(QORErrorCode::noFill, networkContext());
    EXPECT_EQ(a, QORError(QORErrorCode::noFill, networkContext()));
    auto traced = networkContext();
    // The trace id is not printed by description(), so two errors with the same text can still be
    // unequal.
    traced.traceId = "t1";
    EXPECT_NE(a, QORError(QORErrorCode::noFill, traced));
    EXPECT_NE(a, QORError(QORErrorCode::noFill, networkContext(), std::nullopt, "other debug"));
    // The stage is the last argument, so the four before it are passed as absent. The default
    // stage of noFill is request, which makes lifecycle a real difference.
    EXPECT_NE(a, QORError(QORErrorCode::noFill, networkContext(), std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, S::lifecycle));
}

TEST(QORErrorTest, ResultCarriesAValueOrAnError) {
    // A plain value converts to a success, while an error has to be wrapped in std::unexpected.
    Result<int> ok = 7;
    Result<int> failed = std::unexpected(QORError(QORErrorCode::emptyBid, networkContext()));
    EXPECT_EQ(ok.value(), 7);
    // Ends the test before error() is read from a result that holds a value.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, QORErrorCode::emptyBid);
}

// Covers both directions: every enumerator survives the trip through its name, and near misses
// give no value.
TEST(QORErrorEnumsTest, StringValuesRoundTripExactlyAndCaseSensitively) {
    for (auto code : allCases<QORErrorCode>()) EXPECT_EQ(fromString<QORErrorCode>(toString(code)), code);
    for (auto domain : allCases<QORErrorDomain>()) EXPECT_EQ(fromString<QORErrorDomain>(toString(domain)), domain);
    for (auto level : allCases<QORErrorLevel>()) EXPECT_EQ(fromString<QORErrorLevel>(toString(level)), level);
    for (auto stage : allCases<QORErrorStage>()) EXPECT_EQ(fromString<QORErrorStage>(toString(stage)), stage);
    for (auto module : allCases<QORErrorModule>()) EXPECT_EQ(fromString<QORErrorModule>(toString(module)), module);

    // Variants of noFill in case and surrounding spaces, then the empty text: parsing neither
    // folds case nor trims.
    for (const char* text : {"NoFill", "nofill", " noFill", "noFill ", ""}) {
        // The quotes in the message make a leading or trailing space visible.
        EXPECT_FALSE(fromString<QORErrorCode>(text).has_value()) << '"' << text << '"';
    }
    // Each of these four differs from an existing name only in case.
    EXPECT_FALSE(fromString<QORErrorStage>("Request").has_value());
    EXPECT_FALSE(fromString<QORErrorDomain>("SDK").has_value());
    EXPECT_FALSE(fromString<QORErrorLevel>("Fatal").has_value());
    EXPECT_FALSE(fromString<QORErrorModule>("Network").has_value());

    // This is the longest stage name, so a shortened or cut string would show here.
    EXPECT_EQ(toString(S::missingSizeAfterStrategyDecision).size(), 32u);
    // The counts are fixed on purpose of the check: adding an enumerator to one of these enums
    // means updating its number here.
    EXPECT_EQ(allCases<QORErrorDomain>().size(), 9u);
    EXPECT_EQ(allCases<QORErrorStage>().size(), 21u);
    EXPECT_EQ(allCases<QORErrorModule>().size(), 8u);
    // Names are unique, so the round trip is a bijection.
    std::set<std::string_view> names;
    // The set drops duplicates, so two stages sharing one name would leave 20 entries instead of
    // 21.
    for (auto stage : allCases<QORErrorStage>()) names.insert(toString(stage));
    EXPECT_EQ(names.size(), 21u);
}

TEST(QORErrorContextTest, WritesOnlyPresentKeysInFieldOrder) {
    // An absent optional leaves its key out altogether instead of writing null.
    EXPECT_EQ(networkContext("send").toJSON(), R"({"module":"network","operation":"send"})");
    // Every field is present, with a negative status code and a text that holds a real line break
    // and quotes, both of which JSON has to escape.
    const QORErrorContext full{.module = QORErrorModule::crypto,
                               .operation = "encrypt",
                               .statusCode = -1,
                               .requestId = "req",
                               .traceId = "trace",
                               .underlyingErrorDescription = "line1\n\"quoted\""};
    // In the raw string, \n is a backslash and a letter, which is the escaped form of the line
    // break above.
    EXPECT_EQ(full.toJSON(),
              R"({"module":"crypto","operation":"encrypt","statusCode":-1,"requestId":"req","traceId":"trace",)"
              R"("underlyingErrorDescription":"line1\n\"quoted\""})");
    // Reading back undoes the escaping and restores every field; a failed parse would compare
    // unequal as well.
    EXPECT_EQ(QORErrorContext::fromJSON(full.toJSON()), full);
}

// Optional keys may be missing or null, but module and operation must be there, and a present
// value must have the right type.
TEST(QORErrorContextTest, ReadsLenientlyOnlyWhereItMayAndRefusesTheRest) {
    const auto read = QORErrorContext::fromJSON(R"({"module":"network","operation":"send","statusCode":404})");
    // Prints the parse error on failure and stops before the value is dereferenced.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->statusCode, 404);
    EXPECT_FALSE(read->requestId.has_value());
    EXPECT_FALSE(read->traceId.has_value());
    EXPECT_FALSE(read->underlyingErrorDescription.has_value());

    // A null counts as absent, and an empty operation is accepted because only its presence is
    // required.
    const auto nulls = QORErrorContext::fromJSON(R"({"module":"sdk","operation":"","traceId":null})");
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->traceId.has_value());

    // In order: a module name in the wrong case, no module, no operation, an operation that is a
    // number, a status code given as text, a fractional status code, a numeric request id, an
    // array at the root, and JSON that is cut off.
    for (const char* bad : {
             R"({"module":"Network","operation":"send"})",
             R"({"operation":"send"})",
             R"({"module":"network"})",
             R"({"module":"network","operation":7})",
             R"({"module":"network","operation":"send","statusCode":"404"})",
             R"({"module":"network","operation":"send","statusCode":1.5})",
             R"({"module":"network","operation":"send","requestId":5})",
             R"(["network"])",
             R"({"module":"network",)",
         }) {
        EXPECT_FALSE(QORErrorContext::fromJSON(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace qor
