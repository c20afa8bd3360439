// Feeds arbitrary bytes to the strategy answer decoder the strategy fetch runs on every answer body, and to the
// older strategy model's loader. Checks that a decoded answer always carries a document, that the document's
// stored form (what the strategy cache writes) reads back equal, and that the older model keeps its suppliers
// sorted and free of empty or repeated placements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/StrategyModel.h"
#include "qor/strategy/StrategyResponse.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qor::platform::Bytes bytes(data, data + size);

    if (auto parsed = qor::platform::JsonValue::parse(bytes)) {
        const bool isObject = parsed->isObject();
        auto response =
            qor::StrategyResponse::fromJson(std::make_shared<const qor::platform::JsonValue>(std::move(*parsed)));
        check(response.has_value() == isObject);
        if (response) {
            check(response->strategyData.has_value());
            const qor::platform::JsonValue stored = response->strategyData->toJson();
            const auto reread = qor::QORStrategyData::fromJson(stored);
            check(reread.has_value());
            check(*reread == *response->strategyData);
            (void)qor::mapStrategyResponse(*response);
        }
    }

    for (const auto adType : {qor::QORAdType::native, qor::QORAdType::splash}) {
        qor::StrategyModel model;
        model.setAdType(adType);
        if (!model.loadJson(bytes)) continue;
        std::set<std::string> seen;
        const auto& suppliers = model.getSuppliers();
        for (std::size_t i = 0; i < suppliers.size(); ++i) {
            check(!suppliers[i]->getAdSpotId().empty());
            check(seen.insert(suppliers[i]->getAdSpotId()).second);
            if (i > 0) check(!(*suppliers[i] < *suppliers[i - 1]));
        }
    }
    return 0;
}
