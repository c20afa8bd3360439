/*
 * Cleans a record of identifiers and device facts, cuts it down to what a consent permits, and
 * tells whether anything is left in it. make builds the cleaned copy, and its text, signal and
 * package steps all rest on normalizedValue. filteredByConsent works on the record as it stands,
 * so make has to run first where clean values are wanted. Lists of member pointers let the loops
 * reach the text fields without naming them.
 */
#include "qor/base/QORMediaRequestData.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "qor/base/QORConsentConfig.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

using D = QORMediaRequestData;

std::int64_t positiveOrZero(std::int64_t value) { return value > 0 ? value : 0; }

}  // namespace

// A text field missing from this list would come out of make empty and go unnoticed by
// hasAnyValue.
const std::array<std::string D::*, 33>& D::textFields() {
    static const std::array<std::string D::*, 33> fields = {
        &D::oaid,         &D::oaidHash,       &D::androidID, &D::androidIDHash, &D::imei,        &D::imeiHash,
        &D::imsi,         &D::iccid,          &D::meid,      &D::mac,           &D::macHash,     &D::deviceSerialNumber,
        &D::idfa,         &D::idfaHash,       &D::idfv,      &D::idfvHash,      &D::caid,        &D::caidHash,
        &D::caidVersion,  &D::openUDID,       &D::aaid,      &D::paid,          &D::appScopedID, &D::brand,
        &D::manufacturer, &D::model,          &D::language,  &D::countryCode,   &D::timeZone,    &D::ip,
        &D::ipv6,         &D::wifiIdentifier, &D::userAgent,
    };
    return fields;
}

// The text fields less 11 that describe the device, its network or the CAID version: 33 - 11 = 22.
const std::array<std::string D::*, 22>& D::identifierFields() {
    static const std::array<std::string D::*, 22> fields = {
        &D::oaid,     &D::oaidHash, &D::androidID, &D::androidIDHash, &D::imei,    &D::imeiHash,
        &D::imsi,     &D::iccid,    &D::meid,      &D::mac,           &D::macHash, &D::deviceSerialNumber,
        &D::idfa,     &D::idfaHash, &D::idfv,      &D::idfvHash,      &D::caid,    &D::caidHash,
        &D::openUDID, &D::aaid,     &D::paid,      &D::appScopedID,
    };
    return fields;
}

const std::array<std::string D::*, 7>& D::hashFields() {
    static const std::array<std::string D::*, 7> fields = {&D::oaidHash, &D::androidIDHash, &D::imeiHash, &D::macHash,
                                                           &D::idfaHash, &D::idfvHash,      &D::caidHash};
    return fields;
}

std::string D::normalizedValue(std::string_view text) {
    // Trimming comes first, so surrounding blanks neither count toward the 512 characters nor hide
    // a "null".
    const std::string_view trimmed = platform::text::trimmedView(text);
    // Byte length bounds the character count, so most values skip the grapheme walk.
    if (trimmed.size() > kMaxValueCharacters && platform::text::graphemeCount(trimmed) > kMaxValueCharacters) {
        return {};
    }
    if (trimmed.size() == 4 && platform::text::equalsIgnoringCase(trimmed, "null")) return {};
    return std::string(trimmed);
}

std::map<std::string, std::string> D::normalizedSignals(const std::map<std::string, std::string>& signals) {
    std::map<std::string, std::string> result;
    std::size_t examined = 0;
    // The map is already in ascending key order.
    for (const auto& [rawKey, rawValue] : signals) {
        // Counts the pairs looked at, not those kept: the 33rd pair ends the loop even when
        // earlier ones were dropped.
        if (examined++ == kMaxSignalPairs) break;
        std::string key = normalizedValue(rawKey);
        std::string value = normalizedValue(rawValue);
        if (key.empty() || value.empty()) continue;
        // Bytes are compared first because that is cheap; 64 characters of three bytes make 192
        // bytes and still pass the second test.
        if (key.size() > kMaxSignalKeyCharacters && platform::text::graphemeCount(key) > kMaxSignalKeyCharacters) {
            continue;
        }
        // Two raw keys can become equal once trimmed; a plain insert would keep the earlier value
        // instead of the later one.
        result.insert_or_assign(std::move(key), std::move(value));
    }
    return result;
}

std::vector<std::string> D::normalizedPackages(const std::vector<std::string>& packages) {
    // The set sorts and removes duplicates after trimming, so the cap below keeps the smallest
    // names, whatever order they were given in.
    std::set<std::string> unique;
    for (const std::string& entry : packages) {
        std::string value = normalizedValue(entry);
        if (!value.empty()) unique.insert(std::move(value));
    }
    std::vector<std::string> result;
    result.reserve(std::min(unique.size(), kMaxPackages));
    for (auto& value : unique) {
        if (result.size() == kMaxPackages) break;
        result.push_back(value);
    }
    return result;
}

D D::make(const D& values) {
    D result;
    for (auto field : textFields()) result.*field = normalizedValue(values.*field);
    result.hashAlgorithm = values.hashAlgorithm;
    result.cpuCoreCount = positiveOrZero(values.cpuCoreCount);
    result.totalMemoryBytes = positiveOrZero(values.totalMemoryBytes);
    result.totalDiskBytes = positiveOrZero(values.totalDiskBytes);
    result.runtimeSignals = normalizedSignals(values.runtimeSignals);
    result.sensorSignals = normalizedSignals(values.sensorSignals);
    result.installedPackages = normalizedPackages(values.installedPackages);
    return result;
}

// Starts from the whole record or an empty one, adds what the vendor and device permissions grant,
// then clears. The clearing steps must stay last, since they override what the media permission
// let through.
D D::filteredByConsent(const QORConsentConfig& consent) const {
    const bool media = consent.permitsMediaProvidedRequestData();
    const bool vendor = consent.permitsVendorIdentifier();
    const bool device = consent.permitsBasicDeviceInfo();
    if (!media && !vendor && !device) return D{};

    D result = media ? *this : D{};
    // Only the plain identifier is copied; its hash needs the media permission.
    if (vendor) result.idfv = idfv;
    if (device) {
        result.brand = brand;
        result.manufacturer = manufacturer;
        result.model = model;
        result.userAgent = userAgent;
    }
    if (consent.trackingStatus() != QORConsentConfig::TrackingStatus::authorized) {
        result.idfa.clear();
        result.idfaHash.clear();
    }
    // Reads this record's algorithm, not the result's. Without the media permission the result has
    // no hashes to clear anyway.
    if (hashAlgorithm == HashAlgorithm::none) {
        for (auto field : hashFields()) (result.*field).clear();
    }
    if (!(media && consent.installedApplicationListAllowed())) result.installedPackages.clear();
    return result;
}

bool D::hasAnyValue() const {
    if (!installedPackages.empty() || !runtimeSignals.empty() || !sensorSignals.empty()) return true;
    // A negative count written straight into a field counts as absent, just like 0.
    if (cpuCoreCount >= 1 || totalMemoryBytes >= 1 || totalDiskBytes >= 1) return true;
    for (auto field : textFields()) {
        if (!(this->*field).empty()) return true;
    }
    return false;
}

bool D::hasAnyIdentifier() const {
    for (auto field : identifierFields()) {
        if (!(this->*field).empty()) return true;
    }
    return false;
}

}  // namespace qor
