// Internal: joins service URLs and builds requests with the SDK's defaults.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/NetworkError.h"
#include "qor/network/HTTPClient.h"
#include "qor/network/HTTPMethod.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"

// Joins service URLs and builds requests with the SDK's request defaults.
namespace qor::RequestBuilder {

// The base URL with `path` appended: outer slashes of the base's path and of `path` are trimmed and one slash put
// between them (inner slashes stay). A non-empty `query` replaces the base's query; an empty one keeps it.
// Fails with invalidURL carrying `base` when it does not parse, or `base` + `path` when no URL can be formed.
std::expected<platform::URL, NetworkError> makeURL(std::string_view base, std::string_view path,
                                                   const std::vector<platform::URLQueryItem>& query = {});

// As makeURL, for a path that is already percent-encoded (as a service announced it): used as it stands, so
// "%20" stays "%20". Fails as makeURL does, also when the path is not a valid encoded path.
std::expected<platform::URL, NetworkError> makeURLWithEncodedPath(std::string_view base, std::string_view encodedPath);

// A request with a 60 s time limit, the method, the body (none when absent) and each header set in turn. A body
// handed over is moved into the request.
URLRequest makeRequest(const platform::URL& url, HTTPMethod method, std::optional<platform::Bytes> body,
                       const std::map<std::string, std::string>& headers);

}  // namespace qor::RequestBuilder
