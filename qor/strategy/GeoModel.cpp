/*
 * Copies a location record into the model; resetting is the same copy made from an empty record.
 */
#include "qor/strategy/GeoModel.h"

namespace qor {

void GeoModel::populate(const GeoInfo& info) {
    lat_ = info.lat;
    lon_ = info.lon;
    type_ = info.type;
    country_ = info.country;
    region_ = info.region;
    city_ = info.city;
}

void GeoModel::getLocInfo(const LocationHelper*) { populate(GeoInfo{}); }

}  // namespace qor
