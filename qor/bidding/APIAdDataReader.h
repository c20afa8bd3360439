// Internal: reads an outside supplier's loosely typed ad data into a bid.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/response/AdResponse.h"

namespace qor {

class SdkSupplier;

// Reads an outside supplier's loosely typed ad data into the SDK's bid record. Lenient throughout: alternative
// keys, numbers as text and text as numbers, blank text counts as missing, and a field that cannot be read is
// simply absent; nothing here fails. Whether the result can be shown is for the material check and the format's
// mapper to decide.
//
// The readers are virtual so that a supplier adapter may replace one and have buildBid use its version. No
// state: any thread.
//
//     APIAdDataReader reader;
//     Bid bid = reader.buildBid(adData, supplier);   // supplier may be null
class APIAdDataReader {
public:
    APIAdDataReader() = default;
    virtual ~APIAdDataReader() = default;

    // A text as it is; an integer as its digits, another finite number in its shortest form (100.0 gives "100",
    // 2.5 gives "2.5"); a flag as "1" or "0". Null, lists, maps and opaque objects give nothing.
    static std::optional<std::string> readText(const platform::JsonValue* value);
    // An integer; a finite number cut toward zero when that fits 64 bits; a flag as 1 or 0; a text that, trimmed,
    // is an optional sign and decimal digits within 64 bits. Anything else gives nothing.
    static std::optional<std::int64_t> readInteger(const platform::JsonValue* value);
    // readText trimmed, nothing when blank.
    static std::optional<std::string> readTrimmedText(const platform::JsonValue* value);

    // The URLs of a list (texts trimmed; a map's "url", else its "src"; another element's own text) or of a
    // single value; blanks dropped, order kept. Never an empty list.
    virtual std::optional<std::vector<std::string>> extractURLList(const platform::JsonValue* value) const;
    // The {"event"|"key", "urls"} maps of a list that have both parts. Never an empty list.
    virtual std::optional<std::vector<TrackingEvent>> extractTrackingEvents(const platform::JsonValue* value) const;
    // "images", else the first of "image", "imageurl", "imageUrl"; possibly empty.
    virtual std::vector<std::string> extractImages(const platform::JsonObject& adData) const;
    // A VideoAsset kept under "video"; a URL text under "video"; a nested "video" map (which alone decides); else
    // the flat "videourl"/"videoUrl" keys of the map itself.
    virtual std::optional<VideoAsset> extractVideo(const platform::JsonObject& adData) const;
    // The "app" map, its texts untrimmed.
    virtual std::optional<RespApp> extractApp(const platform::JsonObject& adData) const;
    // The whole bid; the supplier (may be null) fills the id, impression id, ad id and price the data lacks.
    virtual Bid buildBid(const platform::JsonObject& adData, const std::shared_ptr<SdkSupplier>& supplier) const;

    // The first trimmed "requestId"/"request_id" of the data; else the supplier's request id; else nothing.
    static std::optional<std::string> requestIdOf(const platform::JsonObject& adData,
                                                  const std::shared_ptr<SdkSupplier>& supplier);
    // The first trimmed "traceId"/"trace_id" of the data.
    static std::optional<std::string> traceIdOf(const platform::JsonObject& adData);
};

}  // namespace qor
