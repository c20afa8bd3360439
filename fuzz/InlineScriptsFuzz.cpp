// Feeds arbitrary bytes as an HTML document to the extraction of its inline scripts: it must never fail, and
// every script it finds must be a piece of the document as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qor/platform/web/InlineScripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    for (const auto& script : qor::platform::web::inlineScripts(html)) {
        if (html.find(script) == std::string_view::npos) std::abort();
    }
    return 0;
}
