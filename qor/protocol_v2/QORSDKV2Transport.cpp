#include "qor/protocol_v2/QORSDKV2Transport.h"

#include <cmath>
#include <map>
#include <string>

#include "qor/network/RequestBuilder.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"

namespace qor::QORSDKV2Transport {

namespace {

URLRequest makePost(const platform::URL& url, platform::Bytes body) {
    const std::string contentType(QORSDKV2Envelope::kContentType);
    return RequestBuilder::makeRequest(url, HTTPMethod::post, std::move(body),
                                       {{"Content-Type", contentType}, {"Accept", contentType}});
}

}  // namespace

double clampedTimeout(double timeout) {
    if (std::isnan(timeout) || timeout < 0.1) return 0.1;
    return timeout;
}

HTTPResult post(HTTPClient& client, const platform::URL& url, platform::Bytes body, double timeout) {
    return client.send(makePost(url, std::move(body)), clampedTimeout(timeout));
}

void startPost(HTTPClient& client, const std::shared_ptr<platform::TaskContext>& context, const platform::URL& url,
               platform::Bytes body, double timeout, std::function<void(HTTPResult)> completion) {
    client.startWithin(context, makePost(url, std::move(body)), clampedTimeout(timeout), std::move(completion));
}

}  // namespace qor::QORSDKV2Transport
