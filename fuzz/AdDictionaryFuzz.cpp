// Feeds Android-style ad dictionaries made from arbitrary JSON to the readers that take them from hosts: the
// statistics helper's URL lists, report keys and event detection, and the report utilities' value texts. A
// top-level value that is no object is read as the "showMurls" entry. Checks that every URL handed on is a
// non-blank, trimmed text of the dictionary, that detection picks a list that holds URLs, and that the once-per-ad
// gate lets each deep link through once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportService.h"
#include "qor/reporting/ReportUtils.h"
#include "qor/reporting/StatisticsHelper.h"

using qor::fuzz::check;

namespace {

using qor::QORTrackingEvent;
using qor::QORTrackingURLGroup;
using qor::StatisticsHelper;
using qor::platform::JsonObject;
using qor::platform::JsonValue;

class RecordingService final : public qor::ReportService {
public:
    std::vector<std::pair<QORTrackingEvent, QORTrackingURLGroup>> calls;

    qor::ReportBatchResult track(QORTrackingEvent event, const QORTrackingURLGroup& tracking,
                                 const qor::QORTrackingContext&, const std::optional<qor::QORTrackingMacroContext>&,
                                 std::optional<double>) override {
        calls.emplace_back(event, tracking);
        return {};
    }
    std::vector<qor::ReportURLResult> report(const qor::ReportContext&, std::optional<double>) override { return {}; }
    qor::ReportBatchResult reportBatch(const qor::ReportContext&, std::optional<double>) override { return {}; }
};

bool isCleanURL(const std::string& url) { return !url.empty() && qor::platform::text::trimmedView(url) == url; }

// Every URL of every list is a non-blank, trimmed text.
void checkGroup(const QORTrackingURLGroup& group) {
    for (QORTrackingEvent event : qor::allCases<QORTrackingEvent>()) {
        for (const std::string& url : group.urls(event)) check(isCleanURL(url));
    }
}

// A list holds at most the texts the key's value has.
std::size_t textsUnder(const JsonObject& ad, std::string_view key) {
    const JsonValue* value = ad.find(key);
    if (value == nullptr) return 0;
    if (value->isString()) return 1;
    std::size_t texts = 0;
    if (const auto* list = value->ifArray()) {
        for (const JsonValue& member : *list) texts += member.isString() ? 1 : 0;
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    JsonObject ad;
    if (const JsonObject* object = parsed->ifObject()) {
        ad = *object;
    } else {
        ad.set("showMurls", *parsed);
    }
    const QORTrackingURLGroup group = StatisticsHelper::trackingGroup(ad);
    checkGroup(group);
    check(group.showTrackingUrls.size() <= textsUnder(ad, "showMurls"));
    check(group.installedTrackingUrls.size() <= textsUnder(ad, "inendMurls"));
    for (QORTrackingEvent event : qor::allCases<QORTrackingEvent>()) {
        check(StatisticsHelper::resolveURLs(event, ad, std::nullopt).size() == group.urls(event).size());
    }

    StatisticsHelper::resetReport();
    RecordingService service;
    const qor::QORTrackingContext context;
    StatisticsHelper::submitGeneralAction(service, ad, context, std::nullopt, std::nullopt);
    check(service.calls.size() <= 1);
    if (!service.calls.empty()) {
        const auto& [event, sent] = service.calls.front();
        check(!sent.urls(event).empty());
        checkGroup(sent);
    }
    // Deep links pass the gate once per ad, whatever the general action did first.
    const std::size_t before = service.calls.size();
    StatisticsHelper::submitDeepLinkAction(service, ad, context, std::nullopt, std::nullopt);
    StatisticsHelper::submitDeepLinkAction(service, ad, context, std::nullopt, std::nullopt);
    check(service.calls.size() <= before + 1);
    check(StatisticsHelper::isEventReported(ad, "deeplinkSucc"));
    StatisticsHelper::clearExposureRecord(ad);
    StatisticsHelper::resetReport();
    check(!StatisticsHelper::isEventReported(ad, "deeplinkSucc"));

    (void)qor::ReportUtils::getEcpmValue(ad);
    (void)qor::ReportUtils::getOprValue(ad);
    (void)qor::ReportUtils::getMd5Value(ad);
    return 0;
}
