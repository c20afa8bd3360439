// qor-demo-index-check: opens the index.html of a qor-demo output folder in the platform's web view and checks that
// the page shows every picture it names and names every PNG of the folder. make test runs it on the demo's output.
#include <cstdio>
#include <string>
#include <vector>

#include "demo/DemoIndexCheck.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/ScratchHome.h"

namespace {

void printNames(const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::fprintf(stderr, "qor-demo-index-check: %s:", what);
    for (const auto& name : names) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The web engine's files go to a home of its own, as the demo's do, not into the user's.
    if (auto status = qor::testkit::runInScratchHome(argv)) return *status;
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor-demo-index-check <qor-demo output folder>\n");
        return 2;
    }
    qor::platform::MainLoop::shared().adoptCurrentThread();
    const auto check = qordemo::checkIndexPage(argv[1]);
    if (!check) {
        std::fprintf(stderr, "qor-demo-index-check: %s\n", check.error().c_str());
        return 1;
    }
    if (check->named.empty()) std::fprintf(stderr, "qor-demo-index-check: the page names no picture\n");
    printNames("pictures the page names but does not show", check->notShown);
    printNames("PNGs of the folder the page does not name", check->unnamed);
    if (!check->passed()) return 1;
    std::printf("qor-demo-index-check: %s/index.html shows all %zu pictures it names, and names every PNG there\n",
                argv[1], check->named.size());
    return 0;
}
