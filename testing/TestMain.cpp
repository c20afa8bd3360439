#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewTestControls.h"
#include "testing/ScratchHome.h"

#ifdef QOR_TSAN_SUPPRESSIONS
// ThreadSanitizer's options before TSAN_OPTIONS: the suppressions of the tsan build, also for a program run by hand.
extern "C" const char* __tsan_default_options() {  // NOLINT(bugprone-reserved-identifier): the sanitizer's hook
    return "suppressions=" QOR_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
#ifdef QOR_TSAN_SUPPRESSIONS
    // GLib's slice allocator recycles memory between threads through its futex-locked magazines, which the sanitizer
    // cannot see; from malloc, as GLib 2.76 on always allocates, each reuse is tracked. Set before the run below
    // starts the tests in a fresh process.
    ::setenv("G_SLICE", "always-malloc", 0);
#endif
    // Tests, the browser engine and the toolkit write their files into a home of this run, never the user's.
    if (auto status = qor::testkit::runInScratchHome(argv)) return *status;
    ::testing::InitGoogleMock(&argc, argv);
    // Tests keep off the user's caches and the outside network: caches (the process-wide video cache among
    // them) go to a folder of this run, and hosts other than this machine fail at once.
    std::string caches = (qor::platform::CachesDirectory::temporaryDirectory() / "qor-tests-XXXXXX").string();
    if (::mkdtemp(caches.data()) == nullptr) return 2;
    qor::platform::CachesDirectory::setOverride(std::filesystem::path(caches));
    qor::platform::HttpSession::setLoopbackOnly(true);
    // Tests drive the main queue from the thread that runs them.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    // Tests run many in parallel under sanitizers: a slow page is not a stuck one. Ending a page's process can
    // also end the process another test's page shares, so the limit sits far above any slow answer. Tests of the
    // watchdog set their own limit. The web programs also run once with the limits the SDK ships with
    // (QOR_TEST_SHIPPED_PAGE_LIMITS=1), so a watch that fires as shipped shows up in the tests.
    const char* shipped = ::getenv("QOR_TEST_SHIPPED_PAGE_LIMITS");
    if (!shipped || std::string(shipped) != "1") qor::platform::web::setDefaultPageResponseSeconds(300);
    // Every web view of a test keeps what it was asked to do, for the tests to read.
    qor::platform::web::WebViewTestControls::enable();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(caches, ignored);
    return result;
}
