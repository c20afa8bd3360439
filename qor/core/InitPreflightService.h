// Internal: the init preflight's interface.
#pragma once

#include "qor/core/InitPreflightRequest.h"
#include "qor/core/InitPreflightResponse.h"
#include "qor/diagnostics/Result.h"

namespace qor {

// The init preflight: one GET that announces the app and device and receives a business code, a message and
// the packages to scan. Start-up builds one; nothing in the SDK sends it unless a host calls it.
class InitPreflightService {
public:
    virtual ~InitPreflightService() = default;

    // Blocks until the answer is in; call it from a task.
    virtual Result<InitPreflightResponse> initialize(const InitPreflightRequest& request) = 0;
};

}  // namespace qor
