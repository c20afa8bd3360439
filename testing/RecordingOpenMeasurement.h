// Internal: a scripted Open Measurement adapter and recording sessions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/reporting/QOROpenMeasurement.h"

namespace qor::testkit {

// A host measurement session that writes down every call it gets, as "videoStart 15000 1.0" and the like, and
// can be told to fail them all.
class RecordingOpenMeasurementSession final : public QOROpenMeasurementSession {
public:
    bool failEverything = false;

    std::vector<std::string> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::size_t count(const std::string& call) const {
        std::lock_guard guard(mutex_);
        std::size_t n = 0;
        for (const auto& c : calls_) n += c == call ? 1 : 0;
        return n;
    }

    Outcome loaded() override { return note("loaded"); }
    Outcome impression() override { return note("impression"); }
    Outcome videoStart(std::int64_t durationMilliseconds, float mediaPlayerVolume) override {
        return note("videoStart " + std::to_string(durationMilliseconds) + " " + volumeText(mediaPlayerVolume));
    }
    Outcome firstQuartile() override { return note("firstQuartile"); }
    Outcome midpoint() override { return note("midpoint"); }
    Outcome thirdQuartile() override { return note("thirdQuartile"); }
    Outcome complete() override { return note("complete"); }
    Outcome skipped() override { return note("skipped"); }
    Outcome pause() override { return note("pause"); }
    Outcome resume() override { return note("resume"); }
    Outcome volumeChange(float mediaPlayerVolume) override {
        return note("volumeChange " + volumeText(mediaPlayerVolume));
    }
    Outcome error() override { return note("error"); }
    Outcome finish() override { return note("finish"); }

private:
    static std::string volumeText(float volume) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(volume));
        return text;
    }
    Outcome note(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
        if (failEverything) return std::unexpected(QOROpenMeasurementError::sessionUnavailable);
        return {};
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A host adapter whose answers the test sets; each start hands out a new recording session (kept in
// `sessions`), or fails when `startFails` is set.
class ScriptedOpenMeasurementAdapter final : public QOROpenMeasurementAdapter {
public:
    std::expected<bool, QOROpenMeasurementError> active = true;
    bool available = true;
    std::string version = "1.4.2";
    bool startFails = false;
    std::vector<std::shared_ptr<RecordingOpenMeasurementSession>> sessions;
    // What the last start was asked with.
    std::optional<bool> lastVideo;
    std::shared_ptr<platform::ui::View> lastAdView;
    // Runs when a session is asked for, before it is made.
    std::function<void()> beforeStart;

    std::expected<bool, QOROpenMeasurementError> activate() override { return active; }
    bool isAvailable() const override { return available; }
    std::string omidVersion() const override { return version; }
    std::expected<std::shared_ptr<QOROpenMeasurementSession>, QOROpenMeasurementError> start(
        const std::shared_ptr<platform::ui::View>& adView, const QOROpenMeasurementConfig&, bool video) override {
        if (beforeStart) beforeStart();
        lastAdView = adView;
        lastVideo = video;
        if (startFails) return std::unexpected(QOROpenMeasurementError::sessionUnavailable);
        sessions.push_back(std::make_shared<RecordingOpenMeasurementSession>());
        return sessions.back();
    }
};

// Installs an adapter for the lifetime of the object and uninstalls it afterwards.
class InstalledOpenMeasurement {
public:
    explicit InstalledOpenMeasurement(std::string version = "1.4.2")
        : adapter(std::make_shared<ScriptedOpenMeasurementAdapter>()) {
        adapter->version = std::move(version);
        installed = QOROpenMeasurement::install(adapter);
    }
    ~InstalledOpenMeasurement() { QOROpenMeasurement::uninstall(adapter); }
    InstalledOpenMeasurement(const InstalledOpenMeasurement&) = delete;
    InstalledOpenMeasurement& operator=(const InstalledOpenMeasurement&) = delete;

    std::shared_ptr<ScriptedOpenMeasurementAdapter> adapter;
    bool installed = false;
};

}  // namespace qor::testkit
