// Internal: the device's shared audio output volume.
#pragma once

#include <functional>
#include <mutex>

#include "qor/platform/runtime/KeyValueObservation.h"

namespace qor::platform::media {

// The device's shared audio session: here, only its output volume (0 silent ... 1 full), which tests and the
// demo set. Observers run on the thread that sets it.
class AudioSession {
public:
    static constexpr float defaultOutputVolume = 0.5f;

    static AudioSession& shared();

    float outputVolume() const;
    // Clamped to 0...1; NaN is ignored.
    void setOutputVolume(float volume);
    KeyValueObservation observeOutputVolume(std::function<void(const float&)> handler,
                                            ObservingOptions options = ObservingOptions::newValues);

private:
    mutable std::mutex mutex_;
    float volume_ = defaultOutputVolume;
    ObserverList<float> observers_;
};

}  // namespace qor::platform::media
