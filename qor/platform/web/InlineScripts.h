#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::platform::web {

// The texts of an HTML document's inline classic scripts, in document order: `script` elements without `src`
// whose type is absent, empty or a JavaScript MIME type. Scripts inside comments and inside raw-text elements
// (style, textarea, title, ...) are not scripts; a script left open runs to the end of the document. Never
// fails: whatever does not read as markup is text.
std::vector<std::string> inlineScripts(std::string_view html);

}  // namespace qor::platform::web
