// Internal: the JSON ad request and its parts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qor/base/NetworkError.h"
#include "qor/network/DeviceInfo.h"
#include "qor/platform/Bytes.h"

#include "qor/base/JsonCoding.h"

namespace qor {

namespace platform {
class JsonTextWriter;
}

// The parts of the JSON ad request. Each writes one JSON object with exactly its keys (absent optionals left
// out, never null) and reads strictly: required keys present and of their JSON type, other keys ignored.

struct AppInfo {
    std::string id;        // "id"
    std::string name;      // "name"
    std::string bundle;    // "bundle"
    std::string ver;       // "ver"
    std::string packages;  // "packages"

    bool operator==(const AppInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<AppInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

struct NativeInfo {
    std::int64_t w = 0;        // "w"
    std::int64_t h = 0;        // "h"
    std::int64_t iamount = 0;  // "iamount"

    bool operator==(const NativeInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<NativeInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

struct ImpInfo {
    std::string id;           // "id"
    std::int64_t type = 0;    // "type"
    std::string tagid;        // "tagid"
    std::int64_t dplink = 0;  // "dplink"
    std::string sp;           // "sp": installed package names joined with ","
    NativeInfo natives;       // "natives": one object, not an array

    bool operator==(const ImpInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<ImpInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

struct NetworkInfo {
    // 0 unknown or no usable path, 1 wired Ethernet, 2 Wi-Fi, 3 cellular.
    std::int64_t connectionType = 0;  // "connection_type"
    std::string ip;                   // "ip"
    std::string ipv6;                 // "ipv6"
    std::int64_t carrier = 0;         // "carrier"

    bool operator==(const NetworkInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<NetworkInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

struct GeoInfo {
    double lat = 0;         // "lat"
    double lon = 0;         // "lon"
    std::int64_t type = 0;  // "type"
    std::string country;    // "country"
    std::string region;     // "region"
    std::string city;       // "city"

    bool operator==(const GeoInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<GeoInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

struct UserInfo {
    std::string id;                       // "id"
    std::optional<std::int64_t> yob;      // "yob"
    std::optional<std::string> gender;    // "gender"
    std::optional<std::string> keywords;  // "keywords"

    bool operator==(const UserInfo&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<UserInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

// The JSON ad request the ad request service posts (gzip-compressed) on the JSON route.
struct AdRequest {
    std::string id;                        // "id": the body's own id, a lower-case UUID
    std::string version;                   // "version"
    DeviceInfo device;                     // "device"
    NetworkInfo network;                   // "network"
    GeoInfo geo;                           // "geo"
    AppInfo app;                           // "app"
    ImpInfo imp;                           // "imp": one object, not an array
    std::optional<std::int64_t> bidfloor;  // "bidfloor"
    UserInfo user;                         // "user"

    bool operator==(const AdRequest&) const = default;
    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    static std::expected<AdRequest, JsonDecodingError> fromJson(const platform::JsonValue& value);

    // Compact JSON as the JSON coder writes it ("/" escaped); jsonEncode when a value cannot be written.
    std::expected<platform::Bytes, NetworkError> encode() const;
    // The same JSON as text, without the copy into bytes.
    std::expected<std::string, NetworkError> encodedText() const;
    // The same text written into `text`, reusing its room; on failure `text` is left empty.
    std::expected<void, NetworkError> encodeText(std::string& text) const;
    // jsonDecode carrying the decoder's description when the bytes are no ad request.
    static std::expected<AdRequest, NetworkError> decode(const platform::Bytes& json);
};

}  // namespace qor
