// Internal: the app-download end of the click chain.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/display/ActResultRequest.h"
#include "qor/display/QORDownloadCallBack.h"
#include "qor/display/QORDownloadInstallerError.h"
#include "qor/display/QORDownloadStatus.h"
#include "qor/network/RespApp.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class QORURLOpener;

// The app-download end of the click chain, shaped after the Android API. "Downloading" an app here means handing
// its download URL (http or https only) to the system; the installer tracks whether that happened, tells the
// caller's callback or listener of the start and of failures, and keeps per package the install-end tracking
// URLs that QORAppReceiver fires when the host reports the package as installed.
//
// Each start carries a token: the system's late refusal of an earlier start still reaches that start's callback
// and listener but never overwrites the state of a newer start (or of a destroy()). One lock guards the state;
// callbacks run after it is released: start callbacks on the caller's thread, failures of the open itself where
// the opener answers (the main thread for the system opener).
class QORDownloadInstaller : public std::enable_shared_from_this<QORDownloadInstaller> {
    struct Key {};

public:
    static constexpr const char* kOpenedLog =
        "iOS opened download URL; APK download/install completion is not observable";

    // The process-wide installer over the system opener, made on first use.
    static const std::shared_ptr<QORDownloadInstaller>& shared();
    static const std::shared_ptr<QORDownloadInstaller>& getInstance() { return shared(); }
    static const std::shared_ptr<QORDownloadInstaller>& getInstance(IgnoredContext) { return shared(); }
    static void initInstance() { shared(); }
    static void initInstance(IgnoredContext) { shared(); }
    // destroy() on the shared installer.
    static void autoDestroy();

    static std::shared_ptr<QORDownloadInstaller> make(std::shared_ptr<QORURLOpener> opener);
    QORDownloadInstaller(Key, std::shared_ptr<QORURLOpener> opener);

    QORDownloadStatus downloadAndInstall(std::string_view url, std::shared_ptr<QORDownloadCallBack> callback);
    // The app details are not used.
    QORDownloadStatus downloadAndInstall(std::string_view url, const std::optional<RespApp>& app);

    // Stores the install-end URLs under the request's package name (the first non-blank of the extras
    // "packageName", "package", "bundle", "appBundle", trimmed) and opens the click URL. The title is not used.
    QORDownloadStatus start(const std::optional<ActResultRequest>& resultRequest, std::string_view clickURL,
                            const std::optional<std::string>& title, const std::vector<std::string>& installEndMurls,
                            std::shared_ptr<QORDownloadInstallerListener> listener);
    QORDownloadStatus start(IgnoredContext context, const std::optional<ActResultRequest>& resultRequest,
                            std::string_view clickURL, const std::optional<std::string>& title,
                            const std::vector<std::string>& installEndMurls,
                            std::shared_ptr<QORDownloadInstallerListener> listener);

    // The URLs trimmed, blank ones dropped; nothing left removes the package's entry. A blank name does nothing.
    void putInstallEndUrls(std::optional<std::string_view> packageName,
                           const std::optional<std::vector<std::string>>& urls);
    // Takes the package's URLs out: a second read finds none.
    std::optional<std::vector<std::string>> getInstallEndUrls(std::optional<std::string_view> packageName);

    QORDownloadStatus currentStatus() const;
    // The trimmed URL of the last start that was handed over, until it fails.
    std::optional<std::string> currentURL() const;

    // Back to unDownload, no URL, and every package's install-end URLs dropped.
    void destroy();

private:
    QORDownloadStatus openURL(std::string_view text, std::shared_ptr<QORDownloadCallBack> callback,
                              std::shared_ptr<QORDownloadInstallerListener> listener);
    // Records the failure (unless a newer start or destroy() came since `token`) and tells the caller.
    void fail(const QORDownloadInstallerError& error, std::uint64_t token,
              const std::shared_ptr<QORDownloadCallBack>& callback,
              const std::shared_ptr<QORDownloadInstallerListener>& listener);

    const std::shared_ptr<QORURLOpener> opener_;
    mutable std::mutex mutex_;
    QORDownloadStatus status_ = QORDownloadStatus::unDownload;
    std::optional<std::string> activeURL_;
    std::map<std::string, std::vector<std::string>> installEndURLMap_;
    // Advanced by every start and by destroy().
    std::uint64_t token_ = 0;
};

}  // namespace qor
