#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qordemo {

// Loads an output folder's index.html in the platform's web view, as a file URL that may read the folder, waits
// for its load event (every picture loaded or failed by then) and runs `script` in it. The script's value must
// be a string of JSON, which is handed back read; an error says why there is none.
std::expected<qor::platform::JsonValue, std::string> askIndexPage(const std::filesystem::path& folder,
                                                                  const std::string& script,
                                                                  double timeoutSeconds = 60);

// What the web view shows of an output folder's index page.
struct IndexPageCheck {
    // The src of every img element, in page order.
    std::vector<std::string> named;
    // Named pictures the page shows nothing of (naturalWidth 0: missing, unreadable or not loaded).
    std::vector<std::string> notShown;
    // PNG files of the folder that no img names.
    std::vector<std::string> unnamed;

    bool passed() const { return !named.empty() && notShown.empty() && unnamed.empty(); }
};

std::expected<IndexPageCheck, std::string> checkIndexPage(const std::filesystem::path& folder,
                                                          double timeoutSeconds = 60);

}  // namespace qordemo
