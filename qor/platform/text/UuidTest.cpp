/*
 * Checks that Uuid reads and writes its text forms strictly and that random identifiers do not
 * repeat within a thread, between threads or across a fork. The last two matter because
 * Uuid::random draws on a reserve of random bytes held by each thread, which a fork copies.
 */
#include "qor/platform/text/Uuid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

namespace qor::platform {
namespace {

TEST(UuidTest, FormsOfOneIdentifier) {
    const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid->lowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(uuid->lowerCompact(), "e621e1f8c36c495a93fc0c247a3e6e5f");
    EXPECT_EQ(Uuid::parse(uuid->uuidString()), uuid);
    EXPECT_EQ(Uuid::parseCompact(uuid->lowerCompact()), uuid);
}

TEST(UuidTest, ParseRefusesAnythingButTheCanonicalForm) {
    // The entries with "_", "g" and a leading space are all 36 characters long, so they get past
    // the length check and must be refused by the dash and digit checks.
    for (std::string_view bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
                                 "e621e1f8-c36c-495a-93fc-0c247a3e6e5ff", "e621e1f8-c36c-495a-93fc_0c247a3e6e5f",
                                 "g621e1f8-c36c-495a-93fc-0c247a3e6e5f", "{e621e1f8-c36c-495a-93fc-0c247a3e6e5}",
                                 " e621e1f8-c36c-495a-93fc-0c247a3e6e5"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    EXPECT_FALSE(Uuid::parseCompact("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_FALSE(Uuid::parseCompact("z621e1f8c36c495a93fc0c247a3e6e5f"));
}

TEST(UuidTest, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<std::string> seen;
    // A 256-byte reserve covers 16 identifiers, so 1000 of them cross many refills.
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.uuidString();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 is the high half of byte 6, the version; index 19 is the high half of byte 8,
        // whose top bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// Each thread draws from a reserve of its own: threads making identifiers at once never hand out the same one.
TEST(UuidTest, ThreadsMakingIdentifiersAtOnceNeverRepeatOneAnother) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // Sized before the threads start, so it never reallocates, and each thread appends only to its
    // own inner vector; no lock is needed.
    std::vector<std::vector<Uuid>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) made[static_cast<std::size_t>(t)].push_back(Uuid::random());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<Uuid> seen;
    for (const auto& ids : made) seen.insert(ids.begin(), ids.end());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Identifiers come from a reserve of random bytes: a forked child must not hand out the ones its parent will.
TEST(UuidTest, AForkedChildNeverRepeatsItsParentsIdentifiers) {
    (void)Uuid::random();  // the reserve now holds unused bytes
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Uuid uuid = Uuid::random();
        const ssize_t written = write(ends[1], uuid.bytes.data(), uuid.bytes.size());
        // _exit ends the child at once, so it does not carry on with the remaining tests.
        _exit(written == static_cast<ssize_t>(uuid.bytes.size()) ? 0 : 1);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies early instead
    // of blocking.
    close(ends[1]);
    // Drawn after the fork, from the position the child's copy also started at; an undiscarded
    // reserve would give both the same 16 bytes.
    const Uuid mine = Uuid::random();
    Uuid theirs;
    ASSERT_EQ(read(ends[0], theirs.bytes.data(), theirs.bytes.size()), static_cast<ssize_t>(theirs.bytes.size()));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(mine.uuidString(), theirs.uuidString());
}

}  // namespace
}  // namespace qor::platform
