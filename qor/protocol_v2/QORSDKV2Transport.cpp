#include "qor/protocol_v2/QORSDKV2Transport.h"

#include <cmath>
#include <map>
#include <string>

#include "qor/network/RequestBuilder.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"

namespace qor::QORSDKV2Transport {

double clampedTimeout(double timeout) {
    if (std::isnan(timeout) || timeout < 0.1) return 0.1;
    return timeout;
}

HTTPResult post(HTTPClient& client, const platform::URL& url, platform::Bytes body, double timeout) {
    const std::string contentType(QORSDKV2Envelope::kContentType);
    const URLRequest request = RequestBuilder::makeRequest(url, HTTPMethod::post, std::move(body),
                                                           {{"Content-Type", contentType}, {"Accept", contentType}});
    return client.send(request, clampedTimeout(timeout));
}

}  // namespace qor::QORSDKV2Transport
