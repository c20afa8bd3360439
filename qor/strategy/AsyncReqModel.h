// Internal: the older, Android-style description of one ad request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qor/network/AdRequest.h"
#include "qor/strategy/AppModel.h"
#include "qor/strategy/DeviceModel.h"
#include "qor/strategy/GeoModel.h"
#include "qor/strategy/ImplModel.h"
#include "qor/strategy/NetworkModel.h"
#include "qor/strategy/UserModel.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class StrategyModel;

// The older, Android-style description of one ad request: one model per request part, the request id, the
// request version and the floor price. Nothing inside the SDK builds it; hosts of the Android-style API drive it.
// Its conversion to the JSON ad request drops what identifies the user or the device, the package list included.
class AsyncReqModel {
public:
    explicit AsyncReqModel(IgnoredContext context = {});

    const std::string& getId() const { return id_; }
    void setId(std::string value) { id_ = std::move(value); }
    const std::string& getVersion() const { return version_; }
    void setVersion(std::string value) { version_ = std::move(value); }
    std::int64_t getBidfloor() const { return bidfloor_; }
    void setBidfloor(std::int64_t value) { bidfloor_ = value; }
    const std::shared_ptr<DeviceModel>& getDevice() const { return device_; }
    void setDevice(std::shared_ptr<DeviceModel> value) { device_ = std::move(value); }
    const std::shared_ptr<NetworkModel>& getNetwork() const { return network_; }
    void setNetwork(std::shared_ptr<NetworkModel> value) { network_ = std::move(value); }
    const std::shared_ptr<GeoModel>& getGeo() const { return geo_; }
    void setGeo(std::shared_ptr<GeoModel> value) { geo_ = std::move(value); }
    const std::shared_ptr<AppModel>& getApp() const { return app_; }
    void setApp(std::shared_ptr<AppModel> value) { app_ = std::move(value); }
    const std::shared_ptr<ImplModel>& getImp() const { return imp_; }
    void setImp(std::shared_ptr<ImplModel> value) { imp_ = std::move(value); }
    const std::shared_ptr<UserModel>& getUser() const { return user_; }
    void setUser(std::shared_ptr<UserModel> value) { user_ = std::move(value); }

    // Resets the location part; the helper is not consulted.
    void getLocInfo(const LocationHelper* helper = nullptr);
    void setPkgInstalled(std::string packages);

    // A new request id, the strategy's floor, the app from the main bundle with the strategy's app id, and the
    // impression for the strategy's placement and ad type; version, device, network, location and user stay.
    void load(IgnoredContext context, const StrategyModel& model, std::int64_t w, std::int64_t h, std::int64_t iamount);

    // The request record: identifying parts emptied, no package list, the floor only when above 0.
    AdRequest toAdRequest() const;

private:
    std::string id_;
    std::string version_ = "2.3";
    std::int64_t bidfloor_ = 0;
    std::shared_ptr<DeviceModel> device_ = std::make_shared<DeviceModel>();
    std::shared_ptr<NetworkModel> network_ = std::make_shared<NetworkModel>();
    std::shared_ptr<GeoModel> geo_ = std::make_shared<GeoModel>();
    std::shared_ptr<AppModel> app_ = std::make_shared<AppModel>();
    std::shared_ptr<ImplModel> imp_ = std::make_shared<ImplModel>();
    std::shared_ptr<UserModel> user_ = std::make_shared<UserModel>();
};

}  // namespace qor
