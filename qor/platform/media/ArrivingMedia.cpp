/*
 * Shares one growing file between a writer and its readers through a mutex-guarded progress record
 * and a condition variable. The writer's reports update that record and wake waiters, and the
 * first call to end the transfer fixes its state. Reads take only a snapshot of the byte count
 * under the lock, then use positioned reads on the shared descriptor, so concurrent readers don't
 * disturb each other's offset.
 */
#include "qor/platform/media/ArrivingMedia.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qor::platform::media {

std::shared_ptr<ArrivingMedia> ArrivingMedia::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_shared<ArrivingMedia>(Key{}, fd);
}

ArrivingMedia::ArrivingMedia(Key, int fd) : fd_(fd) {}

ArrivingMedia::~ArrivingMedia() { ::close(fd_); }

void ArrivingMedia::arrived(std::int64_t bytes, std::optional<std::int64_t> total) {
    std::lock_guard lock(mutex_);
    if (progress_.state != State::arriving) return;
    // A late, smaller report can't move progress back: after 400, a report of 300 leaves 400, and
    // a total of 350 is ignored.
    progress_.bytes = std::max(progress_.bytes, bytes);
    if (total && *total >= progress_.bytes) progress_.total = total;
    changed_.notify_all();
}

void ArrivingMedia::complete() {
    std::lock_guard lock(mutex_);
    if (progress_.state != State::arriving) return;
    progress_.state = State::complete;
    progress_.total = progress_.bytes;
    failureHandlers_.clear();
    changed_.notify_all();
}

void ArrivingMedia::fail() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (progress_.state != State::arriving) return;
        progress_.state = State::failed;
        handlers = std::move(failureHandlers_);
        changed_.notify_all();
    }
    // Handlers run after the lock is released, so they can call back into this object without
    // deadlocking.
    for (auto& handler : handlers) handler();
}

void ArrivingMedia::onFailure(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (progress_.state == State::complete) return;
        if (progress_.state == State::arriving) {
            failureHandlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

ArrivingMedia::Progress ArrivingMedia::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

ArrivingMedia::Progress ArrivingMedia::waitBeyond(std::int64_t offset,
                                                  std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(mutex_);
    // Waiting beyond 899 ends at 900 bytes. A timeout returns the same kind of snapshot, so
    // callers must check it.
    changed_.wait_for(lock, limit, [&] { return progress_.bytes > offset || progress_.state != State::arriving; });
    return progress_;
}

std::expected<std::size_t, int> ArrivingMedia::read(std::int64_t offset, void* into, std::size_t length) const {
    const std::int64_t arrivedBytes = progress().bytes;
    if (offset < 0 || offset >= arrivedBytes) return 0;
    // With 400 bytes arrived, asking for 600 from offset 300 gives 100.
    const auto wanted = static_cast<std::size_t>(std::min(arrivedBytes - offset, static_cast<std::int64_t>(length)));
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n =
            ::pread(fd_, static_cast<char*>(into) + got, wanted - got, offset + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        // The file ended before the reported count, so the result is short.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace qor::platform::media
