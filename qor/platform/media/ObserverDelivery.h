// Internal: runs a media observer's delivery where its script says.
#pragma once

#include <functional>

#include "qor/platform/media/MediaScript.h"

namespace qor::platform::media {

// Runs a delivery to key-value observers where the script says: at once, or in order on the media observers'
// background queue.
void deliverObservation(ObserverThread thread, std::function<void()> delivery);

}  // namespace qor::platform::media
