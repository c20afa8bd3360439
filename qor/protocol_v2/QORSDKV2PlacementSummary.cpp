/*
 * Decodes one placement's settings from protobuf bytes. Each known field goes through the reader
 * call that fits its type, straight into a local summary. Once the whole input is read, the three
 * lists of numbers are sorted and freed of duplicates, and the summary is returned; if a read
 * fails, the caller gets the error and no half-filled summary.
 */
#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"

#include <algorithm>

namespace qor {

namespace {

// std::unique drops only equal neighbours, so the sort must come first: 3, 1, 3 becomes 1, 3, 3
// and then 1, 3.
void makeDistinctAscending(std::vector<std::int64_t>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

QORProtoWireResult<QORSDKV2PlacementSummary> QORSDKV2PlacementSummary::decode(std::span<const std::uint8_t> bytes) {
    QORSDKV2PlacementSummary s;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return r.readString(s.placementId);
            case 2: return r.readInt64(s.adFormat);
            // The wire type is passed along because repeated numbers may come packed in one
            // length-delimited field or as one varint per field.
            case 3: return r.appendRepeatedVarint(tag.wireType, s.templateStyles);
            case 4: return r.appendRepeatedVarint(tag.wireType, s.renderModes);
            case 5: return r.readInt64(s.requestTimeoutMilliseconds);
            case 6: return r.readInt64(s.cacheTTLSeconds);
            case 7: return r.readFlag(s.cacheAllowed);
            case 8: return r.readFlag(s.preloadAllowed);
            case 9: return r.readFlag(s.oneTimeDisplay);
            case 10: return r.readInt64(s.closeDelaySeconds);
            case 11: return r.readInt64(s.skipAfterSeconds);
            // Adds one string per occurrence. Unlike the lists of numbers, the strings aren't
            // sorted or freed of duplicates below.
            case 12: return r.appendString(s.enabledDSPCodes);
            case 13: return r.readInt64(s.widthPixels);
            case 14: return r.readInt64(s.heightPixels);
            case 15: return r.readInt64(s.orientation);
            case 16: return r.appendString(s.mimeTypes);
            case 17: return r.readInt64(s.autoRefreshSeconds);
            case 18: return r.readInt64(s.frequencyIntervalSeconds);
            case 19: return r.readInt64(s.qpsLimit);
            case 20: return r.readInt64(s.bidFloorMicros);
            case 21: return r.readString(s.auctionMode);
            case 22: return r.readInt64(s.dspTimeoutMilliseconds);
            case 23: return r.readInt64(s.videoMinimumDurationMilliseconds);
            case 24: return r.readInt64(s.videoMaximumDurationMilliseconds);
            case 28: return r.appendRepeatedVarint(tag.wireType, s.interactionTypes);
            case 29: return r.readFlag(s.deepLinkAllowed);
            case 30: return r.readString(s.fallbackPolicy);
            case 31: return r.readFlag(s.testAdsAllowed);
            case 32: return r.readFlag(s.hotStartAllowed);
            case 33: return r.readInt64(s.interactionSensitivity);
            case 34: return r.readFlag(s.refreshVisibleOnly);
            case 35: return r.readString(s.displayStyle);
            // 25 to 27 have no case and end up here like any unknown number: the value is stepped
            // over and decoding goes on.
            default: return r.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    // Done after the loop, since occurrences of a repeated field may be spread over the message.
    makeDistinctAscending(s.templateStyles);
    makeDistinctAscending(s.renderModes);
    makeDistinctAscending(s.interactionTypes);
    return s;
}

}  // namespace qor
