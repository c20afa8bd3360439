// Internal: why media could not be played or read.
#pragma once

#include <string>

namespace qor::platform::media {

// Why media could not be played or read, as the platform describes it to people.
struct MediaError {
    std::string localizedDescription;

    bool operator==(const MediaError&) const = default;
};

}  // namespace qor::platform::media
