/*
 * Hands a download URL to the opener and remembers how the latest start went. Both
 * downloadAndInstall overloads and both start overloads end in openURL, which draws a token,
 * checks the text step by step and then opens it; failures go through fail, whether found at once
 * or reported later by the opener. The status and URL are written only while the drawn token is
 * still the newest. The install-end URLs sit in a map under the same lock, apart from the tokens:
 * start and putInstallEndUrls fill it, getInstallEndUrls takes one package out, destroy empties
 * it.
 */
#include "qor/display/QORDownloadInstaller.h"

#include <array>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"
#include "qor/reporting/StatisticsHelper.h"
#include "qor/util/LinkSafety.h"

namespace qor {
namespace {

namespace text = platform::text;

// A blank value does not end the search: with "packageName" set to " " and "bundle" to "com.a",
// the result is "com.a".
std::optional<std::string> packageNameOf(const std::optional<ActResultRequest>& request) {
    if (!request) return std::nullopt;
    for (const char* key : {"packageName", "package", "bundle", "appBundle"}) {
        const auto found = request->extras.find(key);
        if (found == request->extras.end()) continue;
        std::string name = text::trimmed(found->second);
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

}  // namespace

const std::shared_ptr<QORDownloadInstaller>& QORDownloadInstaller::shared() {
    static const std::shared_ptr<QORDownloadInstaller> instance = make(std::make_shared<QORSystemURLOpener>());
    return instance;
}

void QORDownloadInstaller::autoDestroy() { shared()->destroy(); }

std::shared_ptr<QORDownloadInstaller> QORDownloadInstaller::make(std::shared_ptr<QORURLOpener> opener) {
    // openURL relies on weak_from_this, which can be locked only when a shared_ptr owns the
    // object, so instances are created here.
    return std::make_shared<QORDownloadInstaller>(Key{}, std::move(opener));
}

QORDownloadInstaller::QORDownloadInstaller(Key, std::shared_ptr<QORURLOpener> opener) : opener_(std::move(opener)) {}

QORDownloadStatus QORDownloadInstaller::downloadAndInstall(std::string_view url,
                                                           std::shared_ptr<QORDownloadCallBack> callback) {
    return openURL(url, std::move(callback), nullptr);
}

QORDownloadStatus QORDownloadInstaller::downloadAndInstall(std::string_view url, const std::optional<RespApp>&) {
    return openURL(url, nullptr, nullptr);
}

QORDownloadStatus QORDownloadInstaller::start(const std::optional<ActResultRequest>& resultRequest,
                                              std::string_view clickURL, const std::optional<std::string>&,
                                              const std::vector<std::string>& installEndMurls,
                                              std::shared_ptr<QORDownloadInstallerListener> listener) {
    // Stored before the URL is checked, so the entry stays even if the open fails. A list with
    // nothing usable removes what an earlier start stored for the package.
    if (const auto packageName = packageNameOf(resultRequest)) putInstallEndUrls(*packageName, installEndMurls);
    return openURL(clickURL, nullptr, std::move(listener));
}

QORDownloadStatus QORDownloadInstaller::start(IgnoredContext, const std::optional<ActResultRequest>& resultRequest,
                                              std::string_view clickURL, const std::optional<std::string>& title,
                                              const std::vector<std::string>& installEndMurls,
                                              std::shared_ptr<QORDownloadInstallerListener> listener) {
    return start(resultRequest, clickURL, title, installEndMurls, std::move(listener));
}

QORDownloadStatus QORDownloadInstaller::openURL(std::string_view text, std::shared_ptr<QORDownloadCallBack> callback,
                                                std::shared_ptr<QORDownloadInstallerListener> listener) {
    std::uint64_t token;
    {
        // Drawn before any check, so even a start that fails on blank text outdates the ones
        // before it.
        std::lock_guard lock(mutex_);
        token = ++token_;
    }
    const std::string trimmed = text::trimmed(text);
    if (trimmed.empty()) {
        fail(QORDownloadInstallerError::emptyURL(), token, callback, listener);
        return QORDownloadStatus::downloadError;
    }
    // Only web pages: a download URL from ad data must not reach an app scheme or run script.
    const auto url = platform::URL::parse(trimmed);
    if (!url || !isOpenableWebLink(*url)) {
        fail(QORDownloadInstallerError::invalidURL(trimmed), token, callback, listener);
        return QORDownloadStatus::downloadError;
    }
    if (!opener_ || !opener_->canOpen(*url)) {
        fail(QORDownloadInstallerError::cannotOpenURL(trimmed), token, callback, listener);
        return QORDownloadStatus::downloadError;
    }
    {
        // The lock was free during the checks, so a newer start or a destroy() may have advanced
        // token_; the state is then theirs. Writing "started" before open() matters too: an opener
        // that answers at once with a failure must have its downloadError written last.
        std::lock_guard lock(mutex_);
        if (token_ == token) {
            status_ = QORDownloadStatus::started;
            activeURL_ = trimmed;
        }
    }
    // Called without the lock, so a callback may itself call destroy() or start another download;
    // mutex_ is not recursive.
    if (callback) callback->onDownloadStart();
    if (listener) listener->onDownloadStart();

    // The weak pointer keeps a pending open from prolonging the installer's life. If the installer
    // is gone by then, a failure is reported to no one. The callback and listener are held
    // strongly, so they live at least as long as this closure.
    opener_->open(*url, [weak = weak_from_this(), token, trimmed, callback, listener](bool success) {
        if (success) {
            QORLogger::shared().log(QORLogLevel::debug, kOpenedLog, QORErrorModule::sdk, "downloadInstaller");
            return;
        }
        if (const auto installer = weak.lock()) {
            installer->fail(QORDownloadInstallerError::openFailed(trimmed), token, callback, listener);
        }
    });
    return QORDownloadStatus::started;
}

// A stale token skips only the state. If start 1 fails after start 2 was made, status_ and
// activeURL_ stay as start 2 left them, while the callback of start 1 still hears the error.
void QORDownloadInstaller::fail(const QORDownloadInstallerError& error, std::uint64_t token,
                                const std::shared_ptr<QORDownloadCallBack>& callback,
                                const std::shared_ptr<QORDownloadInstallerListener>& listener) {
    {
        std::lock_guard lock(mutex_);
        if (token_ == token) {
            status_ = QORDownloadStatus::downloadError;
            activeURL_.reset();
        }
    }
    if (callback) callback->onDownloadFail(error);
    if (listener) listener->onDownloadFailed(error.errorDescription());
}

void QORDownloadInstaller::putInstallEndUrls(std::optional<std::string_view> packageName,
                                             const std::optional<std::vector<std::string>>& urls) {
    if (!packageName) return;
    std::string name = text::trimmed(*packageName);
    if (name.empty()) return;
    // A missing list counts as an empty one, so it also removes the entry.
    std::vector<std::string> cleaned = urls ? StatisticsHelper::trimmedURLs(*urls) : std::vector<std::string>();
    std::lock_guard lock(mutex_);
    if (cleaned.empty()) {
        installEndURLMap_.erase(name);
    } else {
        installEndURLMap_.insert_or_assign(std::move(name), std::move(cleaned));
    }
}

// Lookup and removal happen under one lock, so of two threads asking for the same package only one
// gets the URLs.
std::optional<std::vector<std::string>> QORDownloadInstaller::getInstallEndUrls(
    std::optional<std::string_view> packageName) {
    if (!packageName) return std::nullopt;
    const std::string name = text::trimmed(*packageName);
    if (name.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = installEndURLMap_.find(name);
    if (found == installEndURLMap_.end()) return std::nullopt;
    std::vector<std::string> urls = std::move(found->second);
    installEndURLMap_.erase(found);
    return urls;
}

QORDownloadStatus QORDownloadInstaller::currentStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> QORDownloadInstaller::currentURL() const {
    std::lock_guard lock(mutex_);
    return activeURL_;
}

void QORDownloadInstaller::destroy() {
    std::lock_guard lock(mutex_);
    // Outdates opens still under way; without it a late failure would turn the fresh unDownload
    // into downloadError.
    ++token_;
    status_ = QORDownloadStatus::unDownload;
    activeURL_.reset();
    installEndURLMap_.clear();
}

}  // namespace qor
