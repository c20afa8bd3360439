// Internal: reads and opens Taobao wake-up links.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/display/QORTaobaoLinkParseResult.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Task.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingMacroContext.h"

namespace qor {

class QORURLOpener;
class ReportService;

// Taobao wake-up links: recognising, parsing, describing and opening them. Parsing is pure and runs on any
// thread; it never fails other than by a result whose errorMessage is one of "URL为空", "不是有效的淘宝唤醒链接"
// and "URI解析失败".
namespace QORTaobaoLinkParser {

// Whether the trimmed text begins with "tbopen://", whatever its case.
bool isTaobaoLink(std::optional<std::string_view> link);

// The query parameters, with "h5Url" percent-decoded up to three more times and its page's own parameters
// merged in (the link's win). The target is the "h5Url" page when that is an "http" or "https" URL (scheme
// compared exactly), else the trimmed link.
QORTaobaoLinkParseResult parseLink(std::optional<std::string_view> link);

// A few lines for logs and debugging.
std::string getDebugInfo(const std::optional<QORTaobaoLinkParseResult>& result);

// Opens the parse's target through the opener when it can, and reports the outcome to the bid's deep-link
// URLs once per ad: success to "deeplinkSucc", failure only to "deeplinkFail" (none there, nothing sent).
// Without a report service, tracking context or data the link is still opened and nothing is reported. The
// task answers whether the link was opened; it runs on the worker pool from its start, so the main thread stays
// free to answer the system opener.
platform::Task<bool> handleTaobaoLink(std::optional<QORTaobaoLinkParseResult> result,
                                      std::optional<platform::JsonObject> data,
                                      std::shared_ptr<ReportService> reportService,
                                      std::optional<QORTrackingContext> context, std::shared_ptr<QORURLOpener> opener,
                                      std::optional<QORTrackingMacroContext> macroContext = std::nullopt,
                                      std::optional<double> timeout = std::nullopt);

}  // namespace QORTaobaoLinkParser
}  // namespace qor
