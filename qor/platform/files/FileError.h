// Internal: why a file operation failed.
#pragma once

#include <expected>
#include <string>

namespace qor::platform {

// Why a file operation failed. `message` names the operation, the path and the system's reason.
struct FileError {
    enum class Code {
        notFound,
        alreadyExists,
        notADirectory,
        isADirectory,
        directoryNotEmpty,
        permissionDenied,
        noSpace,
        invalidArgument,
        ioError,
    };

    Code code = Code::ioError;
    int systemError = 0;  // errno, 0 when the failure is not the system's
    std::string message;

    bool operator==(const FileError&) const = default;
};

template <class T>
using FileResult = std::expected<T, FileError>;

}  // namespace qor::platform
