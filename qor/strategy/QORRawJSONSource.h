#pragma once

#include <memory>

#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// Where a strategy decoder takes its raw maps from. With a root, the maps point into that shared, immutable
// document (no copies, however many records keep the same object); without one they are copies.
class QORRawJSONSource {
public:
    QORRawJSONSource() = default;
    explicit QORRawJSONSource(std::shared_ptr<const platform::JsonValue> root) : root_(std::move(root)) {}

    // `object` must lie inside the root's tree when there is a root.
    QORRawJSON capture(const platform::JsonObject& object) const {
        if (!root_) return QORRawJSON(object);
        return QORRawJSON(std::shared_ptr<const platform::JsonObject>(root_, &object));
    }

    const std::shared_ptr<const platform::JsonValue>& root() const { return root_; }

private:
    std::shared_ptr<const platform::JsonValue> root_;
};

}  // namespace qor
