// Feeds arbitrary bytes to the file cache as the content of an entry file and checks that a value is only ever
// read from a well-formed envelope, that the readers agree with each other, and that a time standing still
// gives the same answer twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/storage/ACache.h"

namespace {

struct Setup {
    std::filesystem::path dir;
    std::shared_ptr<qor::ACache> cache;
    std::filesystem::path file;

    Setup() {
        qor::platform::Clock::install(std::make_shared<qor::platform::ManualClock>());
        std::string pattern = (std::filesystem::temp_directory_path() / "qor-fuzz-acache-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        cache = std::make_shared<qor::ACache>(dir, qor::ACache::defaultMaxSize, qor::ACache::defaultMaxCount,
                                              qor::platform::FileManager::defaultManager());
        file = dir / qor::ACache::fileName("k");
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto bytes = setup.cache->getAsBinary("k");
    if (bytes) {
        auto parsed = qor::platform::JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!parsed || !parsed->isObject() || !(*parsed)["type"].isString()) std::abort();
        // The clock stands still: a live entry stays live and reads the same.
        if (setup.cache->getAsBinary("k") != bytes || !setup.cache->contains("k")) std::abort();
        const auto text = setup.cache->getAsString("k");
        if (text && qor::platform::toBytes(*text) != *bytes) std::abort();
    } else if (setup.cache->contains("k") || setup.cache->getAsString("k")) {
        std::abort();
    }
    return 0;
}
