// Internal: download tasks the test finishes by hand, for the video cache tests.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/files/FileManager.h"
#include "qor/video/QORVideoTransferFactory.h"

namespace qor::testkit {

// A transfer factory that makes tasks the test finishes and completes by hand, as the downloader would.
class ScriptedVideoTransferFactory final : public QORVideoTransferFactory {
public:
    // Records what the cache asked of it and does nothing by itself. The factory fills either
    // request or resumeData, which tells a test whether the download was new or continued.
    struct Task final : QORVideoTransferTask {
        std::int64_t identifier = 0;
        std::optional<platform::HttpRequest> request;
        std::optional<platform::Bytes> resumeData;
        bool resumed = false;
        bool cancelled = false;
        // What a cancel hands back.
        std::optional<platform::Bytes> resumeDataOnCancel;

        std::int64_t taskIdentifier() const override { return identifier; }
        void resume() override { resumed = true; }
        // Calls back before returning, so the caller must be ready for its callback to run inside
        // this call. Unless the test sets resumeDataOnCancel, the callback receives nothing.
        void cancelByProducingResumeData(std::function<void(std::optional<platform::Bytes>)> callback) override {
            cancelled = true;
            callback(resumeDataOnCancel);
        }
    };

    explicit ScriptedVideoTransferFactory(std::filesystem::path scratch) : scratch_(std::move(scratch)) {}

    // Null once the sink is gone; finish() and complete() then tell nobody.
    std::shared_ptr<QORVideoTransferSink> sink() const override { return sink_.lock(); }
    void setSink(std::weak_ptr<QORVideoTransferSink> sink) override { sink_ = std::move(sink); }
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::HttpRequest& request) override {
        auto task = add();
        task->request = request;
        return task;
    }
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::Bytes& resumeData) override {
        auto task = add();
        task->resumeData = resumeData;
        return task;
    }

    // Returns a copy made under the lock, so a test can walk the list while more tasks are added.
    std::vector<std::shared_ptr<Task>> tasks() const {
        std::lock_guard lock(mutex_);
        return tasks_;
    }
    std::shared_ptr<Task> last() const {
        std::lock_guard lock(mutex_);
        return tasks_.empty() ? nullptr : tasks_.back();
    }

    // The download of `task` ended with `body` (none: no file, as for a body-less answer).
    void finish(const Task& task, int status, const platform::Bytes& body, platform::HttpHeaders headers = {}) {
        // Named after the task, "download-100" for the first, so files of different tasks do not
        // collide.
        const auto file = scratch_ / ("download-" + std::to_string(task.identifier));
        (void)platform::FileManager::defaultManager()->writeAtomically(file, body);
        platform::HttpResponse response;
        response.statusCode = status;
        response.headers = std::move(headers);
        // The file is removed right after this call, so the sink must move or copy it before
        // returning. Completion is not told here; the test calls complete() for that.
        if (auto s = sink()) s->transferDidFinishDownloading(task.identifier, file, response);
        (void)platform::FileManager::defaultManager()->removeItem(file);
    }
    void complete(const Task& task, std::optional<platform::URLError> error = std::nullopt) {
        if (auto s = sink()) s->transferDidComplete(task.identifier, error);
    }

private:
    std::shared_ptr<Task> add() {
        std::lock_guard lock(mutex_);
        auto task = std::make_shared<Task>();
        // The size is read before the push, so identifiers run 100, 101, 102; tasks are not
        // removed, which keeps them unique.
        task->identifier = static_cast<std::int64_t>(tasks_.size()) + 100;
        tasks_.push_back(task);
        return task;
    }

    std::filesystem::path scratch_;
    std::weak_ptr<QORVideoTransferSink> sink_;
    // Guards tasks_; mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Task>> tasks_;
};

}  // namespace qor::testkit
