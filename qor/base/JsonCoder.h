// Internal: encodes and decodes typed values as JSON bytes.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/base/NetworkError.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonArrayStream.h"
#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// Encodes and decodes typed values as JSON bytes with the coder's default settings: member names as the type
// declares them, compact output in member order with "/" escaped, dates as seconds since 2001, bytes as Base64,
// non-finite numbers refused. Failures are NetworkError.jsonEncode / jsonDecode with the coder's description.
class JsonCoder {
public:
    JsonCoder() = delete;

    template <JsonEncodable T>
    static std::expected<platform::Bytes, NetworkError> encode(const T& value) {
        if constexpr (requires(platform::JsonTextWriter& out) { value.writeJson(out); }) {
            // A record that writes its own text skips building the tree; the bytes are the same.
            platform::JsonTextWriter out(/*escapeSlashes=*/true);
            value.writeJson(out);
            return finish(out);
        } else {
            return write(JsonCoding<T>::encode(value));
        }
    }

    template <JsonDecodable T>
    static std::expected<T, NetworkError> decode(std::span<const std::uint8_t> data) {
        auto json = read(data);
        if (!json) return std::unexpected(std::move(json.error()));
        auto value = JsonCoding<T>::decode(*json);
        if (!value) return std::unexpected(NetworkError::jsonDecode(value.error().description()));
        return std::move(*value);
    }

    // As decode, for a type read by fromJson(json, context): the parsed tree is the coder's own and is dropped
    // after the reading, so its texts are moved into the value instead of copied.
    template <class T>
        requires requires(const platform::JsonValue& json, const JsonDecodeContext& context) {
            { T::fromJson(json, context) } -> std::same_as<std::expected<T, JsonDecodingError>>;
        }
    static std::expected<T, NetworkError> decodeTakingTexts(std::span<const std::uint8_t> data) {
        return readTakingTexts<T>(read(data));
    }

    // As decodeTakingTexts, with the arrays at `path` read by `stream` while the text is parsed (a JsonListStream
    // made with the context those lists are decoded with): a long list's tree is never held whole, and the answer,
    // value or error, is the same.
    template <class T>
        requires requires(const platform::JsonValue& json, const JsonDecodeContext& context) {
            { T::fromJson(json, context) } -> std::same_as<std::expected<T, JsonDecodingError>>;
        }
    static std::expected<T, NetworkError> decodeTakingTexts(std::span<const std::uint8_t> data,
                                                            std::span<const platform::JsonPathStep> path,
                                                            platform::JsonArrayStream& stream) {
        return readTakingTexts<T>(read(data, path, stream));
    }

    static std::expected<platform::Bytes, NetworkError> write(const platform::JsonValue& json);
    static std::expected<platform::Bytes, NetworkError> finish(platform::JsonTextWriter& out);
    static std::expected<platform::JsonValue, NetworkError> read(std::span<const std::uint8_t> data);
    static std::expected<platform::JsonValue, NetworkError> read(std::span<const std::uint8_t> data,
                                                                 std::span<const platform::JsonPathStep> path,
                                                                 platform::JsonArrayStream& stream);

private:
    template <class T>
    static std::expected<T, NetworkError> readTakingTexts(std::expected<platform::JsonValue, NetworkError> json) {
        if (!json) return std::unexpected(std::move(json.error()));
        JsonDecodeContext context;
        context.takesTexts = true;
        auto value = T::fromJson(*json, context);
        if (!value) return std::unexpected(NetworkError::jsonDecode(value.error().description()));
        return std::move(*value);
    }
};

}  // namespace qor
