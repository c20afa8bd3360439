// Internal: the device as the second-generation init request describes it.
#pragma once

#include <cstdint>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"

namespace qor {

// The device as the init request describes it (field 5): no model, language or time zone, the system version
// and the main screen in pixels.
struct QORSDKV2InitDeviceSnapshot {
    std::string model;                    // 3: always empty
    std::string osVersion;                // 5: "17.4.1"
    std::int64_t screenWidthPixels = 0;   // 6: bounds width × scale, truncated
    std::int64_t screenHeightPixels = 0;  // 7
    double screenDensity = 0;             // 8: the scale
    std::string language;                 // 10: always empty
    std::string timezone;                 // 11: always empty
    std::int64_t orientation = 1;         // 12: 2 when the bounds are wider than high, else 1

    // Reads the screen on the main thread (waiting for it when called elsewhere) and the system version.
    static QORSDKV2InitDeviceSnapshot current();

    // Fields 3 to 12; field 4 is always "iOS", fields 1 and 2 are never written.
    void write(QORProtoWireWriter& writer) const;
    platform::Bytes encode() const;

    bool operator==(const QORSDKV2InitDeviceSnapshot&) const = default;
};

}  // namespace qor
