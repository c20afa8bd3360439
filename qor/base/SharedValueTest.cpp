/*
 * Exercises the copy-on-write holders through a small record. Sharing is checked by comparing
 * addresses and content by comparing values, because a needless copy would still compare equal.
 * The tests cover when mutate() copies and when it writes in place, that other holders never see a
 * write, also with reader threads running, and how an empty SharedOptional behaves.
 */
#include "qor/base/SharedValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qor {
namespace {

// Compares member by member, so two separately built records can be equal while their addresses
// differ.
struct Record {
    std::string text;
    std::vector<int> numbers;

    bool operator==(const Record&) const = default;
};

TEST(SharedValueTest, CopiesShareOneInstanceAndCompareByValue) {
    const SharedValue<Record> original(Record{"a", {1, 2}});
    const SharedValue<Record> copy = original;
    EXPECT_TRUE(copy.sharesWith(original));
    // The same address, not just an equal record: the copy made no new Record.
    EXPECT_EQ(&*copy, &original.get());
    EXPECT_EQ(copy->numbers, (std::vector<int>{1, 2}));

    const SharedValue<Record> equalButSeparate(Record{"a", {1, 2}});
    EXPECT_FALSE(equalButSeparate.sharesWith(original));
    EXPECT_EQ(equalButSeparate, original);
    EXPECT_EQ(original, (Record{"a", {1, 2}}));
    // The value on the left works through C++20's reversed operator==; the class declares only the
    // other order.
    EXPECT_EQ((Record{"a", {1, 2}}), original);
    EXPECT_NE(original, (Record{"a", {1}}));
    EXPECT_NE(original, SharedValue<Record>(Record{"b", {1, 2}}));
    const Record& asReference = original;
    EXPECT_EQ(&asReference, &*original);

    SharedValue<Record> source(Record{"m", {}});
    // SharedValue declares only copy operations, so std::move ends up in the copy constructor and
    // source keeps its reference.
    const SharedValue<Record> taken = std::move(source);
    EXPECT_EQ(taken->text, "m");
    EXPECT_EQ(source->text, "m") << "a moved-from handle still holds a value";

    const SharedValue<Record> empty;
    EXPECT_EQ(empty, Record{});
    EXPECT_TRUE(empty.sharesWith(SharedValue<Record>())) << "default handles need no instance of their own";
}

// Each case builds a handle in a certain state of ownership, then writes through it. The copies
// column says whether the write must move the handle to a new instance.
TEST(SharedValueTest, MutateCopiesOnlyWhenSomeoneElseHoldsTheInstance) {
    // Declared before the cases because borrowed handles only point at it and must not outlive it.
    // It is const, so a write in place would be undefined behaviour.
    const Record lent{"a", {7}};
    struct Case {
        const char* name;
        // A maker can park a second handle in others, which keeps the instance shared after the
        // maker has returned.
        std::function<SharedValue<Record>(std::vector<SharedValue<Record>>& others)> make;
        bool copies;
    };
    const std::vector<Case> cases = {
        {"sole holder",
         [](auto&) {
             return SharedValue<Record>(Record{"a", {}});
         },
         false},
        {"shared with a copy",
         [](auto& others) {
             SharedValue<Record> value(Record{"a", {}});
             others.push_back(value);
             return value;
         },
         true},
        {"copy released again",
         [](auto&) {
             SharedValue<Record> value(Record{"a", {}});
             { const SharedValue<Record> transient = value; }
             // The transient copy ended with its block, so the count is back to one and the write
             // needs no copy.
             return value;
         },
         false},
        {"default built", [](auto&) { return SharedValue<Record>(); }, true},
        {"borrowed", [&lent](auto&) { return SharedValue<Record>::borrowing(lent); }, true},
        {"copy of a borrowed one",
         [&lent](auto& others) {
             SharedValue<Record> value = SharedValue<Record>::borrowing(lent);
             others.push_back(value);
             return value;
         },
         true},
    };
    // A default-built handle copies because the static default instance holds a reference too. A
    // borrowed one copies because its pointer owns nothing: its use count is 0, not 1.
    for (const Case& c : cases) {
        std::vector<SharedValue<Record>> others;
        SharedValue<Record> value = c.make(others);
        const Record before = *value;
        // Taken before the write. Where a copy is due, the old instance stays alive elsewhere, so
        // the new one cannot land on the same address.
        const Record* address = &*value;
        value.mutate().text = "changed";
        EXPECT_EQ(value->text, "changed") << c.name;
        EXPECT_EQ(&*value != address, c.copies) << c.name;
        for (const auto& other : others) EXPECT_EQ(*other, before) << c.name << ": another holder saw the write";
    }
    // A fresh default handle reads the shared default instance, so it would show the text written
    // in the loop.
    EXPECT_EQ(SharedValue<Record>()->text, "") << "the shared default was written";
    EXPECT_EQ(lent, (Record{"a", {7}})) << "a borrowed value was written";
    const SharedValue<Record> borrowed = SharedValue<Record>::borrowing(lent);
    EXPECT_EQ(&*borrowed, &lent) << "a borrowed value is read in place";
    EXPECT_TRUE(SharedValue<Record>(borrowed).sharesWith(borrowed));
}

TEST(SharedValueTest, ConcurrentReadersOfCopiesSeeOneUnchangedValue) {
    SharedValue<Record> value(Record{"x", std::vector<int>(64, 7)});
    std::vector<std::thread> readers;
    std::vector<int> sums(4, 0);
    for (int& sum : sums) {
        // The handle is copied into the closure on this thread, before the write below, so each
        // reader is sure to hold the old value. Each thread adds to its own element of sums, which
        // is not resized meanwhile.
        readers.emplace_back([copy = value, &sum] {
            for (int round = 0; round < 100; ++round) {
                // Copying in each round makes the threads change the reference count at the same
                // time.
                const SharedValue<Record> again = copy;
                for (int n : again->numbers) sum += n;
            }
        });
    }
    // Written while the readers hold copies: the write lands in a private copy.
    value.mutate().numbers.assign(64, 1);
    // Joining comes first: only then may this thread read the sums.
    for (auto& reader : readers) reader.join();
    for (int sum : sums) EXPECT_EQ(sum, 100 * 64 * 7);
    EXPECT_EQ(value->numbers, std::vector<int>(64, 1));
}

TEST(SharedOptionalTest, ReadsLikeAnOptionalAndSharesItsValue) {
    SharedOptional<Record> none;
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(none);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_THROW((void)none.value(), std::bad_optional_access);
    EXPECT_EQ(none.value_or(Record{"fallback", {}}).text, "fallback");
    EXPECT_EQ(none.toOptional(), std::nullopt);
    // mutate() on an empty handle gives null and does not create a value.
    EXPECT_EQ(none.mutate(), nullptr);

    SharedOptional<Record> some = Record{"a", {1}};
    ASSERT_TRUE(some);
    EXPECT_EQ(some->text, "a");
    EXPECT_EQ((*some).numbers, std::vector<int>{1});
    EXPECT_EQ(some.value_or(Record{"fallback", {}}).text, "a");
    EXPECT_EQ(some.toOptional(), (std::optional<Record>(Record{"a", {1}})));

    SharedOptional<Record> copy = some;
    EXPECT_TRUE(copy.sharesWith(some));
    copy = std::nullopt;
    EXPECT_FALSE(copy);
    EXPECT_EQ(some->text, "a") << "clearing one handle leaves the other holder's value";

    copy = some;
    // The handles share again after the assignment, so this write has to go to a private copy.
    copy.mutate()->text = "b";
    EXPECT_EQ(some->text, "a");
    EXPECT_EQ(copy->text, "b");

    const SharedValue<Record> plain(Record{"p", {}});
    const SharedOptional<Record> fromPlain = plain;
    // Built from a SharedValue, the optional takes over the same instance without copying the
    // record.
    EXPECT_EQ(fromPlain.get(), &*plain);
    EXPECT_FALSE(SharedOptional<Record>(std::optional<Record>()));
    // A default record is still a value; only an empty std::optional gives an empty handle.
    EXPECT_TRUE(SharedOptional<Record>(std::optional<Record>(Record{})));
}

TEST(SharedOptionalTest, EqualityTable) {
    const Record a{"a", {1}};
    const SharedOptional<Record> shared = a;
    struct Case {
        const char* name;
        SharedOptional<Record> left;
        SharedOptional<Record> right;
        bool equal;
    };
    // Each use of a builds a new instance, so those rows compare by content, while the row with
    // shared on both sides compares one instance with itself.
    const std::vector<Case> cases = {
        {"both empty", std::nullopt, std::nullopt, true}, {"empty and value", std::nullopt, a, false},
        {"value and empty", a, std::nullopt, false},      {"equal values apart", a, Record{"a", {1}}, true},
        {"one instance", shared, shared, true},           {"different values", a, Record{"a", {2}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal) << c.name;
        EXPECT_EQ(c.left == c.right.toOptional(), c.equal) << c.name << " against std::optional";
        EXPECT_EQ(c.right.toOptional() == c.left, c.equal) << c.name << " reversed";
        // An empty right side has no value to dereference.
        if (c.right) {
            EXPECT_EQ(c.left == *c.right, c.equal) << c.name << " against the value";
        }
    }
}

}  // namespace
}  // namespace qor
