/*
 * Implements file operations on POSIX calls and reports failures as FileError values holding a
 * code, the errno and a message. Writes and copies go through a temporary file in the
 * destination's directory, which is flushed, closed and then renamed into place, so an unfinished
 * file does not appear under the final name. Moves try a plain rename first and copy only across
 * volumes. Temporary names follow a fixed pattern, so leftovers from interrupted work can be
 * recognised and removed later.
 */
#include "qor/platform/files/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <system_error>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/runtime/Clock.h"

namespace qor::platform {
namespace fs = std::filesystem;
namespace {

// Groups errno values into the codes callers branch on; for instance a read-only file system
// (EROFS) counts as permissionDenied. Unlisted values become ioError, and systemError still keeps
// the exact number.
FileError::Code codeFor(int err) {
    switch (err) {
        case ENOENT: return FileError::Code::notFound;
        case EEXIST: return FileError::Code::alreadyExists;
        case ENOTDIR: return FileError::Code::notADirectory;
        case EISDIR: return FileError::Code::isADirectory;
        case ENOTEMPTY: return FileError::Code::directoryNotEmpty;
        case EACCES:
        case EPERM:
        case EROFS: return FileError::Code::permissionDenied;
        case ENOSPC:
        case EDQUOT: return FileError::Code::noSpace;
        case EINVAL:
        case ENAMETOOLONG: return FileError::Code::invalidArgument;
        default: return FileError::Code::ioError;
    }
}

FileError systemError(int err, const std::string& what, const fs::path& path) {
    return FileError{codeFor(err), err, what + " \"" + path.string() + "\": " + std::generic_category().message(err)};
}

std::unexpected<FileError> fail(int err, const std::string& what, const fs::path& path) {
    return std::unexpected(systemError(err, what, path));
}

// For failures found by this code itself, so systemError is 0.
std::unexpected<FileError> fail(FileError::Code code, std::string message) {
    return std::unexpected(FileError{code, 0, std::move(message)});
}

Date toDate(const struct timespec& ts) {
    return Date::fromSecondsSince1970(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    // Reached only for modes taken with lstat, since stat reports what a link points to.
    if (S_ISLNK(mode)) return FileType::symbolicLink;
    return FileType::other;
}

// Owns one file descriptor and closes it on scope exit. Copying is disabled because two owners
// would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // A failed open leaves -1 here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result; a close error on a written file can mean lost data.
    int close() {
        const int rc = ::close(fd_);
        // Cleared even when close failed, so the destructor does not close a number that may
        // already belong to another file.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Returns 0 or an errno value. write may accept fewer bytes than asked: with 100 bytes to go and
// 60 taken, the next round writes the remaining 40. An interrupted call is repeated.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::string randomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    // One engine per thread needs no lock; the shared counter is mixed in so that equal engine
    // outputs in two threads still tend to give different names.
    thread_local std::mt19937_64 engine{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    const std::uint64_t value = engine() ^ counter.fetch_add(1, std::memory_order_relaxed);
    // 16 digits and the closing NUL. Zero padding keeps the width fixed, so 42 ends in "2a" after
    // fourteen zeros; isTemporaryFileName depends on this width and on lower-case digits.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Creates a new, empty temporary file beside `target` (same directory, so a rename stays on one volume).
FileResult<std::pair<fs::path, int>> createTemporaryBeside(const fs::path& target) {
    // A bare name such as "a.txt" has no parent path, so the working directory is named
    // explicitly.
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string stem = target.filename().string();
    // The longest name is then 1 + 100 + 1 + 16 + 4 = 122 bytes.
    if (stem.size() > 100) stem.resize(100);  // keep the temporary name within NAME_MAX
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate = directory / ("." + stem + "." + randomSuffix() + ".tmp");
        // O_EXCL makes the open fail if the name exists, even as a link, so another file is not
        // truncated or shared.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The caller takes over the open descriptor and must close it, and must rename or unlink
        // the file.
        if (fd >= 0) return std::pair<fs::path, int>{candidate, fd};
        // Only a name collision is worth another try; a missing directory or lack of permission
        // would fail the same way again.
        if (errno != EEXIST) return fail(errno, "cannot create a temporary file in", directory);
    }
    return fail(EEXIST, "cannot create a temporary file in", directory);
}

// Copies a regular file into a new temporary file beside `target` and flushes it.
FileResult<fs::path> copyToTemporaryBeside(const fs::path& from, const fs::path& target) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return fail(errno, "cannot open", from);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return fail(errno, "cannot read the attributes of", from);
    // Checked before the temporary file is created, so a refused source leaves nothing behind.
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot copy", from);

    auto temp = createTemporaryBeside(target);
    if (!temp) return std::unexpected(temp.error());
    // Takes ownership at once, so each return below closes the descriptor.
    Descriptor out(temp->second);
    // Removes the temporary file and reports the error. The errno value is passed as an argument,
    // so it is read before unlink can change it.
    auto abandon = [&](int err, const std::string& what, const fs::path& path) {
        ::unlink(temp->first.c_str());
        return fail(err, what, path);
    };
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (true) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno, "cannot read", from);
        }
        if (n == 0) break;
        if (const int err = writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n)); err != 0) {
            return abandon(err, "cannot write", temp->first);
        }
    }
    // Flushed before the caller renames the file, so the final name is not given to data that has
    // yet to reach the disk.
    if (::fdatasync(out.get()) != 0) return abandon(errno, "cannot flush", temp->first);
    // Closed explicitly because the destructor would discard the error.
    if (out.close() != 0) return abandon(errno, "cannot close", temp->first);
    return temp->first;
}

// rename() that refuses to overwrite. Falls back to a check on file systems without RENAME_NOREPLACE.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // These two mean the flag or the call is not supported. Other errors go back to the caller;
    // moveItem needs EXDEV to switch to copying.
    if (err != EINVAL && err != ENOSYS) return err;
    struct stat st {};
    // lstat also finds a dangling link, which counts as an existing destination.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Reads an open file to its end, `sizeHint` bytes reserved; past `maxBytes` it answers `tooLarge()`.
template <class TooLarge>
FileResult<Bytes> readToEnd(int fd, const fs::path& path, off_t sizeHint, std::size_t maxBytes, TooLarge tooLarge) {
    Bytes data;
    // Only a hint: the loop reads until end of file, so a file that grew, or one that reports size
    // 0, is still read whole.
    if (sizeHint > 0) data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(sizeHint, maxBytes)));
    std::uint8_t buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, "cannot read", path);
        }
        if (n == 0) break;
        // data.size() never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100
        // and 90 bytes held, 10 more are accepted and 11 are refused; adding instead could
        // overflow when the limit is the largest size_t.
        if (static_cast<std::size_t>(n) > maxBytes - data.size()) return tooLarge();
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

}  // namespace

std::shared_ptr<FileManager> FileManager::defaultManager() {
    static const std::shared_ptr<FileManager> instance = std::make_shared<FileManager>();
    return instance;
}

fs::path FileManager::cachesDirectory() const { return CachesDirectory::path(); }

fs::path FileManager::temporaryDirectory() const { return CachesDirectory::temporaryDirectory(); }

// Follows links, so a dangling link gives false, as does a path that cannot be examined for lack
// of permission.
bool FileManager::fileExists(const fs::path& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

FileResult<FileAttributes> FileManager::attributes(const fs::path& path, LinkOption links) const {
    struct stat st {};
    // With follow, the type, size and date are those of the link's target; otherwise they are the
    // link's own.
    const int status = links == LinkOption::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (status != 0) return fail(errno, "cannot read the attributes of", path);
    return FileAttributes{typeOf(st.st_mode), static_cast<std::int64_t>(st.st_size), toDate(st.st_mtim)};
}

FileResult<void> FileManager::createDirectory(const fs::path& path, bool withIntermediates) const {
    if (!withIntermediates) {
        // A directory that already exists is an error in this mode (alreadyExists), while the mode
        // with intermediates accepts it.
        if (::mkdir(path.c_str(), 0755) != 0) return fail(errno, "cannot create the directory", path);
        return {};
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(ec.value(), "cannot create the directory", path);
    struct stat st {};
    // Confirms that a directory really stands at the path, and accepts a link to one. Anything
    // else there is reported as alreadyExists.
    if (::stat(path.c_str(), &st) != 0) return fail(errno, "cannot create the directory", path);
    if (!S_ISDIR(st.st_mode)) return fail(EEXIST, "cannot create the directory", path);
    return {};
}

FileResult<Bytes> FileManager::readFile(const fs::path& path) const {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(errno, "cannot open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno, "cannot read the attributes of", path);
    // Opening a directory for reading succeeds, so it is refused here with a clear code before the
    // first read.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR, "cannot read", path);
    return readToEnd(fd.get(), path, st.st_size, std::numeric_limits<std::size_t>::max(), [&] {
        return fail(FileError::Code::invalidArgument, "cannot read \"" + path.string() + "\": too large");
    });
}

FileResult<Bytes> FileManager::readRegularFile(const fs::path& path, std::size_t maxBytes) const {
    const auto notRegular = [&] {
        return fail(FileError::Code::invalidArgument, "cannot read \"" + path.string() + "\": not a regular file");
    };
    // A NUL would end the name the system sees early, naming another file than the one asked for.
    if (path.native().find('\0') != std::string::npos) {
        return fail(FileError::Code::invalidArgument, "cannot read a file whose name holds a NUL");
    }
    // Looked at before it is opened (opening some devices already does something), and again once open.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return fail(errno, "cannot read the attributes of", path);
    if (!S_ISREG(named.st_mode)) return notRegular();
    // If a pipe or terminal has taken the file's place since the check, O_NONBLOCK keeps open from
    // waiting and O_NOCTTY keeps the terminal from becoming the controlling one.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return fail(errno, "cannot open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno, "cannot read the attributes of", path);
    // Device and inode together identify a file, so a different file put under this name between
    // stat and open is refused.
    if (!S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) return notRegular();
    const auto tooLarge = [&] {
        return fail(FileError::Code::invalidArgument,
                    "cannot read \"" + path.string() + "\": more than " + std::to_string(maxBytes) + " bytes");
    };
    // Refuses by the reported size before reading anything. The limit is passed on as well,
    // because the file can grow while it is read.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
    return readToEnd(fd.get(), path, st.st_size, maxBytes, tooLarge);
}

// Hands the file to consume piece by piece, so memory use stays at one buffer. Chunks may be
// shorter than chunkBytes, and an empty file causes no call. After a read error, consume has
// already seen the earlier chunks, so the caller must discard partial results.
FileResult<void> FileManager::readInChunks(const fs::path& path, std::size_t chunkBytes,
                                           const std::function<void(std::span<const std::uint8_t>)>& consume,
                                           LinkOption links) const {
    // Non-blocking, so a pipe in the file's place fails at the type check instead of waiting for a writer.
    const int flags =
        links == LinkOption::follow ? O_RDONLY | O_CLOEXEC : O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    Descriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) return fail(errno, "cannot open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno, "cannot read the attributes of", path);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR, "cannot read", path);
    if (links == LinkOption::doNotFollow && !S_ISREG(st.st_mode)) {
        return fail(FileError::Code::invalidArgument, "cannot read \"" + path.string() + "\": not a regular file");
    }
    // With a zero-length buffer read would return 0, and the file would look empty.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(chunkBytes, 1));
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, "cannot read", path);
        }
        if (n == 0) break;
        // The span points into the reused buffer and is valid only during the call.
        consume(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
    return {};
}

// Readers see the old content or the new, not a mixture, because rename swaps the name in one
// step. The target becomes a new file: the old one's permissions are not carried over, and a link
// at the path is replaced instead of followed.
FileResult<void> FileManager::writeAtomically(const fs::path& path, std::span<const std::uint8_t> data) const {
    // A path ending in a slash, such as "dir/", has no file name to put in place.
    if (!path.has_filename()) {
        return fail(FileError::Code::invalidArgument, "cannot write \"" + path.string() + "\": no file name");
    }
    auto temp = createTemporaryBeside(path);
    if (!temp) return std::unexpected(temp.error());
    Descriptor fd(temp->second);
    auto abandon = [&](int err, const std::string& what, const fs::path& where) {
        ::unlink(temp->first.c_str());
        return fail(err, what, where);
    };
    if (const int err = writeAll(fd.get(), data.data(), data.size()); err != 0) {
        return abandon(err, "cannot write", path);
    }
    // Write, flush, close, rename: the order matters, since a failure up to the rename leaves the
    // old file untouched.
    if (::fdatasync(fd.get()) != 0) return abandon(errno, "cannot flush", path);
    if (fd.close() != 0) return abandon(errno, "cannot close", path);
    if (::rename(temp->first.c_str(), path.c_str()) != 0) return abandon(errno, "cannot replace", path);
    return {};
}

bool FileManager::isTemporaryFileName(std::string_view name) {
    // "." + stem + "." + 16 hexadecimal digits + ".tmp", as createTemporaryBeside names them.
    static constexpr std::string_view kExtension = ".tmp";
    constexpr std::size_t kDigits = 16;
    // The shortest accepted name has 22 characters, and this check keeps the index arithmetic
    // below from wrapping.
    if (name.size() < 1 + 1 + kDigits + kExtension.size() || name.front() != '.' || !name.ends_with(kExtension)) {
        return false;
    }
    const std::string_view rest = name.substr(0, name.size() - kExtension.size());
    // For ".a.0123456789abcdef.tmp" rest is 19 characters long, the digits are its last 16 and the
    // dot is expected at index 2.
    const std::string_view digits = rest.substr(rest.size() - kDigits);
    if (rest[rest.size() - kDigits - 1] != '.') return false;
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Cleans up after interrupted writes and returns how many files went. A directory that cannot be
// listed gives 0, and one file's failure does not stop the rest.
std::size_t FileManager::removeLeftoverTemporaryFiles(const fs::path& directory, double minimumAgeSeconds) const {
    auto listing = contentsOfDirectory(directory);
    if (!listing) return 0;
    // The files' dates are the kernel's, so their age is judged on the system's clock, not on an installed one.
    const double now = SystemClock::shared()->now().timeIntervalSince1970();
    std::size_t removed = 0;
    for (const DirectoryEntry& entry : *listing) {
        if (!isTemporaryFileName(entry.name)) continue;
        // Examined without following links, so a link that happens to carry such a name is left
        // alone.
        const auto attributes = this->attributes(entry.path, LinkOption::doNotFollow);
        if (!attributes || attributes->type != FileType::regular) continue;
        // A young file may belong to a write still in progress. With a minimum of 60 seconds, one
        // changed 50 seconds ago stays.
        if (now - attributes->modificationDate.timeIntervalSince1970() < minimumAgeSeconds) continue;
        if (removeItem(entry.path)) ++removed;
    }
    return removed;
}

FileResult<std::vector<DirectoryEntry>> FileManager::contentsOfDirectory(const fs::path& path) const {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fail(ec.value(), "cannot list", path);
    std::vector<DirectoryEntry> entries;
    // A failed increment also turns the iterator into the end iterator, which is why ec is checked
    // again after the loop.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(ec.value(), "cannot list", path);
        DirectoryEntry entry;
        entry.path = it->path();
        entry.name = entry.path.filename().string();
        struct stat st {};
        // A dangling link still shows up, as the link itself.
        if (::stat(entry.path.c_str(), &st) == 0 || ::lstat(entry.path.c_str(), &st) == 0) {
            entry.type = typeOf(st.st_mode);
            // Sizes are filled in for regular files only; other kinds keep the entry's default.
            if (S_ISREG(st.st_mode)) entry.size = static_cast<std::int64_t>(st.st_size);
            entry.modificationDate = toDate(st.st_mtim);
        }
        entries.push_back(std::move(entry));
    }
    if (ec) return fail(ec.value(), "cannot list", path);
    // Directory order is unspecified, so sorting by name gives callers a repeatable result.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

FileResult<void> FileManager::setModificationDate(const fs::path& path, Date date) const {
    const double seconds = date.timeIntervalSince1970();
    // time_t is 64-bit; stay well inside it so the conversion below is defined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) {
        return fail(FileError::Code::invalidArgument,
                    "cannot set the modification date of \"" + path.string() + "\": date out of range");
    }
    // floor keeps the fraction non-negative, as tv_nsec requires: -0.25 becomes second -1 plus
    // 750,000,000 nanoseconds.
    const double whole = std::floor(seconds);
    long nanos = std::lround((seconds - whole) * 1e9);
    auto wholeSeconds = static_cast<std::int64_t>(whole);
    // Rounding can reach a full second: 5.9999999999 gives 1,000,000,000 nanoseconds, which
    // utimensat would reject, so it is carried to second 6 with 0 nanoseconds.
    if (nanos >= 1'000'000'000L) {
        nanos -= 1'000'000'000L;
        wholeSeconds += 1;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(wholeSeconds);
    times[1].tv_nsec = nanos;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return fail(errno, "cannot set the modification date of", path);
    }
    return {};
}

FileResult<void> FileManager::removeItem(const fs::path& path, RemoveOption option) const {
    struct stat st {};
    // lstat means a link to a directory is unlinked as a link and its target stays. It also
    // reports a missing path as notFound, which remove_all would treat as success.
    if (::lstat(path.c_str(), &st) != 0) return fail(errno, "cannot remove", path);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) return fail(errno, "cannot remove", path);
        return {};
    }
    if (option == RemoveOption::recursively) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) return fail(ec.value(), "cannot remove", path);
        return {};
    }
    // Without the recursive option, rmdir itself refuses a directory that still has content.
    if (::rmdir(path.c_str()) != 0) {
        // Some systems say EEXIST for a directory that still has content.
        const int err = errno == EEXIST ? ENOTEMPTY : errno;
        return fail(err, "cannot remove", path);
    }
    return {};
}

// Does not overwrite an existing destination. Within one volume any kind of item can be moved;
// across volumes the copy step accepts regular files only, so a directory fails with isADirectory.
FileResult<void> FileManager::moveItem(const fs::path& from, const fs::path& to) const {
    const int err = renameNoReplace(from, to);
    if (err == 0) return {};
    if (err != EXDEV) return fail(err, "cannot move \"" + from.string() + "\" to", to);
    // Another volume: copy beside the destination, put it in place, then drop the source.
    if (fileExists(to)) return fail(EEXIST, "cannot move \"" + from.string() + "\" to", to);
    auto temp = copyToTemporaryBeside(from, to);
    if (!temp) return std::unexpected(temp.error());
    // Refuses again if the destination appeared while the copy was running.
    if (const int placed = renameNoReplace(*temp, to); placed != 0) {
        ::unlink(temp->c_str());
        return fail(placed, "cannot move \"" + from.string() + "\" to", to);
    }
    // The source is removed last, so an earlier failure leaves it intact. If this step fails, both
    // files exist and the message says so.
    if (::unlink(from.c_str()) != 0) return fail(errno, "moved, but cannot remove", from);
    return {};
}

// Puts replacement at target, overwriting what is there, and the replacement's own path
// disappears. Across volumes the new content is first copied beside target, so the last step is
// again a rename on one volume.
FileResult<void> FileManager::replaceItem(const fs::path& target, const fs::path& replacement) const {
    if (::rename(replacement.c_str(), target.c_str()) == 0) return {};
    if (errno != EXDEV) return fail(errno, "cannot replace \"" + target.string() + "\" with", replacement);
    auto temp = copyToTemporaryBeside(replacement, target);
    if (!temp) return std::unexpected(temp.error());
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        // Saved because unlink below may overwrite errno.
        const int err = errno;
        ::unlink(temp->c_str());
        return fail(err, "cannot replace \"" + target.string() + "\" with", replacement);
    }
    if (::unlink(replacement.c_str()) != 0) return fail(errno, "replaced, but cannot remove", replacement);
    return {};
}

FileResult<void> FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    struct stat st {};
    // Spares a long copy when the destination is already taken; renameNoReplace still decides at
    // the end.
    if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST, "cannot copy \"" + from.string() + "\" to", to);
    // The copy is a newly created file, so it does not inherit the source's permissions or dates.
    auto temp = copyToTemporaryBeside(from, to);
    if (!temp) return std::unexpected(temp.error());
    if (const int err = renameNoReplace(*temp, to); err != 0) {
        ::unlink(temp->c_str());
        return fail(err, "cannot copy \"" + from.string() + "\" to", to);
    }
    return {};
}

FileResult<std::int64_t> FileManager::availableCapacity(const fs::path& path) const {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return fail(errno, "cannot read the free space of", path);
    // f_bavail counts blocks open to ordinary users, leaving out those reserved for the superuser.
    const unsigned long long blocks = sv.f_bavail;
    // Block counts are given in units of f_frsize; f_bsize stands in when that is 0.
    const unsigned long long blockSize = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    const auto max = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Dividing first tests for overflow without causing it, and a larger product is reported as
    // the maximum. An ordinary case is 1000 blocks of 4096 bytes, which gives 4,096,000.
    if (blockSize != 0 && blocks > max / blockSize) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

}  // namespace qor::platform
