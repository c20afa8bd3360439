/*
 * Turns queued ad events into the bytes of an events request and reads the service's answer back.
 * encodeEventsRequest builds the header fields, writes the envelope and then nests each event
 * through writeEvent, the same routine encodeEvent uses for a single event, so both give the same
 * event bytes. decodeEventsResponse goes the other way and keeps the meta and the ids of the
 * events to send again. v2EventCode stands apart and maps report event types to numeric codes.
 * Nothing is kept between calls.
 */
#include "qor/protocol_v2/QORSDKV2EventMessages.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"

namespace qor {

std::optional<std::int64_t> v2EventCode(ReportEventType type) {
    using T = ReportEventType;
    switch (type) {
        // Several types share a code, for example close and playClose both give 15, so the type
        // can't be recovered from the code alone.
        case T::requestDown:
        case T::requestUpper: return 3;
        case T::fill:
        case T::fillCount: return 4;
        case T::show: return 12;
        case T::click: return 14;
        case T::close:
        case T::playClose: return 15;
        case T::play:
        case T::videoStart: return 17;
        case T::playSkip:
        case T::videoSkip:
        case T::splashSkip: return 16;
        case T::played:
        case T::videoEnd: return 21;
        case T::videoFirstQuartile: return 18;
        case T::videoMidpoint: return 19;
        case T::videoThirdQuartile: return 20;
        case T::videoError: return 22;
        case T::videoMute: return 23;
        case T::videoUnmute: return 24;
        case T::videoPause: return 25;
        case T::videoResume: return 26;
        case T::error:
        case T::timeout: return 8;
        case T::filterFill: return 5;
        case T::deeplinkSuccess: return 27;
        case T::deeplinkFail: return 28;
        case T::rewardEarned: return 31;
        case T::download:
        case T::install: return 29;
        case T::downloaded:
        case T::installed: return 30;
        // Named here rather than left to a default, so a compiler that checks switches over enums
        // can point out a newly added type.
        case T::open:
        case T::win:
        case T::loss: return std::nullopt;
    }
    // Reached only by a value outside the enumerators handled above.
    return std::nullopt;
}

// Field numbers rise from 1 to 11. Empty strings leave no field behind: an event without auction,
// bid and ad ids comes out as 1, 2, 3, 4, 5, 9, 10, 11 when it has one attribute.
void writeEvent(QORProtoWireWriter& writer, const QORSDKV2PendingEvent& event) {
    writer.appendStringField(1, event.eventId);
    writer.appendInt64Field(2, event.eventType);
    writer.appendInt64Field(3, event.eventTimeMilliseconds);
    writer.appendStringField(4, event.requestId);
    writer.appendStringField(5, event.traceId);
    writer.appendStringField(6, event.auctionId);
    writer.appendStringField(7, event.bidId);
    writer.appendStringField(8, event.adId);
    writer.appendStringField(9, event.placementId);
    writer.appendInt64Field(10, event.adFormat);
    // std::map already iterates in ascending key order.
    // The entry, not structured bindings, goes into the lambda: clang's analyzer reads captured bindings as unset.
    for (const auto& entry : event.attributes) {
        writer.appendMessageField(11, [&entry](QORProtoWireWriter& attribute) {
            // The cut comes after the map has sorted the full keys, so two keys that differ only
            // past character 128 are both written with the same text.
            attribute.appendStringField(1, platform::text::graphemePrefix(entry.first, 128));
            attribute.appendStringField(2, platform::text::graphemePrefix(entry.second, 512));
        });
    }
}

platform::Bytes encodeEvent(const QORSDKV2PendingEvent& event) {
    QORProtoWireWriter writer(256);
    writeEvent(writer, event);
    return writer.take();
}

platform::Bytes encodeEventsRequest(const std::vector<QORSDKV2PendingEvent>& events,
                                    const QORConfiguration& configuration, const QORSDKV2Session& session,
                                    const QORRequestContext& context) {
    // One token serves twice: as text for the header and, through the span, as raw bytes. Both
    // refer to the session's own string, without a terminating null in the span.
    const std::string& token = session.accessToken;
    const auto header = QORSDKV2Envelope::makeHeaderFields(
        QORSDKV2Envelope::kKindEvents, configuration, context, token,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    QORProtoWireWriter writer(384 + 256 * events.size());
    QORSDKV2Envelope::writeEnvelope(writer, header, configuration);
    for (const auto& event : events) {
        // Events follow the envelope's fields in vector order; an empty vector leaves the envelope
        // alone.
        writer.appendMessageField(3, [&](QORProtoWireWriter& inner) { writeEvent(inner, event); });
    }
    return writer.take();
}

// Fills a local response while the fields arrive and hands it out only when the whole input has
// decoded. An error anywhere discards the ids collected so far.
QORProtoWireResult<QORSDKV2EventsResponse> decodeEventsResponse(std::span<const std::uint8_t> bytes) {
    QORSDKV2EventsResponse response;
    auto status =
        decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            switch (tag.fieldNumber) {
                case 1:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        auto meta = QORSDKV2ResponseMeta::decode(inner);
                        if (!meta) return std::unexpected(meta.error());
                        response.meta = std::move(*meta);
                        return {};
                    });
                case 2:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        // Declared inside the callback, so each result starts empty and false and
                        // can't inherit a value from the one before.
                        std::string eventId;
                        bool accepted = false;
                        bool retryable = false;
                        auto result = decodeProtoFields(inner, [&](QORProtoWireReader& rr, QORProtoWireReader::Tag t) {
                            switch (t.fieldNumber) {
                                case 1: return rr.readString(eventId);
                                case 4: return rr.readFlag(accepted);
                                case 5: return rr.readFlag(retryable);
                                default: return rr.skipField(t.wireType);
                            }
                        });
                        if (!result) return result;
                        // Checked after the whole nested message is read, because its fields may
                        // come in any order. A result without the accepted field counts as not
                        // accepted. The set folds repeated ids into one.
                        if (retryable && !accepted && !eventId.empty())
                            response.retryEventIds.insert(std::move(eventId));
                        return {};
                    });
                // Unknown fields are stepped over by wire type, so an answer with additional
                // fields still decodes.
                default: return r.skipField(tag.wireType);
            }
        });
    if (!status) return std::unexpected(status.error());
    return response;
}

}  // namespace qor
