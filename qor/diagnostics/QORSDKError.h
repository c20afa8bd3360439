// Internal: an older public error enumeration the SDK never raises.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "qor/base/NetworkError.h"

namespace qor {

// An older public error enumeration declared for hosts; the SDK never raises it (its own failures are QORError).
// Equal when the same case with equal payloads.
struct QORSDKError {
    enum class Kind { invalidConfiguration, network, encoding, decoding, gzip, privacy, service, notInitialized };

    Kind kind = Kind::notInitialized;
    std::string message;                       // the message of the cases that carry one
    std::optional<NetworkError> networkError;  // the payload of `network`

    static QORSDKError invalidConfiguration(std::string message) {
        return {Kind::invalidConfiguration, std::move(message), {}};
    }
    static QORSDKError network(NetworkError error) { return {Kind::network, {}, std::move(error)}; }
    static QORSDKError encoding(std::string message) { return {Kind::encoding, std::move(message), {}}; }
    static QORSDKError decoding(std::string message) { return {Kind::decoding, std::move(message), {}}; }
    static QORSDKError gzip(std::string message) { return {Kind::gzip, std::move(message), {}}; }
    static QORSDKError privacy(std::string message) { return {Kind::privacy, std::move(message), {}}; }
    static QORSDKError service(std::string message) { return {Kind::service, std::move(message), {}}; }
    static QORSDKError notInitialized() { return {Kind::notInitialized, {}, {}}; }

    bool operator==(const QORSDKError&) const = default;
};

}  // namespace qor
