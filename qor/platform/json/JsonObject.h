// Public: the members of a JSON object in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::platform {

class JsonValue;
using JsonArray = std::vector<JsonValue>;

// The members of a JSON object in the order they were added. A key appears once: setting an existing key
// replaces its value in place. Equality ignores the order.
class JsonObject {
public:
    using Entry = std::pair<std::string, JsonValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    JsonObject() = default;
    JsonObject(std::initializer_list<Entry> entries);
    // Out of line, so that a record holding an object by value needs only this header, not the value's.
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key`, or null when there is none.
    const JsonValue& operator[](std::string_view key) const;
    // The value under `key`, added as null when there is none.
    JsonValue& operator[](std::string_view key);
    JsonValue& set(std::string key, JsonValue value);
    // The same, with the name and value handed over together.
    JsonValue& set(Entry&& member);
    // Room for `count` members in all, so adding that many does not grow the list step by step.
    void reserve(std::size_t count);
    // Sets each of `members` in order, moving them, as set() one by one would; the list and its index are sized
    // once for all of them.
    void setAll(std::span<Entry> members);
    bool erase(std::string_view key);
    // Drops every member; the room they took stays for the next ones.
    void clear();
    std::vector<std::string> keys() const;

    bool operator==(const JsonObject& other) const;

private:
    std::optional<std::size_t> position(std::string_view key) const;
    // The member named `key`, or null with `slot` set to the free index slot it would take (when indexed).
    Entry* existing(std::string_view key, std::size_t& slot);
    // Files the entry just added last and answers its value.
    JsonValue& added(std::size_t slot);
    // Indexes the entries anew, with room for `room` of them (at least as many as there are).
    void rebuildIndex(std::size_t room);
    void rebuildIndex();
    void indexEntry(std::size_t at);

    std::vector<Entry> entries_;
    // Key positions, kept only once an object grows large, so big server objects stay fast to read and build: an
    // open-addressing table of entry positions plus one (0 is a free slot), its size a power of two at least twice
    // the entry count. It holds no copies of the keys.
    std::vector<std::uint32_t> index_;
};

}  // namespace qor::platform
