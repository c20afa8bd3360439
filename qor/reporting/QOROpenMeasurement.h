// Internal: the host's Open Measurement adapter, its sessions and their registry.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qor/response/QOROpenMeasurementConfig.h"

namespace qor {

namespace platform::ui {
class View;
}

// One ad's measurement session in the host's library. Every event but `finish` does nothing unless the host
// overrides it; an error a session returns is dropped by the SDK.
class QOROpenMeasurementSession {
public:
    using Outcome = std::expected<void, QOROpenMeasurementError>;

    virtual ~QOROpenMeasurementSession() = default;

    virtual Outcome loaded() { return {}; }
    virtual Outcome impression() { return {}; }
    virtual Outcome videoStart(std::int64_t durationMilliseconds, float mediaPlayerVolume) {
        (void)durationMilliseconds;
        (void)mediaPlayerVolume;
        return {};
    }
    virtual Outcome firstQuartile() { return {}; }
    virtual Outcome midpoint() { return {}; }
    virtual Outcome thirdQuartile() { return {}; }
    virtual Outcome complete() { return {}; }
    virtual Outcome skipped() { return {}; }
    virtual Outcome pause() { return {}; }
    virtual Outcome resume() { return {}; }
    // 0.0 silent to 1.0 full.
    virtual Outcome volumeChange(float mediaPlayerVolume) {
        (void)mediaPlayerVolume;
        return {};
    }
    virtual Outcome error() { return {}; }
    virtual Outcome finish() = 0;
};

// The host's bridge to its own Open Measurement library; the SDK links none.
class QOROpenMeasurementAdapter {
public:
    virtual ~QOROpenMeasurementAdapter() = default;

    // Whether the library is active; an error counts as not active.
    virtual std::expected<bool, QOROpenMeasurementError> activate() = 0;
    virtual bool isAvailable() const = 0;
    // The measurement API version the library implements, e.g. "1.4.2".
    virtual std::string omidVersion() const = 0;
    // A session for one shown ad, or none; an error counts as none.
    virtual std::expected<std::shared_ptr<QOROpenMeasurementSession>, QOROpenMeasurementError> start(
        const std::shared_ptr<platform::ui::View>& adView, const QOROpenMeasurementConfig& configuration,
        bool video) = 0;
};

// The process-wide holder of the installed adapter and its version, behind one lock.
class QOROpenMeasurementRegistry {
public:
    static QOROpenMeasurementRegistry& shared();

    std::shared_ptr<QOROpenMeasurementAdapter> adapter() const;
    std::optional<std::string> installedVersion() const;
    // An adapter is installed and its version parses as major.minor.
    bool isAvailable() const;
    // The installed version when it parses.
    std::optional<std::string> version() const;

    // Replaces both under the lock (absent clears).
    void set(std::shared_ptr<QOROpenMeasurementAdapter> adapter, std::optional<std::string> installedVersion);
    // Clears both when `adapter` is the installed one; the check and the clearing are one step under the lock,
    // so an adapter installed meanwhile by another thread is never removed.
    void clearIfInstalled(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter);

    // A session from the installed adapter when its version serves the configuration's: the same major and at
    // least the asked minor. Nothing without an adapter, for versions that do not parse, or when the adapter
    // fails. The adapter is called outside the lock.
    std::shared_ptr<QOROpenMeasurementSession> startSession(const std::shared_ptr<platform::ui::View>& adView,
                                                            const QOROpenMeasurementConfig& configuration,
                                                            bool video) const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<QOROpenMeasurementAdapter> adapter_;
    std::optional<std::string> installedVersion_;
};

// The public entry points.
namespace QOROpenMeasurement {

// Activates the adapter and installs it when it is active, available and names a parseable version.
bool install(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter);
// Removes the adapter when it is the installed one.
void uninstall(const std::shared_ptr<QOROpenMeasurementAdapter>& adapter);
bool isAvailable();
std::optional<std::string> version();

// (major, minor) of a dotted version, untrimmed: at least two parts, the first an integer, the second's leading
// digits the minor ("1.4.2" and "1.4beta" give (1, 4); "1", "1.x" and "" give nothing).
std::optional<std::pair<std::int64_t, std::int64_t>> parseMajorMinorVersion(std::string_view text);

}  // namespace QOROpenMeasurement

}  // namespace qor
