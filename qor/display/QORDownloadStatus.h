// Internal: the state of the download installer's last start.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/base/EnumNames.h"

namespace qor {

// The state of the download installer's last start. Only unDownload, started and downloadError are ever set
// here: once the URL is handed to the system, nothing more of the download can be seen.
enum class QORDownloadStatus { unDownload, started, downloading, downloadError, uninstall, completed };

struct QORDownloadStatusRow {
    QORDownloadStatus value;
    std::string_view name;
    // The Android API's number for the state.
    std::int64_t rawValue;
};

template <>
struct EnumNames<QORDownloadStatus> {
    using S = QORDownloadStatus;
    static constexpr std::array<QORDownloadStatusRow, 6> table{{
        {S::unDownload, "unDownload", -1},
        {S::started, "started", 0},
        {S::downloading, "downloading", 1},
        {S::downloadError, "downloadError", 2},
        {S::uninstall, "uninstall", 3},
        {S::completed, "completed", 4},
    }};
};

constexpr std::int64_t rawValue(QORDownloadStatus status) { return enumRow(status).rawValue; }

// No value for a number that names no state.
constexpr std::optional<QORDownloadStatus> downloadStatusFromRawValue(std::int64_t raw) {
    for (const auto& row : EnumNames<QORDownloadStatus>::table) {
        if (row.rawValue == raw) return row.value;
    }
    return std::nullopt;
}

}  // namespace qor
