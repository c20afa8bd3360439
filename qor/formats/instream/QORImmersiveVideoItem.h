// Public: one page of the immersive pager, and the checks on a list of them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// One page of the immersive pager: a portrait video ad, replayed after completion while visible when looping.
struct QORImmersiveVideoItem {
    // Trimmed; the trimmed bid id when none is given or it is blank (which may itself be empty).
    std::string id;
    QORVideoAdData videoData;
    bool loopPlayback = false;

    QORImmersiveVideoItem(std::optional<std::string_view> id, QORVideoAdData videoData, bool loopPlayback);

    bool operator==(const QORImmersiveVideoItem&) const = default;
};

// Why a list of immersive items was refused; the payload is the item's key ("index-<n>" for an empty id).
struct QORImmersiveVideoValidationError {
    enum class Kind { duplicateItemID, invalidVideoURL, nonPortraitVideo, emptyItems };
    Kind kind = Kind::emptyItems;
    std::string key;

    bool operator==(const QORImmersiveVideoValidationError&) const = default;
};

template <>
struct EnumNames<QORImmersiveVideoValidationError::Kind> {
    using K = QORImmersiveVideoValidationError::Kind;
    static constexpr std::array<EnumName<K>, 4> table{{
        {K::duplicateItemID, "duplicateItemID"},
        {K::invalidVideoURL, "invalidVideoURL"},
        {K::nonPortraitVideo, "nonPortraitVideo"},
        {K::emptyItems, "emptyItems"},
    }};
};

// The first reason the list cannot be paged through: empty, a key twice, a video URL that is not a safe https
// URL, or a known video size that is not portrait 9:16 within 15 %.
std::optional<QORImmersiveVideoValidationError> validateItems(const std::vector<QORImmersiveVideoItem>& items);

// The item's key in validation: its id, or "index-<position>" when the id is empty.
std::string immersiveItemKey(const QORImmersiveVideoItem& item, std::size_t position);

}  // namespace qor
