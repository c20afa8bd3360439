// Public: what an Android-style start-up tells its host.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// What an Android-style start-up tells its host: success or fail, then done. Implemented by the host.
class QorInitializerRequestCallback {
public:
    virtual ~QorInitializerRequestCallback() = default;
    // The message is the SDK's product identifier.
    virtual void success(const std::string& message) = 0;
    // 4001 missing app info, 4002 configuration missing, 4003 main-thread violation, 5002 anything else; the
    // message is the error's debug text.
    virtual void fail(std::int64_t code, const std::string& message) = 0;
    // After success or fail.
    virtual void done() {}
};

}  // namespace qor
