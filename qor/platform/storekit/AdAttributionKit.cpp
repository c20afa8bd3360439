/*
 * Keeps a log of calls and a table of scripted failures under one mutex, and answers each call
 * from that table. perform() fixes the answer when the call is made, so a setOutcome() or reset()
 * that comes before the completion runs does not change it. The support flag is only stored and
 * read back; perform() does not consult it.
 */
#include "qor/platform/storekit/AdAttributionKit.h"

#include <utility>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {

AdAttributionKit& AdAttributionKit::shared() { return processSingleton<AdAttributionKit>(); }

bool AdAttributionKit::isSupported() const {
    std::lock_guard lock(mutex_);
    return supported_;
}

void AdAttributionKit::setSupported(bool supported) {
    std::lock_guard lock(mutex_);
    supported_ = supported;
}

void AdAttributionKit::perform(Call call, std::string detail, Completion completion) {
    std::optional<StoreKitError> error;
    {
        std::lock_guard lock(mutex_);
        records_.push_back({call, std::move(detail)});
        if (const auto found = failures_.find(call); found != failures_.end()) error = found->second;
    }
    // The call is already logged, so one without a completion still shows in records(). The lock
    // is released before posting.
    if (!completion) return;
    MainLoop::shared().post([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void AdAttributionKit::setOutcome(Call call, std::optional<StoreKitError> error) {
    std::lock_guard lock(mutex_);
    if (error) {
        failures_.insert_or_assign(call, std::move(*error));
    } else {
        failures_.erase(call);
    }
}

std::vector<AdAttributionKit::Record> AdAttributionKit::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void AdAttributionKit::reset() {
    std::lock_guard lock(mutex_);
    supported_ = true;
    failures_.clear();
    records_.clear();
}

}  // namespace qor::platform
