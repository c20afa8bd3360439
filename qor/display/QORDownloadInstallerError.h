// Internal: why the download installer could not hand a URL to the system.
#pragma once

#include <string>

#include "qor/base/EnumNames.h"

namespace qor {

// Why the download installer could not hand a URL to the system.
struct QORDownloadInstallerError {
    enum class Kind { invalidURL, cannotOpenURL, openFailed, emptyURL };

    Kind kind;
    // The trimmed URL text; empty for emptyURL.
    std::string url;

    static QORDownloadInstallerError invalidURL(std::string url) { return {Kind::invalidURL, std::move(url)}; }
    static QORDownloadInstallerError cannotOpenURL(std::string url) { return {Kind::cannotOpenURL, std::move(url)}; }
    static QORDownloadInstallerError openFailed(std::string url) { return {Kind::openFailed, std::move(url)}; }
    static QORDownloadInstallerError emptyURL() { return {Kind::emptyURL, {}}; }

    // "Invalid download URL: ...", "Cannot open download URL: ...", "Failed to open download URL: ...",
    // "Download URL is empty".
    std::string errorDescription() const {
        switch (kind) {
            case Kind::invalidURL: return "Invalid download URL: " + url;
            case Kind::cannotOpenURL: return "Cannot open download URL: " + url;
            case Kind::openFailed: return "Failed to open download URL: " + url;
            case Kind::emptyURL: break;
        }
        return "Download URL is empty";
    }

    bool operator==(const QORDownloadInstallerError&) const = default;
};

template <>
struct EnumNames<QORDownloadInstallerError::Kind> {
    using K = QORDownloadInstallerError::Kind;
    static constexpr std::array<EnumName<K>, 4> table{{
        {K::invalidURL, "invalidURL"},
        {K::cannotOpenURL, "cannotOpenURL"},
        {K::openFailed, "openFailed"},
        {K::emptyURL, "emptyURL"},
    }};
};

}  // namespace qor
