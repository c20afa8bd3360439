/*
 * Exercises FileManager against the real file system, so its promises are checked on actual links,
 * pipes, permissions and kernel files. Each test gets its own scratch directory from the fixture,
 * builds a starting state there, calls the manager, then checks both the returned result and what
 * is left on disk. Starting files are mostly written with plain streams and system calls, which
 * keeps the setup apart from the operation being judged. Failures are expected as values, so tests
 * assert that a result succeeded or failed before they look at its content or error code.
 */
#include "qor/platform/files/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"

namespace qor::platform {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so root_ is not shared between tests and
// they may reuse names such as "file" or "link".
class FileManagerTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, hence the modifiable string, and creates the directory
    // under a unique name. root_ is set only after that succeeds; a failed assertion here makes
    // googletest skip the test body.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // Gives the owner access to root_ again before deleting, in case a test took it away. Errors
    // go into `ec` and are ignored, so a failed cleanup neither throws nor fails the test.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    void writePlain(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // Keeps the order contentsOfDirectory gives. A failed listing yields an empty vector, the same
    // as an empty directory, so callers compare with a non-empty expected list.
    std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        auto entries = files_->contentsOfDirectory(dir);
        if (!entries) return out;
        for (const auto& e : *entries) out.push_back(e.name);
        return out;
    }

    std::shared_ptr<FileManager> files_ = FileManager::defaultManager();
    fs::path root_;
};

// The 20-byte text is read with pieces smaller than, equal to and larger than itself. A limit of 7
// does not divide 20, so the last piece must be a short one (7 + 7 + 6 when pieces are full). Only
// the upper bound and the joined content are checked; how the bytes are split is left open.
TEST_F(FileManagerTest, ChunkedReadsHandOverTheWholeFileInBoundedPieces) {
    const fs::path target = root_ / "video";
    const std::string text = "0123456789abcdefghij";
    writePlain(target, text);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{20}, std::size_t{64}}) {
        std::string joined;
        std::size_t largest = 0;
        ASSERT_TRUE(files_->readInChunks(target, chunk, [&](std::span<const std::uint8_t> piece) {
            joined.append(piece.begin(), piece.end());
            largest = std::max(largest, piece.size());
        }));
        EXPECT_EQ(joined, text);
        EXPECT_LE(largest, chunk);
    }
    EXPECT_FALSE(files_->readInChunks(root_ / "missing", 4, [](std::span<const std::uint8_t>) {}));
    EXPECT_FALSE(files_->readInChunks(root_, 4, [](std::span<const std::uint8_t>) {}));
}

TEST_F(FileManagerTest, WithoutFollowingLinksALinkIsItselfAndOnlyARegularFileIsRead) {
    writePlain(root_ / "outside", "secret");
    ASSERT_EQ(::symlink((root_ / "outside").c_str(), (root_ / "link").c_str()), 0);
    // Nobody opens this pipe for writing. An ordinary blocking open for reading would wait for a
    // writer, so a mistake here shows as a hanging test rather than a failed check.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    const auto nothing = [](std::span<const std::uint8_t>) {};

    EXPECT_EQ(files_->attributes(root_ / "link")->type, FileType::regular);
    // Six is the length of "secret", which shows that the size comes from the target and not from
    // the link, whose own size would be that of the path it stores.
    EXPECT_EQ(files_->attributes(root_ / "link")->size, 6);
    EXPECT_EQ(files_->attributes(root_ / "link", LinkOption::doNotFollow)->type, FileType::symbolicLink);
    EXPECT_EQ(files_->attributes(root_ / "outside", LinkOption::doNotFollow)->type, FileType::regular);

    EXPECT_TRUE(files_->readInChunks(root_ / "link", 4, nothing));
    EXPECT_FALSE(files_->readInChunks(root_ / "link", 4, nothing, LinkOption::doNotFollow));
    // Returns at once instead of waiting for a writer.
    EXPECT_FALSE(files_->readInChunks(root_ / "pipe", 4, nothing, LinkOption::doNotFollow));
    std::string read;
    // Six bytes in pieces of at most four take at least two calls, so this also covers continuing
    // after the first piece with doNotFollow.
    ASSERT_TRUE(files_->readInChunks(
        root_ / "outside", 4, [&](std::span<const std::uint8_t> piece) { read.append(piece.begin(), piece.end()); },
        LinkOption::doNotFollow));
    EXPECT_EQ(read, "secret");
}

TEST_F(FileManagerTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path target = root_ / "entry.json";
    ASSERT_TRUE(files_->writeAtomically(target, toBytes("first")));
    ASSERT_TRUE(files_->writeAtomically(target, toBytes("second, longer")));
    auto read = files_->readFile(target);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(toString(*read), "second, longer");
    // The listing includes hidden items, so a dot-named temporary file left beside the target
    // would show up here.
    EXPECT_EQ(names(root_), std::vector<std::string>{"entry.json"});

    // Empty data is a valid write: it replaces the longer content with a file of size 0 instead of
    // being refused or ignored.
    ASSERT_TRUE(files_->writeAtomically(target, Bytes{}));
    EXPECT_EQ(files_->attributes(target)->size, 0);
}

TEST_F(FileManagerTest, FailedAtomicWritesLeaveNothingBehind) {
    auto missingDir = files_->writeAtomically(root_ / "missing" / "x", toBytes("x"));
    ASSERT_FALSE(missingDir);
    EXPECT_EQ(missingDir.error().code, FileError::Code::notFound);
    // The message must name the missing directory. The full target path begins with that same
    // text, so a message naming either one passes.
    EXPECT_NE(missingDir.error().message.find((root_ / "missing").string()), std::string::npos)
        << missingDir.error().message;

    // The target is a directory: the rename fails after the data was written to the temporary file.
    ASSERT_TRUE(files_->createDirectory(root_ / "dir"));
    auto onDirectory = files_->writeAtomically(root_ / "dir", toBytes("x"));
    ASSERT_FALSE(onDirectory);
    EXPECT_EQ(onDirectory.error().code, FileError::Code::isADirectory);
    EXPECT_EQ(names(root_), std::vector<std::string>{"dir"});

    // Appending an empty name leaves a path that ends in a separator and has no file name, so
    // there is nothing to write to or to derive a temporary name from.
    auto noName = files_->writeAtomically(root_ / "", toBytes("x"));
    ASSERT_FALSE(noName);
    EXPECT_EQ(noName.error().code, FileError::Code::invalidArgument);
}

// Each row that must stay differs from a sweepable file in one main respect: its spelling, its age
// or its kind. With a minimum age of 60, only the first two rows qualify, at 120 and 61 seconds.
// Time passing during the test only makes files older, so the 61-second row cannot drop below the
// limit, while the 5-second row has 55 seconds to spare.
TEST_F(FileManagerTest, OnlyOldLeftoversOfAtomicWritesAreSwept) {
    const double now = SystemClock::shared()->now().timeIntervalSince1970();
    // `ageSeconds` is applied to regular files only; for a link row the date that could mislead
    // the sweep is the one of its target.
    struct Case {
        const char* name;
        double ageSeconds;
        bool link;
        bool swept;
    };
    const Case cases[] = {
        {".entry.json.0123456789abcdef.tmp", 120, false, true},
        {".a.ffffffffffffffff.tmp", 61, false, true},
        {".entry.json.0123456789abcdef.tmp.keep", 120, false, false},  // not ours
        {".entry.json.0123456789ABCDEF.tmp", 120, false, false},       // upper case: not our spelling
        {".entry.json.0123456789abcde.tmp", 120, false, false},        // fifteen digits
        {"entry.json.0123456789abcdef.tmp", 120, false, false},        // no leading dot
        {".entry.json0123456789abcdef.tmp", 120, false, false},        // no dot before the digits
        {".young.json.0123456789abcdef.tmp", 5, false, false},         // a live writer's
        {".linked.json.0123456789abcdef.tmp", 120, true, false},       // a link is never ours
        {"entry.json", 120, false, false},
    };
    // The link's target is a regular file 600 seconds old. A sweep that followed links would take
    // the well-named link for an old leftover, so this row fails if links are followed.
    writePlain(root_ / "target", "kept");
    ASSERT_TRUE(files_->setModificationDate(root_ / "target", Date::fromSecondsSince1970(now - 600)));
    for (const Case& c : cases) {
        const fs::path path = root_ / c.name;
        if (c.link) {
            fs::create_symlink(root_ / "target", path);
        } else {
            writePlain(path, "x");
            ASSERT_TRUE(files_->setModificationDate(path, Date::fromSecondsSince1970(now - c.ageSeconds)));
        }
    }
    EXPECT_EQ(files_->removeLeftoverTemporaryFiles(root_, 60), 2u);
    // symlink_status looks at the name itself. Following links would instead report on the target,
    // and could not tell whether the link was still there.
    for (const Case& c : cases) {
        EXPECT_EQ(fs::symlink_status(root_ / c.name).type() == fs::file_type::not_found, c.swept) << c.name;
    }
    EXPECT_TRUE(fs::exists(root_ / "target"));
    // A folder that cannot be listed counts as nothing removed, since this method returns a plain
    // count with no error.
    EXPECT_EQ(files_->removeLeftoverTemporaryFiles(root_ / "missing", 60), 0u);
}

// The two contents differ in both length (64 and 96 KiB) and letter, so a cut-off file or a blend
// of the two equals neither. The file exists before the writer starts, and each write replaces it
// by rename, so a reader must not find it missing at any moment either.
TEST_F(FileManagerTest, ReadersSeeTheOldOrTheNewContentNeverAMix) {
    const fs::path target = root_ / "shared";
    const Bytes a(64 * 1024, 'a');
    const Bytes b(96 * 1024, 'b');
    ASSERT_TRUE(files_->writeAtomically(target, a));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds write `b` and odd rounds `a`. As the file starts as `a`, each round really
        // changes the content.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(files_->writeAtomically(target, i % 2 ? a : b));
        done = true;
    });
    int reads = 0;
    // The second condition guarantees at least one read even if the writer finishes its 200 rounds
    // before the loop begins.
    while (!done || reads == 0) {
        auto read = files_->readFile(target);
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_TRUE(*read == a || *read == b) << "read " << read->size() << " bytes of mixed content";
        ++reads;
    }
    // The writer must have ended before the listing, or a temporary file still in use could appear
    // in it.
    writer.join();
    EXPECT_EQ(names(root_), std::vector<std::string>{"shared"});
}

TEST_F(FileManagerTest, ReadReportsMissingFilesAndDirectories) {
    auto missing = files_->readFile(root_ / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
    EXPECT_NE(missing.error().message.find("nope"), std::string::npos);

    auto directory = files_->readFile(root_);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().code, FileError::Code::isADirectory);
}

TEST_F(FileManagerTest, ABoundedReadTakesOnlyARegularFileWithinTheCap) {
    writePlain(root_ / "small", "12345678");
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    // An absent `error` means the read must succeed.
    struct Case {
        fs::path path;
        std::size_t cap;
        std::optional<FileError::Code> error;
    };
    // The first two rows fix the edge of the cap: eight bytes pass with a cap of 8 and fail with
    // 7. The directory, pipe and device get a generous cap, so it is their kind that is refused.
    // The last name has an embedded null, and the explicit length of 10 (5 + 1 + 4) is needed
    // because a string built from the bare literal would stop at it.
    const std::vector<Case> cases = {
        {root_ / "small", 8, std::nullopt},
        {root_ / "small", 7, FileError::Code::invalidArgument},
        {root_, 1 << 20, FileError::Code::invalidArgument},
        // A pipe without a writer: refused at once, not waited on.
        {root_ / "pipe", 1 << 20, FileError::Code::invalidArgument},
        {"/dev/zero", 1 << 20, FileError::Code::invalidArgument},
        // A kernel file's size is 0 whatever it yields: the cap holds on what is read.
        {"/proc/self/maps", 16, FileError::Code::invalidArgument},
        {root_ / "nope", 8, FileError::Code::notFound},
        // "small" is what the system would see of this name.
        {root_ / std::string("small\0.txt", 10), 8, FileError::Code::invalidArgument},
    };
    for (const Case& c : cases) {
        const auto read = files_->readRegularFile(c.path, c.cap);
        if (!c.error) {
            ASSERT_TRUE(read) << c.path << ": " << read.error().message;
            EXPECT_EQ(toString(*read), "12345678");
            continue;
        }
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().code, *c.error) << c.path << ": " << read.error().message;
    }
}

TEST_F(FileManagerTest, ListsEveryItemWithSizeAndDate) {
    writePlain(root_ / "b.bin", "12345");
    writePlain(root_ / ".hidden", "");
    ASSERT_TRUE(files_->createDirectory(root_ / "sub"));
    // The target does not exist, so the entry's type can only come from the link itself; following
    // it would find nothing.
    ASSERT_EQ(::symlink((root_ / "gone").c_str(), (root_ / "dangling").c_str()), 0);
    ASSERT_TRUE(files_->setModificationDate(root_ / "b.bin", Date::fromSecondsSince1970(1'600'000'000.25)));

    auto entries = files_->contentsOfDirectory(root_);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 4u);
    // The dot sorts before letters, so the hidden file comes first. The fixed positions below rely
    // on this order.
    EXPECT_EQ((*entries)[0].name, ".hidden");
    // An empty regular file has a size of 0 that is present, unlike the directory below, whose
    // size is absent.
    EXPECT_EQ((*entries)[0].size, 0);
    EXPECT_EQ((*entries)[1].name, "b.bin");
    EXPECT_EQ((*entries)[1].type, FileType::regular);
    EXPECT_EQ((*entries)[1].size, 5);
    EXPECT_EQ((*entries)[1].path, root_ / "b.bin");
    ASSERT_TRUE((*entries)[1].modificationDate);
    // At this magnitude neighbouring doubles are about 2.4e-7 apart, so the tolerance allows a few
    // rounding steps yet still proves that the fraction of a second was kept.
    EXPECT_NEAR((*entries)[1].modificationDate->timeIntervalSince1970(), 1'600'000'000.25, 1e-6);
    EXPECT_EQ((*entries)[2].name, "dangling");
    EXPECT_EQ((*entries)[2].type, FileType::symbolicLink);
    EXPECT_EQ((*entries)[3].name, "sub");
    EXPECT_EQ((*entries)[3].type, FileType::directory);
    EXPECT_EQ((*entries)[3].size, std::nullopt) << "directories have no size of their own";

    auto missing = files_->contentsOfDirectory(root_ / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
    // Listing a regular file is an error, not an empty result, so callers can tell it from an
    // empty directory.
    auto file = files_->contentsOfDirectory(root_ / "b.bin");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, FileError::Code::notADirectory);
}

TEST_F(FileManagerTest, SetsTheModificationDateAndRefusesDatesThatAreNoTime) {
    writePlain(root_ / "f", "x");
    const Date when = Date::fromSecondsSince1970(1'700'000'123.5);
    ASSERT_TRUE(files_->setModificationDate(root_ / "f", when));
    EXPECT_NEAR(files_->attributes(root_ / "f")->modificationDate.timeIntervalSince1970(), 1'700'000'123.5, 1e-6);
    // A time before 1970 with a fraction tests the rounding direction. As whole seconds plus a
    // non-negative fraction, -1.5 is -2 and 0.5; cutting toward zero would give -1 and a negative
    // fraction.
    ASSERT_TRUE(files_->setModificationDate(root_ / "f", Date::fromSecondsSince1970(-1.5)));
    EXPECT_NEAR(files_->attributes(root_ / "f")->modificationDate.timeIntervalSince1970(), -1.5, 1e-6);

    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 is finite, yet far beyond what 64-bit seconds can hold (about 9.2e18), so a check for
    // NaN and infinity alone would not be enough.
    for (double bad : {std::nan(""), inf, -inf, 1e300}) {
        auto result = files_->setModificationDate(root_ / "f", Date::fromSecondsSince1970(bad));
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().code, FileError::Code::invalidArgument);
    }
    auto missing = files_->setModificationDate(root_ / "nope", when);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
}

TEST_F(FileManagerTest, RemoveIsNotRecursiveUnlessAsked) {
    ASSERT_TRUE(files_->createDirectory(root_ / "dir" / "inner"));
    writePlain(root_ / "dir" / "inner" / "keep", "data");

    auto refused = files_->removeItem(root_ / "dir");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileError::Code::directoryNotEmpty);
    // The refusal must come before anything inside is deleted.
    EXPECT_TRUE(files_->fileExists(root_ / "dir" / "inner" / "keep"));

    // A link to a directory is removed as a link: what it points to stays.
    ASSERT_EQ(::symlink((root_ / "dir").c_str(), (root_ / "link").c_str()), 0);
    ASSERT_TRUE(files_->removeItem(root_ / "link", RemoveOption::recursively));
    EXPECT_TRUE(files_->fileExists(root_ / "dir" / "inner" / "keep"));

    ASSERT_TRUE(files_->removeItem(root_ / "dir", RemoveOption::recursively));
    EXPECT_FALSE(files_->fileExists(root_ / "dir"));

    ASSERT_TRUE(files_->createDirectory(root_ / "empty"));
    EXPECT_TRUE(files_->removeItem(root_ / "empty"));
    writePlain(root_ / "file", "x");
    EXPECT_TRUE(files_->removeItem(root_ / "file"));

    // Removing the same file twice reports notFound; an absent item is not treated as already
    // removed.
    auto missing = files_->removeItem(root_ / "file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
}

TEST_F(FileManagerTest, CreatesDirectories) {
    EXPECT_TRUE(files_->createDirectory(root_ / "a" / "b" / "c"));
    EXPECT_TRUE(files_->createDirectory(root_ / "a" / "b" / "c")) << "an existing directory is fine";

    // Without intermediates the two preconditions fail differently: an existing directory gives
    // alreadyExists, a missing parent gives notFound.
    auto exists = files_->createDirectory(root_ / "a", false);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().code, FileError::Code::alreadyExists);
    auto noParent = files_->createDirectory(root_ / "x" / "y", false);
    ASSERT_FALSE(noParent);
    EXPECT_EQ(noParent.error().code, FileError::Code::notFound);

    writePlain(root_ / "file", "x");
    // Only an existing directory counts as success. A regular file in its place, or in the middle
    // of the path, still fails even with intermediates allowed.
    EXPECT_FALSE(files_->createDirectory(root_ / "file"));
    EXPECT_FALSE(files_->createDirectory(root_ / "file" / "sub"));
}

// The steps build on each other: the refused move must leave "src" intact for the copy, and the
// copy must leave it for the replacement.
TEST_F(FileManagerTest, MoveReplaceAndCopy) {
    writePlain(root_ / "src", "source");
    writePlain(root_ / "dst", "existing");

    auto blocked = files_->moveItem(root_ / "src", root_ / "dst");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, FileError::Code::alreadyExists);
    EXPECT_EQ(toString(*files_->readFile(root_ / "dst")), "existing");
    EXPECT_TRUE(files_->fileExists(root_ / "src"));

    ASSERT_TRUE(files_->copyItem(root_ / "src", root_ / "copy"));
    EXPECT_EQ(toString(*files_->readFile(root_ / "copy")), "source");
    auto copyOver = files_->copyItem(root_ / "src", root_ / "dst");
    ASSERT_FALSE(copyOver);
    EXPECT_EQ(copyOver.error().code, FileError::Code::alreadyExists);

    // The target comes first here, the reverse of the from-to order of moveItem and copyItem. The
    // replacement is moved, not copied, so "src" is gone afterwards.
    ASSERT_TRUE(files_->replaceItem(root_ / "dst", root_ / "src"));
    EXPECT_EQ(toString(*files_->readFile(root_ / "dst")), "source");
    EXPECT_FALSE(files_->fileExists(root_ / "src"));

    ASSERT_TRUE(files_->moveItem(root_ / "copy", root_ / "moved"));
    EXPECT_FALSE(files_->fileExists(root_ / "copy"));
    EXPECT_EQ(toString(*files_->readFile(root_ / "moved")), "source");

    // "src" became "dst" and "copy" became "moved", so exactly these two names remain.
    std::vector<std::string> expected{"dst", "moved"};
    EXPECT_EQ(names(root_), expected) << "no temporary copies left behind";
}

TEST_F(FileManagerTest, ReportsPermissionProblemsAsSuch) {
    fs::path locked = root_ / "locked";
    ASSERT_TRUE(files_->createDirectory(locked));
    // Replaces the mode with read and search only, so creating a file inside is what gets refused.
    // Cleanup still works, as removing this empty directory needs write access to root_ and not to
    // it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores mode bits, but sysfs refuses new files to everyone.
    if (::geteuid() == 0) locked = "/sys";
    auto result = files_->writeAtomically(locked / "x", toBytes("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::permissionDenied);
}

TEST_F(FileManagerTest, AvailableCapacityIsPositive) {
    auto capacity = files_->availableCapacity(root_);
    ASSERT_TRUE(capacity);
    EXPECT_GT(*capacity, 0);
    // The path itself must exist; the manager does not fall back to the volume of its parent.
    EXPECT_FALSE(files_->availableCapacity(root_ / "nope"));
}

}  // namespace
}  // namespace qor::platform
