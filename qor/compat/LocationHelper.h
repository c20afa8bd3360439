// Internal: the Android-named location helper, which collects nothing.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qor {

// What a host implements to hear from a LocationHelper.
class QORLocationHelperCallback {
public:
    virtual ~QORLocationHelperCallback() = default;
    virtual void onLocationChanged() = 0;
    virtual void onResetLocHelper() {}
};

// The Android-named location helper. No location is ever collected: it answers with fixed values (no location,
// not started, no permission) and keeps none of the values it is given. Its one live path is
// requestLocation(), which tells the callback to reset. Any thread may call.
class LocationHelper {
public:
    explicit LocationHelper(const std::any& context = {}) { (void)context; }

    // Held weakly.
    void setLocationCallback(const std::shared_ptr<QORLocationHelperCallback>& callback);
    // Calls the callback's onResetLocHelper() on the calling thread when it is still there.
    void requestLocation();
    void stopLocation() {}

    bool isUseLocation() const { return false; }
    bool isStarted() const { return false; }
    bool checkLocPermission() const { return false; }
    bool isLocationEnable() const { return false; }

    void setUseLocation(bool use) { (void)use; }
    void setLatitude(double latitude) { (void)latitude; }
    void setLongitude(double longitude) { (void)longitude; }
    void setCountry(const std::optional<std::string>& country) { (void)country; }
    void setCity(const std::optional<std::string>& city) { (void)city; }
    void setRegion(const std::optional<std::string>& region) { (void)region; }

    double getLatitude() const { return 0.0; }
    double getLongitude() const { return 0.0; }
    std::optional<std::string> getCountry() const { return std::nullopt; }
    std::optional<std::string> getCity() const { return std::nullopt; }
    std::optional<std::string> getRegion() const { return std::nullopt; }
    int getLocationType() const { return 0; }

private:
    mutable std::mutex lock_;
    std::weak_ptr<QORLocationHelperCallback> locationCallback_;
};

}  // namespace qor
