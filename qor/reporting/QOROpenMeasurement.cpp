/*
 * Holds the host's measurement adapter and its version in one process-wide registry and starts ad
 * sessions from it. Installing checks the adapter first and stores it only when each check passes;
 * starting a session copies the stored pair under the lock, compares versions and then calls the
 * adapter unlocked. Installing, availability and starting share one version parser, so they agree
 * on what counts as a version.
 */
#include "qor/reporting/QOROpenMeasurement.h"

#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

QOROpenMeasurementRegistry& QOROpenMeasurementRegistry::shared() {
    return platform::processSingleton<QOROpenMeasurementRegistry>();
}

std::shared_ptr<QOROpenMeasurementAdapter> QOROpenMeasurementRegistry::adapter() const {
    std::lock_guard guard(lock_);
    return adapter_;
}

std::optional<std::string> QOROpenMeasurementRegistry::installedVersion() const {
    std::lock_guard guard(lock_);
    return installedVersion_;
}

bool QOROpenMeasurementRegistry::isAvailable() const {
    std::lock_guard guard(lock_);
    // The parser takes no lock, so it may run while lock_ is held; calling version() here would
    // lock the same mutex twice.
    return adapter_ && installedVersion_ && QOROpenMeasurement::parseMajorMinorVersion(*installedVersion_);
}

std::optional<std::string> QOROpenMeasurementRegistry::version() const {
    std::lock_guard guard(lock_);
    if (installedVersion_ && QOROpenMeasurement::parseMajorMinorVersion(*installedVersion_)) return installedVersion_;
    return std::nullopt;
}

void QOROpenMeasurementRegistry::set(std::shared_ptr<QOROpenMeasurementAdapter> adapter,
                                     std::optional<std::string> installedVersion) {
    // Keeps the old adapter alive past the lock. If this is the last reference, its destructor is
    // host code, which could block on lock_ by calling back into the registry.
    std::shared_ptr<QOROpenMeasurementAdapter> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(adapter_, std::move(adapter));
        installedVersion_ = std::move(installedVersion);
    }
    // `previous` is released here, outside the lock.
}

void QOROpenMeasurementRegistry::clearIfInstalled(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter) {
    std::shared_ptr<QOROpenMeasurementAdapter> previous;
    {
        std::lock_guard guard(lock_);
        // Adapters are compared by identity, not by version. A null argument changes nothing, even
        // when no adapter is installed.
        if (!adapter || adapter_ != adapter) return;
        previous = std::move(adapter_);
        adapter_.reset();
        installedVersion_.reset();
    }
    // `previous` is released here, outside the lock.
}

std::shared_ptr<QOROpenMeasurementSession> QOROpenMeasurementRegistry::startSession(
    const std::shared_ptr<platform::ui::View>& adView, const QOROpenMeasurementConfig& configuration,
    bool video) const {
    // This copy keeps the adapter alive during start, even if another thread uninstalls it
    // meanwhile.
    std::shared_ptr<QOROpenMeasurementAdapter> adapter;
    std::optional<std::string> installed;
    {
        std::lock_guard guard(lock_);
        adapter = adapter_;
        installed = installedVersion_;
    }
    if (!adapter) return nullptr;
    const auto requested = QOROpenMeasurement::parseMajorMinorVersion(configuration.omidAPIVersion);
    if (!requested) return nullptr;
    const auto available = installed ? QOROpenMeasurement::parseMajorMinorVersion(*installed) : std::nullopt;
    if (!available) return nullptr;
    // An installed 1.4 serves a request for 1.3 or 1.4, but not for 1.5 or 2.0.
    if (available->first != requested->first || available->second < requested->second) return nullptr;
    auto session = adapter->start(adView, configuration, video);
    if (!session) return nullptr;
    // Only an error was ruled out above; the pointer itself may still be null when the adapter
    // offers no session.
    return std::move(*session);
}

namespace QOROpenMeasurement {

bool install(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter) {
    if (!adapter) return false;
    auto active = adapter->activate();
    // A successful result can still hold false, so both the error and the value are tested.
    if (!active || !*active) return false;
    if (!adapter->isAvailable()) return false;
    if (!parseMajorMinorVersion(adapter->omidVersion())) return false;
    // Replaces whichever adapter was there before; the failed checks above return early and leave
    // that one in place.
    QOROpenMeasurementRegistry::shared().set(adapter, adapter->omidVersion());
    return true;
}

void uninstall(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter) {
    QOROpenMeasurementRegistry::shared().clearIfInstalled(adapter);
}

bool isAvailable() { return QOROpenMeasurementRegistry::shared().isAvailable(); }

std::optional<std::string> version() { return QOROpenMeasurementRegistry::shared().version(); }

std::optional<std::pair<std::int64_t, std::int64_t>> parseMajorMinorVersion(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view first = text.substr(0, dot);
    std::string_view second = text.substr(dot + 1);
    // Drops any third part: "1.4.2" leaves "4.2" and then "4". Without another dot, find gives
    // npos and substr keeps the whole rest.
    second = second.substr(0, second.find('.'));
    if (first.empty()) return std::nullopt;
    const auto major = platform::text::parseInt64(first);
    if (!major) return std::nullopt;
    std::size_t digits = 0;
    while (digits < second.size() && second[digits] >= '0' && second[digits] <= '9') ++digits;
    // Rejects "1." and "1.x", while "1.4beta" passes with one digit.
    if (digits == 0) return std::nullopt;
    const auto minor = platform::text::parseInt64(second.substr(0, digits));
    if (!minor) return std::nullopt;
    return std::make_pair(*major, *minor);
}

}  // namespace QOROpenMeasurement

}  // namespace qor
