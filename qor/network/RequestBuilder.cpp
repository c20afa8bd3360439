#include "qor/network/RequestBuilder.h"

namespace qor::RequestBuilder {

namespace {

std::string_view trimmedSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

enum class PathForm { plain, encoded };

std::expected<platform::URL, NetworkError> joinURL(std::string_view base, std::string_view path, PathForm form,
                                                   const std::vector<platform::URLQueryItem>& query) {
    auto components = platform::URLComponents::parse(base);
    if (!components) return std::unexpected(NetworkError::invalidURL(std::string(base)));

    const std::string basePath(trimmedSlashes(components->percentEncodedPath()));
    const std::string_view relative = trimmedSlashes(path);
    // The base path is kept as written (already encoded); a plain relative part is encoded as a path.
    std::string encoded;
    if (!basePath.empty()) encoded = "/" + basePath;
    if (!relative.empty()) {
        if (form == PathForm::encoded) {
            encoded += "/" + std::string(relative);
        } else {
            platform::URLComponents relativeOnly;
            relativeOnly.setPath(relative);
            encoded += "/" + relativeOnly.percentEncodedPath();
        }
    }
    if (!components->setPercentEncodedPath(encoded)) {
        return std::unexpected(NetworkError::invalidURL(std::string(base) + std::string(path)));
    }
    if (!query.empty()) components->setQueryItems(query);

    auto url = components->url();
    if (!url) return std::unexpected(NetworkError::invalidURL(std::string(base) + std::string(path)));
    return *url;
}

}  // namespace

std::expected<platform::URL, NetworkError> makeURL(std::string_view base, std::string_view path,
                                                   const std::vector<platform::URLQueryItem>& query) {
    return joinURL(base, path, PathForm::plain, query);
}

std::expected<platform::URL, NetworkError> makeURLWithEncodedPath(std::string_view base, std::string_view encodedPath) {
    return joinURL(base, encodedPath, PathForm::encoded, {});
}

URLRequest makeRequest(const platform::URL& url, HTTPMethod method, const std::optional<platform::Bytes>& body,
                       const std::map<std::string, std::string>& headers) {
    URLRequest request;
    request.url = url.absoluteString();
    request.method = std::string(toString(method));
    request.timeoutSeconds = 60.0;
    if (body) request.body = *body;
    for (const auto& [name, value] : headers) request.headers.set(name, value);
    return request;
}

}  // namespace qor::RequestBuilder
