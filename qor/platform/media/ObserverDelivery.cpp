#include "qor/platform/media/ObserverDelivery.h"

#include <memory>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor::platform::media {

void deliverObservation(ObserverThread thread, std::function<void()> delivery) {
    if (thread == ObserverThread::changingThread) {
        delivery();
        return;
    }
    // Never destroyed: deliveries may still be queued while the process exits.
    static const auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::makeSerial("com.qor.media.observers"));
    (*queue)->async(std::move(delivery));
}

}  // namespace qor::platform::media
