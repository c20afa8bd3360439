// Builds second-generation creatives from arbitrary bytes (title, description, icon, images, size and native
// assets with any id, type, text and picture, in any order) and decodes each inside an ads answer. The words the
// mapping looks for ("icon", "title", "desc", "description", "data", ...) come from a small table so the fuzzer
// meets them often; every text may also be raw bytes. Checks that the answer decodes exactly when every text is
// UTF-8, and that the bid's title, description, icon, pictures and size are what the native assets' rules give:
// an icon only into an empty icon, each picture once, the first title and description texts into empty ones only,
// the size from the first new picture where the creative's is below 1.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/response/AdResponse.h"

using qor::fuzz::check;

namespace {

namespace text = qor::platform::text;

constexpr std::string_view kWords[] = {
    "icon",
    " Icon ",
    "app_icon",
    "title",
    "TITLE",
    "desc",
    "description",
    "main_description",
    "data",
    " Data",
    "image",
    "",
    "  ",
    "https://i.example.com/1.png",
    " https://i.example.com/1.png ",
    "https://i.example.com/2.png",
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool utf8 = true;

    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // A word of the table, or up to 63 raw bytes.
    std::string text() {
        const std::uint8_t b = byte();
        if ((b & 0x80) == 0) return std::string(kWords[b % std::size(kWords)]);
        const std::size_t n = std::min<std::size_t>(b & 0x3F, size - std::min(at, size));
        std::string out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        utf8 = utf8 && text::isValidUtf8(out);
        return out;
    }
    std::int64_t number() { return static_cast<std::int64_t>(static_cast<std::int8_t>(byte())); }
};

struct Expected {
    std::string title;
    std::string description;
    std::string icon;
    std::vector<std::string> images;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Asset {
    std::string id;
    std::string type;
    std::string text;
    std::optional<std::string> url;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The writer leaves out empty texts and zeros, as the wire format's defaults: such a field changes nothing.
template <class Value, class Write>
void keep(Value& into, Value value, Write write) {
    if (value == Value{}) return;
    write(value);
    into = std::move(value);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& entry : list) {
        if (entry == item) return true;
    }
    return false;
}

void apply(Expected& e, const Asset& a) {
    const std::string id = text::lowercased(text::trimmedView(a.id));
    const std::string type = text::lowercased(text::trimmedView(a.type));
    const std::string words = text::trimmed(a.text);
    const std::string url = text::trimmed(a.url.value_or(""));
    if (!url.empty()) {
        if (id.find("icon") != std::string::npos || type == "icon") {
            if (e.icon.empty()) e.icon = url;
        } else if (!contains(e.images, url)) {
            e.images.push_back(url);
            if (e.width < 1) e.width = a.width;
            if (e.height < 1) e.height = a.height;
        }
        return;
    }
    if (words.empty()) return;
    if ((type == "title" || id == "title") && e.title.empty()) {
        e.title = words;
    } else if (e.description.empty() &&
               (type == "data" || id.find("description") != std::string::npos || id == "desc")) {
        e.description = words;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    Expected expected;
    std::vector<Asset> assets;
    qor::QORProtoWireWriter creative;
    creative.appendStringField(1, "ad-1");
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        switch (op % 7) {
            case 0: keep(expected.title, in.text(), [&](const auto& v) { creative.appendStringField(12, v); }); break;
            case 1:
                keep(expected.description, in.text(), [&](const auto& v) { creative.appendStringField(13, v); });
                break;
            case 2:
                keep(expected.icon, in.text(), [&](const auto& v) {
                    creative.appendMessageField(15,
                                                [&](qor::QORProtoWireWriter& image) { image.appendStringField(1, v); });
                });
                break;
            case 3: {
                const std::string url = in.text();
                // The creative's own pictures are kept as given, only empty ones left out.
                if (!url.empty()) expected.images.push_back(url);
                creative.appendMessageField(16,
                                            [&](qor::QORProtoWireWriter& image) { image.appendStringField(1, url); });
                break;
            }
            case 4: keep(expected.width, in.number(), [&](auto v) { creative.appendInt64Field(6, v); }); break;
            case 5: keep(expected.height, in.number(), [&](auto v) { creative.appendInt64Field(7, v); }); break;
            default: {
                Asset asset;
                asset.id = in.text();
                asset.type = in.text();
                asset.text = in.text();
                const std::uint8_t shape = in.byte();
                if ((shape & 1) != 0) {
                    asset.url = in.text();
                    asset.width = in.number();
                    asset.height = in.number();
                }
                creative.appendMessageField(21, [&](qor::QORProtoWireWriter& message) {
                    message.appendStringField(1, asset.id);
                    message.appendStringField(2, asset.type);
                    message.appendStringField(3, asset.text);
                    if (asset.url) {
                        message.appendMessageField(4, [&](qor::QORProtoWireWriter& image) {
                            image.appendStringField(1, *asset.url);
                            image.appendInt64Field(2, asset.width);
                            image.appendInt64Field(3, asset.height);
                        });
                    }
                    message.appendBoolField(5, (shape & 2) != 0);
                });
                assets.push_back(std::move(asset));
                break;
            }
        }
    }
    // The assets fill in after the creative's own fields, whatever their order on the wire.
    for (const Asset& asset : assets) apply(expected, asset);

    qor::QORProtoWireWriter answer;
    answer.appendMessageField(1, [](qor::QORProtoWireWriter& meta) { meta.appendStringField(1, "req"); });
    answer.appendBytesField(10, std::span<const std::uint8_t>(creative.bytes()));
    const auto decoded = qor::QORSDKV2AdCodec::decodeAdsResponse(std::span<const std::uint8_t>(answer.bytes()), "p1");
    check(decoded.has_value() == in.utf8);
    if (!decoded) return 0;
    check(decoded->seatbid && decoded->seatbid->size() == 1 && decoded->seatbid->front().bid &&
          decoded->seatbid->front().bid->size() == 1);
    const qor::Bid& bid = decoded->seatbid->front().bid->front();
    check(bid.title == expected.title);
    check(bid.desc == expected.description);
    check(bid.icon == expected.icon);
    check(bid.images == expected.images);
    check(bid.w == expected.width && bid.h == expected.height);
    return 0;
}
