#include "qor/platform/media/AudioSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/platform/runtime/Once.h"

namespace qor::platform::media {

AudioSession& AudioSession::shared() { return processSingleton<AudioSession>(); }

float AudioSession::outputVolume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioSession::setOutputVolume(float volume) {
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    ObserverList<float>::Entries entries;
    {
        std::lock_guard lock(mutex_);
        if (volume == volume_) return;
        volume_ = volume;
        entries = observers_.live();
    }
    ObserverList<float>::notify(entries, volume);
}

KeyValueObservation AudioSession::observeOutputVolume(std::function<void(const float&)> handler,
                                                      ObservingOptions options) {
    return observeValue(mutex_, observers_, volume_, options, std::move(handler));
}

}  // namespace qor::platform::media
