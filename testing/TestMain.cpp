#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qor/platform/runtime/MainLoop.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Tests drive the main queue from the thread that runs them.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    return RUN_ALL_TESTS();
}
