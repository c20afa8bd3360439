/*
 * Logs impression calls and answers them from a table of failures keyed by the kind of call, both
 * guarded by one mutex. The two public calls differ only in the kind they hand to answer(), which
 * does the work. The answer depends on the kind alone; the impression's fields are stored but not
 * checked.
 */
#include "qor/platform/storekit/SKAdNetwork.h"

#include <utility>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {

SKAdNetwork& SKAdNetwork::shared() { return processSingleton<SKAdNetwork>(); }

void SKAdNetwork::startImpression(const SKAdImpression& impression, Completion completion) {
    answer(Call::startImpression, impression, std::move(completion));
}

void SKAdNetwork::endImpression(const SKAdImpression& impression, Completion completion) {
    answer(Call::endImpression, impression, std::move(completion));
}

void SKAdNetwork::answer(Call call, const SKAdImpression& impression, Completion completion) {
    std::optional<StoreKitError> error;
    {
        std::lock_guard lock(mutex_);
        records_.push_back({call, impression});
        // Copied, not taken out: the failure stays for later calls until setOutcome() or reset()
        // removes it. A completion already posted keeps its copy.
        if (const auto found = failures_.find(call); found != failures_.end()) error = found->second;
    }
    if (!completion) return;
    MainLoop::shared().post([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void SKAdNetwork::setOutcome(Call call, std::optional<StoreKitError> error) {
    std::lock_guard lock(mutex_);
    if (error) {
        failures_.insert_or_assign(call, std::move(*error));
    } else {
        failures_.erase(call);
    }
}

std::vector<SKAdNetwork::Record> SKAdNetwork::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void SKAdNetwork::reset() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    records_.clear();
}

}  // namespace qor::platform
