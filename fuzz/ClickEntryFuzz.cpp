// Hands arbitrary JSON text to the bid-level click entry with every URL openable: text that is not a JSON object
// fails without telling the sink, and whatever reaches the system opener is a web link or a deep link the SDK
// may open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/display/ClickHandler.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/url/URL.h"
#include "qor/util/LinkSafety.h"
#include "testing/RecordingActionSink.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    using qor::platform::URLOpenService;
    const std::string_view json(reinterpret_cast<const char*>(data), size);

    URLOpenService& system = URLOpenService::shared();
    system.reset();
    system.setDefaultAnswer(URLOpenService::Answer::opens());
    static const qor::QORAdActionHandler handler = qor::QORAdActionHandler::makeForShownAd();
    const auto sink = std::make_shared<qor::testkit::RecordingActionSink>();

    const qor::QORActionResult result =
        qor::ClickHandler::handleClickAction(json, std::nullopt, qor::QORAdClickSource::cta, sink, handler);
    qor::platform::MainLoop::shared().drain();

    const auto parsed = qor::platform::JsonValue::parse(json);
    if (!parsed || !parsed->ifObject()) {
        check(result.kind() == qor::QORActionResult::Kind::failed);
        check(sink->lines->empty());
    }
    for (const URLOpenService::Request& request : system.requests()) {
        const auto url = qor::platform::URL::parse(request.url);
        check(url.has_value());
        check(qor::isOpenableWebLink(*url) || qor::isOpenableDeepLink(*url));
    }
    system.reset();
    return 0;
}
