// Internal: the location part of the older request description.
#pragma once

#include <cstdint>
#include <string>

#include "qor/network/AdRequest.h"

namespace qor {

class LocationHelper;

// The location part of the older request description. No location is ever read or sent: the conversion and
// getLocInfo give an empty location whatever the model holds.
class GeoModel {
public:
    GeoModel() = default;
    explicit GeoModel(const GeoInfo& info) { populate(info); }

    double getLat() const { return lat_; }
    void setLat(double value) { lat_ = value; }
    double getLon() const { return lon_; }
    void setLon(double value) { lon_ = value; }
    std::int64_t getType() const { return type_; }
    void setType(std::int64_t value) { type_ = value; }
    const std::string& getCountry() const { return country_; }
    void setCountry(std::string value) { country_ = std::move(value); }
    const std::string& getRegion() const { return region_; }
    void setRegion(std::string value) { region_ = std::move(value); }
    const std::string& getCity() const { return city_; }
    void setCity(std::string value) { city_ = std::move(value); }

    void populate(const GeoInfo& info);
    // Resets every field; the helper is not consulted.
    void getLocInfo(const LocationHelper* helper = nullptr);
    // Zero coordinates and empty texts.
    GeoInfo toGeoInfo() const { return GeoInfo{}; }

private:
    double lat_ = 0;
    double lon_ = 0;
    std::int64_t type_ = 0;
    std::string country_;
    std::string region_;
    std::string city_;
};

}  // namespace qor
