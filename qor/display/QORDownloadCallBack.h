// Internal: what a download's caller and the Android-style listener hear.
#pragma once

#include <cstdint>
#include <string>

#include "qor/display/QORDownloadInstallerError.h"

namespace qor {

// What a download's caller hears. Every operation does nothing unless overridden; the installer calls only the
// start and the failure, since nothing after the hand-over to the system can be seen.
class QORDownloadCallBack {
public:
    virtual ~QORDownloadCallBack() = default;

    virtual void onDownloadStart() {}
    virtual void onDownloadProgress(std::int64_t) {}
    virtual void onDownloadCompleted() {}
    virtual void onDownloadFail(const QORDownloadInstallerError&) {}
    virtual void onInstallStart() {}
};

// The Android-style listener of a started download; failures arrive as the error's description.
class QORDownloadInstallerListener {
public:
    virtual ~QORDownloadInstallerListener() = default;

    virtual void onDownloadStart() {}
    virtual void onDownloadProgress(std::int64_t) {}
    virtual void onDownloadComplete(const std::string&) {}
    virtual void onDownloadFailed(const std::string&) {}
};

}  // namespace qor
