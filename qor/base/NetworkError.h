// Public: the transport error of the HTTP layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qor {

// The transport error of the HTTP layer, raised by the HTTP client, the gzip codec, the request services and the
// JSON coder, and turned into QORError by QORErrorMapper. Two values are equal when they are the same case with
// equal payloads.
struct NetworkError {
    enum class Kind {
        invalidURL,       // text
        requestBuild,     // text
        transport,        // text
        badStatusCode,    // status, body
        businessError,    // code, message
        gzipCompress,     // text
        gzipDecompress,   // text
        jsonEncode,       // the encoder's error description
        jsonDecode,       // the decoder's error description
        requestTimeout,   // no payload
        invalidResponse,  // what was wrong with the answer, when known
    };

    Kind kind = Kind::invalidResponse;
    // The text payload; the body of badStatusCode; the message of businessError; the detail of invalidResponse.
    std::string text;
    // The status of badStatusCode; the code of businessError; 0 otherwise.
    std::int64_t number = 0;

    static NetworkError invalidURL(std::string text) { return {Kind::invalidURL, std::move(text), 0}; }
    static NetworkError requestBuild(std::string text) { return {Kind::requestBuild, std::move(text), 0}; }
    static NetworkError transport(std::string text) { return {Kind::transport, std::move(text), 0}; }
    static NetworkError badStatusCode(std::int64_t status, std::string body) {
        return {Kind::badStatusCode, std::move(body), status};
    }
    static NetworkError businessError(std::int64_t code, std::string message) {
        return {Kind::businessError, std::move(message), code};
    }
    static NetworkError gzipCompress(std::string text) { return {Kind::gzipCompress, std::move(text), 0}; }
    static NetworkError gzipDecompress(std::string text) { return {Kind::gzipDecompress, std::move(text), 0}; }
    static NetworkError jsonEncode(std::string text) { return {Kind::jsonEncode, std::move(text), 0}; }
    static NetworkError jsonDecode(std::string text) { return {Kind::jsonDecode, std::move(text), 0}; }
    static NetworkError requestTimeout() { return {Kind::requestTimeout, {}, 0}; }
    static NetworkError invalidResponse(std::string detail = {}) {
        return {Kind::invalidResponse, std::move(detail), 0};
    }

    // The case name with its payload: invalidURL("x"), badStatusCode(status: 404, body: "b"), requestTimeout;
    // invalidResponse alone without a detail, invalidResponse("d") with one.
    std::string description() const;

    bool operator==(const NetworkError&) const = default;
};

}  // namespace qor
