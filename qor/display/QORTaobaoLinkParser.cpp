/*
 * Turns a wake-up link into a result and later opens that result's target. `parseLink` checks the
 * scheme, reads the query, unwraps the nested page and chooses between page and link.
 * `handleTaobaoLink` takes such a result to a worker, opens the target and passes the outcome to
 * `reportOutcome`. A failed parse is an ordinary result, so it travels the same path and is
 * reported as a failed opening.
 */
#include "qor/display/QORTaobaoLinkParser.h"

#include <utility>

#include "qor/display/LinkQuery.h"
#include "qor/display/QORURLOpener.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"
#include "qor/reporting/ReportService.h"
#include "qor/reporting/StatisticsHelper.h"

namespace qor::QORTaobaoLinkParser {
namespace {

namespace text = platform::text;

constexpr std::string_view kScheme = "tbopen://";
const std::string kPageKey = "h5Url";
// The components decode a value once; nested pages come encoded up to four levels deep.
constexpr int kFurtherDecodings = 3;

// The fields not set here keep their defaults: no success, no target, no parameters, and
// `shouldOpenInApp` true.
QORTaobaoLinkParseResult failure(std::string message, std::string originalUrl) {
    QORTaobaoLinkParseResult result;
    result.errorMessage = std::move(message);
    result.originalUrl = std::move(originalUrl);
    return result;
}

bool isWebPage(std::string_view link) {
    const auto url = platform::URL::parse(link);
    if (!url) return false;
    const auto scheme = url->scheme();
    return scheme == "http" || scheme == "https";
}

void reportOutcome(bool opened, const std::optional<platform::JsonObject>& data, ReportService* reportService,
                   const std::optional<QORTrackingContext>& context,
                   const std::optional<QORTrackingMacroContext>& macroContext, std::optional<double> timeout) {
    if (reportService == nullptr || !context || !data) return;
    if (opened) {
        StatisticsHelper::submitDeepLinkAction(*reportService, *data, *context, macroContext, timeout);
        return;
    }
    // A failure never borrows the success URLs: an advertiser counting them would count failures as successes.
    if (StatisticsHelper::trackingGroup(*data).deepFailTrackingUrls.empty()) return;
    StatisticsHelper::submitDeepLinkFailAction(*reportService, *data, *context, macroContext, timeout);
}

}  // namespace

bool isTaobaoLink(std::optional<std::string_view> link) {
    if (!link) return false;
    const std::string_view trimmed = text::trimmedView(*link);
    if (trimmed.empty()) return false;
    // `substr` stops at the end of the text, so a link shorter than the scheme simply compares
    // unequal.
    return text::lowercased(trimmed.substr(0, kScheme.size())) == kScheme;
}

QORTaobaoLinkParseResult parseLink(std::optional<std::string_view> link) {
    const std::string_view trimmed = text::trimmedView(link.value_or(""));
    if (trimmed.empty()) return failure("URL为空", std::string(link.value_or("")));
    std::string original(trimmed);
    if (!isTaobaoLink(trimmed)) return failure("不是有效的淘宝唤醒链接", std::move(original));
    const auto components = platform::URLComponents::parse(trimmed);
    if (!components) return failure("URI解析失败", std::move(original));

    link_query::Parameters parameters = link_query::parameters(*components);
    const auto page = parameters.find(kPageKey);
    if (page != parameters.end()) {
        // The decoded address is written back into the map, so callers see it in `parameters` and
        // the target choice below reads the same value.
        page->second = link_query::decodedRepeatedly(page->second, kFurtherDecodings);
        if (const auto pageComponents = platform::URLComponents::parse(page->second)) {
            if (const auto items = pageComponents->queryItems()) {
                // The link's own parameters win, and among the page's the first of a name.
                for (const platform::URLQueryItem& item : *items) {
                    // `emplace` leaves an existing name alone. With id=9 on the link and
                    // id=7&from=ad on the page, the result has id 9 and from "ad". For the same
                    // reason a page's own "h5Url" can't replace the address being read.
                    if (item.value) parameters.emplace(item.name, *item.value);
                }
            }
        }
    }

    QORTaobaoLinkParseResult result;
    result.isSuccess = true;
    // Copied, because the branch below may move `original` into the target.
    result.originalUrl = original;
    // A page encoded five times still reads "https%3A%2F%2F..." here, which is no web address, so
    // the wake-up link itself becomes the target.
    if (const auto found = parameters.find(kPageKey); found != parameters.end() && isWebPage(found->second)) {
        result.targetUrl = found->second;
        result.shouldOpenInApp = false;
    } else {
        result.targetUrl = std::move(original);
        result.shouldOpenInApp = true;
    }
    // Moved only now, after the target has been copied out of the map.
    result.parameters = std::move(parameters);
    return result;
}

std::string getDebugInfo(const std::optional<QORTaobaoLinkParseResult>& result) {
    if (!result) return "ParseResult is null";
    std::string out = "TaobaoLinkParser Debug Info:";
    out += "\nSuccess: ";
    out += result->isSuccess ? "true" : "false";
    out += "\nError: " + result->errorMessage.value_or("");
    out += "\nOriginal: " + result->originalUrl;
    out += "\nTarget: " + result->targetUrl.value_or("");
    out += "\nOpenInApp: ";
    out += result->shouldOpenInApp ? "true" : "false";
    out += "\nParameters (" + std::to_string(result->parameters.size()) + "):";
    // Each entry brings its own leading newline, so an empty map ends the text at "(0):".
    out += link_query::debugLines(result->parameters);
    return out;
}

platform::Task<bool> handleTaobaoLink(std::optional<QORTaobaoLinkParseResult> result,
                                      std::optional<platform::JsonObject> data,
                                      std::shared_ptr<ReportService> reportService,
                                      std::optional<QORTrackingContext> context, std::shared_ptr<QORURLOpener> opener,
                                      std::optional<QORTrackingMacroContext> macroContext,
                                      std::optional<double> timeout) {
    // The task can outlast this call, so it owns all it uses; the shared pointers keep the service
    // and the opener alive until it ends.
    return platform::Task<bool>::run([result = std::move(result), data = std::move(data),
                                      reportService = std::move(reportService), context = std::move(context),
                                      opener = std::move(opener), macroContext = std::move(macroContext), timeout] {
        bool opened = false;
        if (result && result->isSuccess && result->targetUrl && opener) {
            const auto url = platform::URL::parse(*result->targetUrl);
            // The opener is asked first, and a refused URL is never sent to be opened.
            // `openAndWait` holds this worker until the outcome is known.
            if (url && opener->canOpen(*url)) opened = openAndWait(*opener, *url);
        }
        // Reached on every path, so a failed parse, a missing opener and a refused URL all count
        // as failures.
        reportOutcome(opened, data, reportService.get(), context, macroContext, timeout);
        return opened;
    });
}

}  // namespace qor::QORTaobaoLinkParser
