#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Tests drive the main queue from the thread that runs them.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    // Tests run many in parallel under sanitizers: a slow page is not a stuck one. Tests of the watchdog set
    // their own limit.
    qor::platform::web::setDefaultPageResponseSeconds(60);
    return RUN_ALL_TESTS();
}
