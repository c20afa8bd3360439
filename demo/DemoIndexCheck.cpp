/*
 * Loads an output folder's index page into a web view that sits in no window and questions it by
 * script. askIndexPage waits for the load, evaluates the script and parses the JSON text it
 * yields; checkIndexPage uses it to list the page's pictures and compares them with the PNG files
 * on disk. Both waits run the shared main loop, which delivers the web view's callbacks. The first
 * error ends the work and is handed back as text.
 */
#include "demo/DemoIndexCheck.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "demo/DemoOutput.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/WebView.h"

namespace qordemo {

namespace fs = std::filesystem;
using qor::platform::JsonValue;
using qor::platform::MainLoop;
namespace web = qor::platform::web;

namespace {

std::string described(const web::WebError& error) {
    return std::string(web::toString(error.code)) + ": " + error.message;
}

// Reduces the ways a load can end to two fields that the waiting loop watches. Three different
// callbacks write `failure`, and a later one replaces the earlier text.
class IndexLoad final : public web::NavigationDelegate {
public:
    void didFinish(web::WebView&, const web::Navigation&) override { finished = true; }
    void didFail(web::WebView&, const web::Navigation&, const web::WebError& error) override {
        failure = described(error);
    }
    void didFailProvisionalNavigation(web::WebView&, const web::Navigation&, const web::WebError& error) override {
        failure = described(error);
    }
    void webContentProcessDidTerminate(web::WebView&, const web::WebError& error) override {
        failure = "the page's process ended: " + described(error);
    }

    bool finished = false;
    std::optional<std::string> failure;
};

}  // namespace

// The time limit applies to the load and to the script separately, so with 60 seconds a call may
// take up to about 120.
std::expected<JsonValue, std::string> askIndexPage(const fs::path& folder, const std::string& script,
                                                   double timeoutSeconds) {
    const fs::path index = fs::absolute(folder) / DemoOutput::kIndexName;
    std::ifstream in(index, std::ios::binary);
    if (!in) return std::unexpected("no " + index.string());
    std::stringstream html;
    html << in.rdbuf();

    web::WebViewConfiguration configuration;
    configuration.websiteDataStore = web::WebsiteDataStore::nonPersistent;
    // A narrow view: the page lays out as on a small screen and only the first pictures are drawn.
    auto view = qor::platform::ui::View::make<web::WebView>(qor::platform::ui::Rect{0, 0, 420, 800}, configuration);
    auto load = std::make_shared<IndexLoad>();
    view->setNavigationDelegate(load);
    // Its file URL as the document's base: the engine lets the page read the files under the folder.
    view->loadHTMLString(html.str(), qor::platform::URL::fileURL(index.string()));
    MainLoop::shared().runUntil([&] { return load->finished || load->failure.has_value(); }, timeoutSeconds);
    // Tested before `finished`, so a page whose process ended after loading still counts as
    // failed.
    if (load->failure) return std::unexpected("the page did not load: " + *load->failure);
    if (!load->finished) return std::unexpected("the page did not finish loading in time");

    std::optional<std::expected<JsonValue, web::WebError>> answer;
    view->evaluateJavaScript(script, [&](std::expected<JsonValue, web::WebError> value) { answer = std::move(value); });
    MainLoop::shared().runUntil([&] { return answer.has_value(); }, timeoutSeconds);
    // The script's callback writes to the local `answer`. Clearing the delegate, releasing the
    // view and draining the loop come before the returns below, so callbacks queued by then run
    // while `answer` still exists.
    view->setNavigationDelegate({});
    view.reset();
    MainLoop::shared().drain();
    if (!answer) return std::unexpected("the page did not answer the script in time");
    if (!*answer) return std::unexpected("the script failed: " + described(answer->error()));
    const auto text = (*answer)->asString();
    if (!text) return std::unexpected("the script's value is not a string");
    auto parsed = JsonValue::parse(*text);
    if (!parsed) return std::unexpected("the script's value is not JSON: " + parsed.error());
    return std::move(*parsed);
}

std::expected<IndexPageCheck, std::string> checkIndexPage(const fs::path& folder, double timeoutSeconds) {
    const auto images = askIndexPage(
        folder, "JSON.stringify(Array.from(document.images, i => [i.getAttribute('src'), i.naturalWidth]))",
        timeoutSeconds);
    if (!images) return std::unexpected(images.error());
    const auto* list = images->ifArray();
    if (list == nullptr) return std::unexpected("the page's picture list is not a list");

    IndexPageCheck check;
    // The set serves the lookup of file names; `check.named` keeps page order and duplicates.
    std::set<std::string> named;
    for (const JsonValue& image : *list) {
        const auto* pair = image.ifArray();
        if (pair == nullptr || pair->size() != 2) return std::unexpected("a picture entry is not a pair");
        const std::string src = (*pair)[0].asString().value_or("");
        check.named.push_back(src);
        named.insert(src);
        // A width that is missing or not an integer counts as 0, so the pair ["a.png", 0] puts
        // a.png into both `named` and `notShown`.
        if ((*pair)[1].asInt64().value_or(0) <= 0) check.notShown.push_back(src);
    }
    std::error_code error;
    // A failure to open or to advance the iterator ends the loop and is reported after it, so a
    // partly read folder never passes as checked. Sources and file names are compared as plain
    // text.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".png" && !named.contains(name)) check.unnamed.push_back(name);
    }
    if (error) return std::unexpected("cannot read " + folder.string() + ": " + error.message());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(check.unnamed.begin(), check.unnamed.end());
    return check;
}

}  // namespace qordemo
