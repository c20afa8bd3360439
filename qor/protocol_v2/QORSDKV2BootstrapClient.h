// Internal: opens a second-generation session.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORSDKV2Error.h"
#include "qor/protocol_v2/QORSDKV2InitDeviceSnapshot.h"
#include "qor/protocol_v2/QORSDKV2InitPrivacySnapshot.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/protocol_v2/QORSDKV2Session.h"

namespace qor {

struct QORConfiguration;

// A decoded init answer: the meta and the session it opens (token, expiry, config version and the bootstrap
// values).
struct QORSDKV2InitResponse {
    QORSDKV2ResponseMeta meta;
    QORSDKV2Session session;

    bool operator==(const QORSDKV2InitResponse&) const = default;
};

// Opens a second-generation session: the init exchange, then at once the config exchange, and both results into
// the runtime, but only while the runtime generation the bootstrap began under is still current. No state of its
// own; every call is independent.
class QORSDKV2BootstrapClient {
public:
    explicit QORSDKV2BootstrapClient(std::shared_ptr<HTTPClient> httpClient) : httpClient_(std::move(httpClient)) {}

    // Init then config, stored in the runtime under `expectedGeneration` (absent: the runtime's generation at the
    // start of the call). Blocking: call it from a task. Nothing is stored when any step fails; a reset of the
    // runtime meanwhile fails with requestCancelled ("stale SDK V2 runtime generation", operation
    // "sdkV2Bootstrap") and leaves the runtime as the reset left it.
    std::expected<void, QORSDKV2Error> bootstrap(const QORConfiguration& configuration,
                                                 std::optional<std::uint64_t> expectedGeneration = std::nullopt) const;

    // A fresh configuration snapshot for `generation`: a config exchange over the current session, or a whole
    // bootstrap when there is no usable session. A generation that is not current fails with the stale-generation
    // error of the refresh before anything is sent.
    std::expected<void, QORSDKV2Error> refreshConfig(const QORConfiguration& configuration,
                                                     std::uint64_t generation) const;

    // POSTs one encoded request to `baseURL` + `path` and returns the body of a 2xx answer that has one; other
    // statuses and empty bodies fail with the protocol error "HTTP " and the status, whose operation is the path.
    // URL and transport errors pass unchanged. Nothing is retried.
    std::expected<platform::Bytes, QORSDKV2Error> send(const platform::Bytes& body, std::string_view baseURL,
                                                       std::string_view path, double timeout) const;

    // max(timeout, 0.1); 0.1 for a value that is not a number.
    static double clampedTimeout(double timeout);

    // Capabilities the init request announces: 1 to 12, and 13 while Open Measurement is available.
    static std::vector<std::int64_t> capabilityCodes();
    // The line the init signature covers after the header lines: "INIT2|0.4.0-beta|2.0|IOS|<os>|<codes>|" and the
    // consent flags ("1"/"0"), versions and consent time.
    static std::string initPayloadLine(const QORSDKV2InitPrivacySnapshot& privacy, std::string_view osVersion,
                                       const std::vector<std::int64_t>& capabilities);
    // The INIT request, signed with the SHA-256 digest of the authentication token. The first form reads the device
    // now (on the main thread).
    static platform::Bytes encodeInitRequest(const QORConfiguration& configuration, const QORRequestContext& context);
    static platform::Bytes encodeInitRequest(const QORConfiguration& configuration, const QORRequestContext& context,
                                             const QORSDKV2InitDeviceSnapshot& device,
                                             const std::vector<std::int64_t>& capabilities);
    // The init answer; accepted capabilities come back distinct, positive and ascending.
    static QORProtoWireResult<QORSDKV2InitResponse> decodeInitResponse(std::span<const std::uint8_t> bytes);

    // requestCancelled, "请求已取消", "stale SDK V2 runtime generation", module sdk, the given operation.
    static QORError staleGenerationError(std::string operation);

    const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

private:
    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
