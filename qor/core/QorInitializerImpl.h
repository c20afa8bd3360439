// Internal: starts the shared SDK object the Android way.
#pragma once

#include <cstdint>
#include <memory>

#include "qor/core/SDKInitializer.h"

namespace qor {

// Starts the shared SDK object the Android way, telling the outcome through the callback's codes. Holds no
// state; every instance acts on QORSdk::shared().
class QorInitializerImpl final : public SDKInitializer {
public:
    // The initialization status values.
    static constexpr std::int64_t LOADING = 0;
    static constexpr std::int64_t INITIALED = 1;
    static constexpr std::int64_t FAIL = 2;

    // The context is not used. Without a callback the SDK starts the same way and nothing is told.
    void initSDK(IgnoredContext context, const QORConfiguration& adConfig,
                 const std::shared_ptr<QorInitializerRequestCallback>& callback);
    void initialize(IgnoredContext context, const QORConfiguration& adConfig,
                    const std::shared_ptr<QorInitializerRequestCallback>& callback) override;
    QORSdk& getAdManager() override;
    // The helper is not read.
    void onLocationChanged(const std::shared_ptr<LocationHelper>& helper) override;

    static void shutdown();
};

}  // namespace qor
