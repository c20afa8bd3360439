// Internal: the older, Android-style strategy of one placement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class AsyncReqModel;

// The older, Android-style strategy of one placement: ad type, placement id, parallel mode, floor, timeout, the
// map it was loaded from and its supplier rows, always kept sorted (see SdkSupplier). No lock: callers serialise
// use of one instance.
class StrategyModel {
public:
    StrategyModel() = default;
    virtual ~StrategyModel() = default;

    // Sets the app id, the ad type and the request model and empties the suppliers.
    void initialize(IgnoredContext context, QORAdType adType, std::string appID,
                    std::shared_ptr<AsyncReqModel> mAsyncRequestModel);

    // Loads a placement's strategy map. Refused (false, nothing changed) when the bytes are no JSON object or
    // the map's "adType" names another ad type than the model's.
    bool loadJson(const std::string& json);
    bool loadJson(const platform::Bytes& data);
    bool loadJson(const platform::JsonObject& json);
    bool loadLocalCached() const { return !suppliers_.empty(); }

    void resetAdSpotShowState(const std::optional<std::string>& adSpotId);
    void clearAllAdSpotStates();
    void markSplashShown(const std::optional<std::string>& adSpotId);
    std::string getStateInfo() const;
    // Empties the suppliers and both sets; everything else stays.
    void destroy();

    const std::vector<std::shared_ptr<SdkSupplier>>& getSuppliers() const { return suppliers_; }
    // Stores the list sorted.
    void setSuppliers(std::vector<std::shared_ptr<SdkSupplier>> suppliers);
    const std::optional<platform::JsonObject>& getJson() const { return strategyJson_; }
    const std::shared_ptr<AsyncReqModel>& getAsyncRequestModel() const { return asyncRequestModel_; }
    QORAdType getAdType() const { return adType_; }
    void setAdType(QORAdType value) { adType_ = value; }
    const std::string& getMediaSiteId() const { return mediaSiteId_; }
    void setMediaSiteId(std::string value) { mediaSiteId_ = std::move(value); }
    const std::string& getAppID() const { return appID_; }
    void setAppID(std::string value) { appID_ = std::move(value); }
    std::int64_t getParallelType() const { return parallelType_; }
    void setParallelType(std::int64_t value) { parallelType_ = value; }
    std::int64_t getBidfloor() const { return bidfloor_; }
    void setBidfloor(std::int64_t value) { bidfloor_ = value; }
    std::int64_t getRequestTimeOut() const { return requestTimeOut_; }
    void setRequestTimeOut(std::int64_t value) { requestTimeOut_ = value; }
    bool isForceBidding() const { return forceBidding_; }
    void setForceBidding(bool value) { forceBidding_ = value; }
    const std::set<std::string>& getPreloadedAdSpots() const { return preloadedAdSpots_; }
    const std::set<std::string>& getShownAdSpots() const { return shownAdSpots_; }

    // The value readers of the loading; each takes an entry that may be missing. Booleans are not numbers.
    // A whole number, else a finite number cut toward zero, else a text of an optional sign and digits, all
    // within the signed 64-bit range; else `fallback`.
    static std::int64_t legacyIntValue(const platform::JsonValue* value, std::int64_t fallback);
    // A text unchanged, else a number as its decimal or shortest text; else the empty text.
    static std::string legacyStringValue(const platform::JsonValue* value);
    // A finite number, else a text that reads completely as a finite floating-point number; else 0.
    static double legacyDoubleValue(const platform::JsonValue* value);

private:
    std::shared_ptr<AsyncReqModel> asyncRequestModel_;
    std::string mediaSiteId_;
    QORAdType adType_ = QORAdType::native;
    std::int64_t parallelType_ = 0;
    std::int64_t bidfloor_ = 0;
    std::string appID_;
    std::int64_t requestTimeOut_ = 1000;
    std::optional<platform::JsonObject> strategyJson_;
    std::vector<std::shared_ptr<SdkSupplier>> suppliers_;
    bool forceBidding_ = false;
    std::set<std::string> preloadedAdSpots_;
    std::set<std::string> shownAdSpots_;
};

// Android-style names of the ad types.
namespace QORAdTypeNames {
inline constexpr QORAdType NATIV = QORAdType::native;
inline constexpr QORAdType SPLASH = QORAdType::splash;
inline constexpr QORAdType BANNER = QORAdType::banner;
inline constexpr QORAdType REWARD = QORAdType::rewardedVideo;
inline constexpr QORAdType INTR = QORAdType::interstitial;
inline constexpr QORAdType BANNER_1 = QORAdType::video;
inline constexpr QORAdType FULL = QORAdType::fullScreenVideo;
inline constexpr QORAdType POSETR = QORAdType::poster;
inline constexpr QORAdType DRAW = QORAdType::draw;
}  // namespace QORAdTypeNames

}  // namespace qor
