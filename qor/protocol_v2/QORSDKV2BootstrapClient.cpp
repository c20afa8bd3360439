#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"

#include <cmath>
#include <map>
#include <string>

#include "qor/network/RequestBuilder.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"

namespace qor {

double QORSDKV2BootstrapClient::clampedTimeout(double timeout) {
    if (std::isnan(timeout) || timeout < 0.1) return 0.1;
    return timeout;
}

std::expected<platform::Bytes, QORSDKV2Error> QORSDKV2BootstrapClient::send(const platform::Bytes& body,
                                                                            std::string_view baseURL,
                                                                            std::string_view path,
                                                                            double timeout) const {
    auto url = RequestBuilder::makeURL(baseURL, path);
    if (!url) return std::unexpected(url.error());
    const std::string contentType(QORSDKV2Envelope::kContentType);
    const URLRequest request = RequestBuilder::makeRequest(*url, HTTPMethod::post, body,
                                                           {{"Content-Type", contentType}, {"Accept", contentType}});
    auto response = httpClient_->send(request, clampedTimeout(timeout));
    if (!response) return std::unexpected(response.error());
    if (response->statusCode < 200 || response->statusCode > 299 || response->data.empty()) {
        return std::unexpected(makeProtocolError(std::string(path), "HTTP " + std::to_string(response->statusCode)));
    }
    return std::move(response->data);
}

}  // namespace qor
