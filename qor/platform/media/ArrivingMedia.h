// Internal: the bytes of one media file as its one transfer writes them, for readers that play them meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qor::platform::media {

// The bytes of one media file as its one transfer writes them: the writer says how far the file has come and how
// it ended, readers read what has arrived and wait for the rest. The file is held open from the start, so it reads
// the same once its writer renames it into a cache or removes it. Thread-safe.
class ArrivingMedia {
public:
    enum class State { arriving, complete, failed };
    struct Progress {
        std::int64_t bytes = 0;
        // The full size once the source said it.
        std::optional<std::int64_t> total;
        State state = State::arriving;

        bool operator==(const Progress&) const = default;
    };

    // The file being written, opened for reading (never through a link); null when it cannot be opened.
    static std::shared_ptr<ArrivingMedia> open(const std::filesystem::path& file);
    ~ArrivingMedia();
    ArrivingMedia(const ArrivingMedia&) = delete;
    ArrivingMedia& operator=(const ArrivingMedia&) = delete;

    // Writer: the file now holds `bytes` bytes (never fewer than before).
    void arrived(std::int64_t bytes, std::optional<std::int64_t> total);
    // Writer: every byte is there; the total is what arrived.
    void complete();
    // Writer: no more bytes come (a cut, a limit, a body over the cap). Readers fail from here on.
    void fail();

    // `handler` runs once when the media fails (at once when it already has), on the failing thread; never after
    // it completed.
    void onFailure(std::function<void()> handler);

    Progress progress() const;
    // Until more than `offset` bytes have arrived, the media has ended, or `limit` passes.
    Progress waitBeyond(std::int64_t offset, std::chrono::steady_clock::duration limit) const;
    // Up to `length` of the bytes that have arrived from `offset`; 0 when none have.
    std::expected<std::size_t, int> read(std::int64_t offset, void* into, std::size_t length) const;

private:
    struct Key {};

public:
    ArrivingMedia(Key, int fd);

private:
    const int fd_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Progress progress_;
    std::vector<std::function<void()>> failureHandlers_;
};

}  // namespace qor::platform::media
