// Public: a text map whose entries copies share.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qor/base/SharedValue.h"

namespace qor {

// A text-to-text map held by value whose entries are shared between copies: a decision is copied into every
// model built from it, and its explanations never change after the engine made them. A change through
// operator[] or clear() gives this copy entries of its own first.
class QORSharedTextMap {
public:
    using Map = std::map<std::string, std::string>;
    using key_type = Map::key_type;
    using mapped_type = Map::mapped_type;
    using value_type = Map::value_type;
    using const_iterator = Map::const_iterator;
    using iterator = Map::const_iterator;
    using size_type = Map::size_type;

    QORSharedTextMap() = default;
    QORSharedTextMap(Map entries)
        : entries_(entries.empty() ? SharedValue<Map>() : SharedValue<Map>(std::move(entries))) {}
    QORSharedTextMap(std::initializer_list<value_type> entries) : QORSharedTextMap(Map(entries)) {}
    // Shares `entries` as they are.
    explicit QORSharedTextMap(SharedValue<Map> entries) : entries_(std::move(entries)) {}

    const Map& map() const { return entries_.get(); }
    operator const Map&() const { return map(); }

    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    bool empty() const { return map().empty(); }
    size_type size() const { return map().size(); }
    const_iterator find(const std::string& key) const { return map().find(key); }
    bool contains(const std::string& key) const { return map().contains(key); }
    const std::string& at(const std::string& key) const { return map().at(key); }

    std::string& operator[](const std::string& key) { return entries_.mutate()[key]; }
    void clear() { entries_ = SharedValue<Map>(); }

    bool operator==(const QORSharedTextMap& other) const { return entries_ == other.entries_; }
    friend bool operator==(const QORSharedTextMap& a, const Map& b) { return a.map() == b; }

private:
    SharedValue<Map> entries_;
};

}  // namespace qor
