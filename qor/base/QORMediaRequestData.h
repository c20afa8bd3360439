// Public: identifiers and device facts the host hands over for ad requests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/EnumNames.h"

namespace qor {

class QORConsentConfig;

// Identifiers and device facts the host collected itself and may hand to the SDK for ad requests. The SDK never
// collects these; it normalises what it is given (`make`) and keeps only what the user's consent permits
// (`filteredByConsent`). An empty text means "not given". Plain field writes store what they are given.
struct QORMediaRequestData {
    enum class HashAlgorithm { none, md5, sha256 };

    // Bounds of what one record can carry into a request.
    static constexpr std::size_t kMaxValueCharacters = 512;
    static constexpr std::size_t kMaxSignalPairs = 32;
    static constexpr std::size_t kMaxSignalKeyCharacters = 64;
    static constexpr std::size_t kMaxPackages = 256;

    std::string oaid;
    std::string oaidHash;
    std::string androidID;
    std::string androidIDHash;
    std::string imei;
    std::string imeiHash;
    std::string imsi;
    std::string iccid;
    std::string meid;
    std::string mac;
    std::string macHash;
    std::string deviceSerialNumber;
    std::string idfa;
    std::string idfaHash;
    std::string idfv;
    std::string idfvHash;
    std::string caid;
    std::string caidHash;
    std::string caidVersion;
    std::string openUDID;
    std::string aaid;
    std::string paid;
    std::string appScopedID;
    HashAlgorithm hashAlgorithm = HashAlgorithm::none;
    std::string brand;
    std::string manufacturer;
    std::string model;
    std::string language;
    std::string countryCode;
    std::string timeZone;
    std::string ip;
    std::string ipv6;
    std::string wifiIdentifier;
    std::string userAgent;
    std::int64_t cpuCoreCount = 0;
    std::int64_t totalMemoryBytes = 0;
    std::int64_t totalDiskBytes = 0;
    std::map<std::string, std::string> runtimeSignals;
    std::map<std::string, std::string> sensorSignals;
    std::vector<std::string> installedPackages;

    // The memberwise initialiser: every text through normalizedValue, counts below 1 as 0, signals and packages
    // through their normalisers; the hash algorithm unchanged.
    static QORMediaRequestData make(const QORMediaRequestData& values);

    // A new record holding only what the consent permits; the receiver is unchanged and nothing is normalised
    // again.
    QORMediaRequestData filteredByConsent(const QORConsentConfig& consent) const;

    // Anything at all to send (the hash algorithm alone does not count).
    bool hasAnyValue() const;
    // Any of the 22 identifier texts (the CAID version does not count).
    bool hasAnyIdentifier() const;

    // Trimmed; empty when longer than 512 user-perceived characters or when it reads "null" in any case.
    static std::string normalizedValue(std::string_view text);
    // Only the 32 smallest raw keys are examined; pairs with an empty key, a key over 64 characters or an empty
    // value are dropped; when two keys normalise alike, the later one in key order wins.
    static std::map<std::string, std::string> normalizedSignals(const std::map<std::string, std::string>& signals);
    // Normalised, blanks dropped, duplicates removed, sorted, at most the 256 smallest.
    static std::vector<std::string> normalizedPackages(const std::vector<std::string>& packages);

    bool operator==(const QORMediaRequestData&) const = default;

    // The 33 text fields in declaration order, and the 22 that are identifiers.
    static const std::array<std::string QORMediaRequestData::*, 33>& textFields();
    static const std::array<std::string QORMediaRequestData::*, 22>& identifierFields();
    // The seven hash texts.
    static const std::array<std::string QORMediaRequestData::*, 7>& hashFields();
};

// "NONE", "MD5", "SHA256"; construction from text is exact.
template <>
struct EnumNames<QORMediaRequestData::HashAlgorithm> {
    using E = QORMediaRequestData::HashAlgorithm;
    static constexpr std::array<EnumName<E>, 3> table{{{E::none, "NONE"}, {E::md5, "MD5"}, {E::sha256, "SHA256"}}};
};

}  // namespace qor
