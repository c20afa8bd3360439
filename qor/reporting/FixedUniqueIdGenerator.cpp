/*
 * Makes text ids for reported events, one hashed from the caller's parts and the clock, the other
 * taken from a random UUID; neither keeps state between calls.
 */
#include "qor/reporting/FixedUniqueIdGenerator.h"

#include <algorithm>

#include "qor/platform/text/Uuid.h"
#include "qor/util/StringHashUtils.h"
#include "qor/util/TimeUtils.h"

namespace qor {

std::string FixedUniqueIdGenerator::generateStableEventId(std::optional<std::string_view> a,
                                                          std::optional<std::string_view> b,
                                                          std::optional<std::string_view> c) {
    // An absent part and an empty one hash alike: "a", nothing and "c" give the input
    // a__c_<milliseconds>.
    return StringHashUtils::md5(std::string(a.value_or("")) + "_" + std::string(b.value_or("")) + "_" +
                                std::string(c.value_or("")) + "_" + std::to_string(TimeUtils::millisecondsTimestamp()));
}

std::string FixedUniqueIdGenerator::generateSimpleId() {
    std::string id = platform::Uuid::random().uuidString();
    std::erase(id, '-');
    return id;
}

}  // namespace qor
