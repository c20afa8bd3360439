// Internal: hears how an ad spot's parallel processing ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qor {

class SdkSupplier;

// Hears how an ad spot's parallel processing ended: success, the winning supplier, a count and a message.
class ParallelProcessingCallback {
public:
    virtual ~ParallelProcessingCallback() = default;
    virtual void onProcessingCompleted(bool success, const std::shared_ptr<SdkSupplier>& winner, std::int64_t count,
                                       const std::string& message) = 0;
};

}  // namespace qor
