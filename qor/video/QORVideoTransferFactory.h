// Internal: the video cache's download tasks and their events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpRequest.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/http/URLError.h"

namespace qor {

// One download attempt.
class QORVideoTransferTask {
public:
    virtual ~QORVideoTransferTask() = default;
    virtual std::int64_t taskIdentifier() const = 0;
    virtual void resume() = 0;
    // The callback receives the data that continues the download later, or nothing.
    virtual void cancelByProducingResumeData(std::function<void(std::optional<platform::Bytes>)> callback) = 0;
};

// Receives the events of the tasks (the video cache).
class QORVideoTransferSink {
public:
    virtual ~QORVideoTransferSink() = default;
    // The file at `location` exists only until this call returns. `response` is absent when the answer was
    // not HTTP.
    virtual void transferDidFinishDownloading(std::int64_t taskIdentifier, const std::filesystem::path& location,
                                              const std::optional<platform::HttpResponse>& response) = 0;
    virtual void transferDidComplete(std::int64_t taskIdentifier, const std::optional<platform::URLError>& error) = 0;
    // A 2xx body has `bytesWritten` bytes in `partialFile` so far, which may be read while it grows; a body that
    // came whole before this was told is at `completeFile` instead, where it stays until the task's next event.
    // Before the task's other events.
    virtual void transferDidWriteData(std::int64_t taskIdentifier, const std::filesystem::path& partialFile,
                                      const std::filesystem::path& completeFile, std::int64_t bytesWritten,
                                      std::optional<std::int64_t> bytesExpected) {
        (void)taskIdentifier, (void)partialFile, (void)completeFile, (void)bytesWritten, (void)bytesExpected;
    }
};

// Makes download tasks for the video cache; the sink is held weakly.
class QORVideoTransferFactory {
public:
    virtual ~QORVideoTransferFactory() = default;
    virtual std::shared_ptr<QORVideoTransferSink> sink() const = 0;
    virtual void setSink(std::weak_ptr<QORVideoTransferSink> sink) = 0;
    // Tasks are made stopped; the cache starts them with resume().
    virtual std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::HttpRequest& request) = 0;
    virtual std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::Bytes& resumeData) = 0;
};

}  // namespace qor
