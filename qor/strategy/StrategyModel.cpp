/*
 * Turns one placement's strategy map into a sorted supplier list and keeps the shown and preloaded
 * sets beside it. Text and bytes are parsed down to a JSON object, and the object overload does
 * the real work: it checks the ad type, copies the placement fields, then builds, filters and
 * sorts the rows. The ad type and the bid floor are read during a load, so both must be set before
 * it. The two sets are independent of loading and survive it.
 */
#include "qor/strategy/StrategyModel.h"

#include <algorithm>
#include <unordered_set>

#include "qor/base/JsonTolerant.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/AsyncReqModel.h"

namespace qor {

namespace {

// Orders by the suppliers themselves, not by their pointers, so the list must hold no null. Being
// stable, it leaves suppliers that compare equal in the order they arrived.
void sortSuppliers(std::vector<std::shared_ptr<SdkSupplier>>& suppliers) {
    std::stable_sort(
        suppliers.begin(), suppliers.end(),
        [](const std::shared_ptr<SdkSupplier>& a, const std::shared_ptr<SdkSupplier>& b) { return *a < *b; });
}

}  // namespace

std::int64_t StrategyModel::legacyIntValue(const platform::JsonValue* value, std::int64_t fallback) {
    // A missing entry and an unreadable one end in the same fallback, so callers cannot tell them
    // apart.
    if (value == nullptr) return fallback;
    return json_tolerant::legacyInteger(*value).value_or(fallback);
}

std::string StrategyModel::legacyStringValue(const platform::JsonValue* value) {
    if (value == nullptr) return "";
    return json_tolerant::decodeLenientString(*value).value_or("");
}

double StrategyModel::legacyDoubleValue(const platform::JsonValue* value) {
    if (value == nullptr) return 0;
    return json_tolerant::legacyNumber(*value).value_or(0);
}

void StrategyModel::initialize(IgnoredContext, QORAdType adType, std::string appID,
                               std::shared_ptr<AsyncReqModel> mAsyncRequestModel) {
    appID_ = std::move(appID);
    adType_ = adType;
    asyncRequestModel_ = std::move(mAsyncRequestModel);
    // Nothing else is reset: the map, placement id, timeout and floor of earlier use stay, and so
    // do both sets.
    suppliers_.clear();
}

bool StrategyModel::loadJson(const std::string& json) { return loadJson(platform::Bytes(json.begin(), json.end())); }

bool StrategyModel::loadJson(const platform::Bytes& data) {
    auto parsed = platform::JsonValue::parse(data);
    if (!parsed) return false;
    const platform::JsonObject* object = parsed->ifObject();
    if (object == nullptr) return false;
    return loadJson(*object);
}

bool StrategyModel::loadJson(const platform::JsonObject& json) {
    // Has to precede the first assignment, so that a refused map leaves the model untouched. A
    // missing "adType" reads as 0, which a native model refuses.
    if (qorAdTypeFromApiAdType(legacyIntValue(json.find("adType"), 0)) != adType_) return false;
    strategyJson_ = json;
    mediaSiteId_ = legacyStringValue(json.find("mediaSiteId"));
    parallelType_ = legacyIntValue(json.find("parallelType"), 0);
    // Written by each accepted load, so a timeout set by hand is lost here even when the map names
    // none.
    requestTimeOut_ = legacyIntValue(json.find("timeOut"), 1000);
    const std::int64_t exposureTime = legacyIntValue(json.find("exposureTime"), 0);
    const std::int64_t ss = legacyIntValue(json.find("ss"), 0);

    // Rows only count when "mapping" is a list of objects throughout.
    std::vector<const platform::JsonObject*> rows;
    if (const platform::JsonValue* mapping = json.find("mapping"); mapping != nullptr && mapping->isArray()) {
        for (const platform::JsonValue& row : *mapping->ifArray()) {
            const platform::JsonObject* object = row.ifObject();
            if (object == nullptr) {
                // One element that is no object discards the rows gathered before it, yet the load
                // goes on and succeeds without suppliers.
                rows.clear();
                break;
            }
            rows.push_back(object);
        }
    }

    std::vector<std::shared_ptr<SdkSupplier>> collected;
    std::unordered_set<std::string> seen;
    for (const platform::JsonObject* row : rows) {
        auto supplier = std::make_shared<SdkSupplier>();
        supplier->setAdType(apiAdType(adType_));
        supplier->setMediaSiteId(mediaSiteId_);
        supplier->setExposureTime(exposureTime);
        supplier->setSs(ss);
        supplier->setUpstreamId(legacyIntValue(row->find("upstreamId"), 0));
        supplier->setAppId(legacyStringValue(row->find("upstreamAppId")));
        supplier->setAdSpotId(legacyStringValue(row->find("upstreamSiteId")));
        supplier->setTag(legacyStringValue(row->find("channelCode")));
        supplier->setAdBusiness(legacyIntValue(row->find("adBusiness"), 0));
        // A positive floor overrides the row's own price: with a floor of 100, a row with "ecpm"
        // 10 gets 100 as both ecpm and media price. Without one the media price keeps its default.
        if (bidfloor_ > 0) {
            supplier->setMediaPrice(bidfloor_);
            supplier->setEcpm(static_cast<float>(bidfloor_));
        } else {
            supplier->setEcpm(static_cast<float>(legacyIntValue(row->find("ecpm"), 0)));
        }
        supplier->setPriority(legacyIntValue(row->find("priority"), 0));
        supplier->setCacheTime(legacyIntValue(row->find("cacheTime"), 0));
        supplier->setTimeOut(legacyIntValue(row->find("timeOut"), 0));
        supplier->setParallelType(legacyIntValue(row->find("parallelType"), 0));
        supplier->setDistributionRatio(legacyIntValue(row->find("distributionRatio"), 0));
        supplier->setTa(legacyDoubleValue(row->find("ta")));
        // Rows of other channels keep the supplier's default interaction type even when they carry
        // "it".
        if (platform::text::equalsIgnoringCase(supplier->getTag(), "JD")) {
            supplier->setInteractionType(legacyIntValue(row->find("it"), 0));
        }
        // Filtering comes before sorting, so the first row of a repeated id wins whatever its
        // priority: "a" with priority 2 followed by "a" with priority 0 keeps the 2.
        if (supplier->getAdSpotId().empty() || !seen.insert(supplier->getAdSpotId()).second) continue;
        collected.push_back(std::move(supplier));
    }
    sortSuppliers(collected);
    // The new list replaces the old one whole; nothing is merged from an earlier load.
    suppliers_ = std::move(collected);
    return true;
}

void StrategyModel::resetAdSpotShowState(const std::optional<std::string>& adSpotId) {
    if (!adSpotId) return;
    shownAdSpots_.erase(*adSpotId);
    preloadedAdSpots_.erase(*adSpotId);
}

void StrategyModel::clearAllAdSpotStates() {
    shownAdSpots_.clear();
    preloadedAdSpots_.clear();
}

void StrategyModel::markSplashShown(const std::optional<std::string>& adSpotId) {
    if (adSpotId && !adSpotId->empty()) shownAdSpots_.insert(*adSpotId);
}

std::string StrategyModel::getStateInfo() const {
    return "[StrategyModel] 状态信息 - 已展示: " + std::to_string(shownAdSpots_.size()) +
           "个, 已预加载: " + std::to_string(preloadedAdSpots_.size()) + "个";
}

void StrategyModel::destroy() {
    suppliers_.clear();
    shownAdSpots_.clear();
    preloadedAdSpots_.clear();
}

void StrategyModel::setSuppliers(std::vector<std::shared_ptr<SdkSupplier>> suppliers) {
    // Nulls must go before the sort, whose comparison dereferences each pointer.
    std::erase(suppliers, nullptr);
    sortSuppliers(suppliers);
    suppliers_ = std::move(suppliers);
}

}  // namespace qor
