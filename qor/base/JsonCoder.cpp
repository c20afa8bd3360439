/*
 * Turns JSON trees or a finished writer's text into bytes, and bytes into trees, handing on each
 * failure of the JSON library as a NetworkError. The header's templates do the typed half:
 * encoding ends in write or finish, decoding starts with read. An error from read therefore means
 * that the text itself did not parse, before a record looked at its members.
 */
#include "qor/base/JsonCoder.h"

#include <string_view>

namespace qor {

std::expected<platform::Bytes, NetworkError> JsonCoder::write(const platform::JsonValue& json) {
    platform::JsonWriteOptions options;
    // Has to agree with the JsonTextWriter that encode sets up, or the two ways of encoding would
    // give different bytes.
    options.escapeSlashes = true;
    auto text = json.write(options);
    if (!text) return std::unexpected(NetworkError::jsonEncode(std::move(text.error())));
    return platform::Bytes(text->begin(), text->end());
}

std::expected<platform::Bytes, NetworkError> JsonCoder::finish(platform::JsonTextWriter& out) {
    auto text = out.finish();
    if (!text) return std::unexpected(NetworkError::jsonEncode(std::move(text.error())));
    return platform::Bytes(text->begin(), text->end());
}

std::expected<platform::JsonValue, NetworkError> JsonCoder::read(std::span<const std::uint8_t> data) {
    auto json = platform::JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!json) return std::unexpected(NetworkError::jsonDecode(std::move(json.error())));
    return std::move(*json);
}

std::expected<platform::JsonValue, NetworkError> JsonCoder::read(std::span<const std::uint8_t> data,
                                                                 std::span<const platform::JsonPathStep> path,
                                                                 platform::JsonArrayStream& stream) {
    auto json = platform::parseStreamingArrays(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path, stream);
    if (!json) return std::unexpected(NetworkError::jsonDecode(std::move(json.error())));
    return std::move(*json);
}

}  // namespace qor
