// qor-demo: a host program for the SDK. It starts the embedded loopback ad service and drives the SDK's
// runtime the way a host app's main thread would.
#include <cstdio>
#include <string>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "testing/LoopbackServer.h"

using qor::platform::MainLoop;
using qor::platform::Task;
using qor::testkit::LoopbackServer;

int main() {
    MainLoop::shared().adoptCurrentThread();

    LoopbackServer service;
    service.route("GET", "/health", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.status = 200, .body = R"({"status":"ok"})"};
    });
    if (!service.start()) {
        std::fprintf(stderr, "qor-demo: could not start the loopback ad service\n");
        return 1;
    }
    std::printf("qor-demo: loopback ad service at %s\n", service.baseUrl().c_str());
    for (const auto& route : service.routes()) std::printf("  serves %s\n", route.c_str());

    // A background task hands its result to the main thread, as the SDK does with every load.
    auto task = Task<std::string>::run([] {
        return qor::platform::runOnMainSync([] { return std::string(MainLoop::isMainThread() ? "main" : "worker"); });
    });
    if (!MainLoop::shared().runUntil([&] { return task.isFinished(); }, 10.0)) {
        std::fprintf(stderr, "qor-demo: the main loop did not receive the task's result\n");
        return 1;
    }
    std::printf("qor-demo: runtime ok (task result delivered on the %s thread)\n", task.value().c_str());
    service.stop();
    std::printf("qor-demo: done\n");
    return 0;
}
