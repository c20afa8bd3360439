// Internal: why bytes did not become a picture.
#pragma once

#include <expected>
#include <string>

namespace qor::platform::image {

// Why bytes did not become a picture, or a picture could not be processed. `message` says what was wrong in
// words fit for a log line.
struct ImageError {
    enum class Code {
        unsupportedFormat,  // no decoder accepts the bytes (not JPEG, PNG, WebP or GIF)
        malformed,          // the container or its compressed data is broken
        truncated,          // the bytes end before the picture does
        tooLarge,           // the declared pixel size exceeds the decoding cap, or memory ran out
        invalidArgument,    // a size, radius or bitmap handed in cannot be used
    };

    Code code = Code::malformed;
    std::string message;

    bool operator==(const ImageError&) const = default;
};

template <class T>
using ImageResult = std::expected<T, ImageError>;

inline std::unexpected<ImageError> imageError(ImageError::Code code, std::string message) {
    return std::unexpected(ImageError{code, std::move(message)});
}

}  // namespace qor::platform::image
