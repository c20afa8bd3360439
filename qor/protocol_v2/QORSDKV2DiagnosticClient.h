// Internal: asks the service to check the integration.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORSDKV2DiagnosticResult.h"
#include "qor/protocol_v2/QORSDKV2Error.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/protocol_v2/QORSDKV2Session.h"

namespace qor {

struct QORConfiguration;

// Asks the service to check the integration over the current session: a trace id to examine, a short state
// summary and the host's recent error codes. Nothing is stored or retried; the runtime is only read.
class QORSDKV2DiagnosticClient {
public:
    explicit QORSDKV2DiagnosticClient(std::shared_ptr<HTTPClient> httpClient) : httpClient_(std::move(httpClient)) {}

    // Blocking: call it from a task. Without a usable session it fails before any request ("SDK V2 session is
    // not ready"); a non-2xx status or an empty body fails with "diagnostic HTTP <status>", a service error with
    // its message; URL, transport and wire errors pass unchanged.
    std::expected<QORSDKV2DiagnosticResult, QORSDKV2Error> requestDiagnostics(
        const QORConfiguration& configuration, std::string_view targetTraceId, std::string_view summary,
        const std::vector<std::string>& recentErrorCodes) const;

    // Trimmed; empty when blank or "null" in any case; else its first `maxCharacters` user-perceived characters.
    static std::string limitedText(std::string_view text, std::size_t maxCharacters);
    // invalidResponseFormat, module sdk, operation "sdkV2Diagnostics", "响应结构异常", the message (or
    // "SDK V2 diagnostic failed").
    static QORError makeDiagnosticsError(std::string message);

    // The DIAGNOSTIC request: header and app message, then the target trace id (field 3, at most 128 characters),
    // the summary (4, at most 1024) and of the first 20 error codes each non-blank, non-"null" one cut to 64
    // characters (5, repeated).
    static platform::Bytes encodeDiagnosticsRequest(const QORConfiguration& configuration,
                                                    const QORSDKV2Session& session, const QORRequestContext& context,
                                                    std::string_view targetTraceId, std::string_view summary,
                                                    const std::vector<std::string>& recentErrorCodes);
    struct Response {
        QORSDKV2ResponseMeta meta;
        QORSDKV2DiagnosticResult result;
    };
    static QORProtoWireResult<Response> decodeDiagnosticsResponse(std::span<const std::uint8_t> bytes);

    const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

private:
    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
