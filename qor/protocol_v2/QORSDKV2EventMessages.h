// Internal: the second-generation events request and answer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2PendingEvent.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/protocol_v2/QORSDKV2Session.h"
#include "qor/reporting/ReportEventType.h"

namespace qor {

struct QORConfiguration;

// A decoded EVENTS answer: the meta and the ids the service wants sent again.
struct QORSDKV2EventsResponse {
    QORSDKV2ResponseMeta meta;
    // Results that are retryable, not accepted and carry an id.
    std::set<std::string> retryEventIds;

    bool operator==(const QORSDKV2EventsResponse&) const = default;
};

// The protocol's event code of a report event type; nothing for open, win and loss.
std::optional<std::int64_t> v2EventCode(ReportEventType type);

// The EVENTS request: the header signed with the session's access token, the app message, one event message per
// event in queue order.
platform::Bytes encodeEventsRequest(const std::vector<QORSDKV2PendingEvent>& events,
                                    const QORConfiguration& configuration, const QORSDKV2Session& session,
                                    const QORRequestContext& context);
// One event message; attributes sorted by key, keys cut to 128 and values to 512 user-perceived characters.
void writeEvent(QORProtoWireWriter& writer, const QORSDKV2PendingEvent& event);
platform::Bytes encodeEvent(const QORSDKV2PendingEvent& event);

QORProtoWireResult<QORSDKV2EventsResponse> decodeEventsResponse(std::span<const std::uint8_t> bytes);

}  // namespace qor
