#pragma once

// The bare side of the whole-request benchmarks: zlib's gzip of a whole buffer, and one ad exchange done with bare
// libcurl, zlib and nlohmann (the strategy GET when the load makes one, the gzip POST of the request JSON, the
// parse of the answer) on one libcurl handle kept across exchanges, as a bare client would reuse connections.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace qor::bench {

// One whole pass of zlib over `input` with gzip framing: compresses or inflates. Buffer: std::string or bytes.
template <class Buffer>
Buffer bareZlibPass(const Buffer& input, bool compress) {
    using Unit = typename Buffer::value_type;
    z_stream stream{};
    if (compress) {
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    } else {
        inflateInit2(&stream, 31);
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<Unit*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    Buffer out;
    std::array<Bytef, 16384> chunk{};
    int status = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        status = compress ? deflate(&stream, Z_FINISH) : inflate(&stream, Z_NO_FLUSH);
        const auto* produced = reinterpret_cast<const Unit*>(chunk.data());
        out.insert(out.end(), produced, produced + (chunk.size() - stream.avail_out));
    } while (status == Z_OK);
    if (compress) {
        deflateEnd(&stream);
    } else {
        inflateEnd(&stream);
    }
    return out;
}

template <class Buffer>
Buffer bareGzip(const Buffer& input) {
    return bareZlibPass(input, true);
}

template <class Buffer>
Buffer bareGunzip(const Buffer& input) {
    return bareZlibPass(input, false);
}

class BareAdExchange {
public:
    // An empty `strategyUrl` skips the GET; `gzipAnswer` inflates the ad answer before parsing it.
    BareAdExchange(std::string strategyUrl, std::string adUrl, std::string requestJson, bool gzipAnswer)
        : strategyUrl_(std::move(strategyUrl)),
          adUrl_(std::move(adUrl)),
          requestJson_(std::move(requestJson)),
          gzipAnswer_(gzipAnswer),
          curl_(curl_easy_init()) {
        headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
        headers_ = curl_slist_append(headers_, "Content-Encoding: gzip");
        // As the SDK's session does: no "100 Continue" round trip before a larger body.
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
    }
    ~BareAdExchange() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    BareAdExchange(const BareAdExchange&) = delete;
    BareAdExchange& operator=(const BareAdExchange&) = delete;

    bool hasStrategy() const { return !strategyUrl_.empty(); }
    const std::string& strategyUrl() const { return strategyUrl_; }
    const std::string& requestJson() const { return requestJson_; }

    // The body of a plain GET, or nothing when the transfer failed.
    std::optional<std::string> fetch(const std::string& url) {
        answer_.clear();
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl_) != CURLE_OK) return std::nullopt;
        return answer_;
    }

    // True when every transfer succeeded and the ad answer parsed as an object.
    bool run() {
        if (hasStrategy()) {
            if (!fetch(strategyUrl_)) return false;
            auto strategy = nlohmann::json::parse(answer_, nullptr, false);
            benchmark::DoNotOptimize(strategy);
        }
        const std::string body = bareGzip(requestJson_);
        answer_.clear();
        curl_easy_setopt(curl_, CURLOPT_URL, adUrl_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        if (curl_easy_perform(curl_) != CURLE_OK) return false;
        auto parsed = nlohmann::json::parse(gzipAnswer_ ? bareGunzip(answer_) : answer_, nullptr, false);
        benchmark::DoNotOptimize(parsed);
        return parsed.is_object();
    }

private:
    static std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    std::string strategyUrl_;
    std::string adUrl_;
    std::string requestJson_;
    bool gzipAnswer_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string answer_;
};

}  // namespace qor::bench
