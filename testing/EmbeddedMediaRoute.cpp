/*
 * Builds answers for the media paths of a loopback server: generated bytes or a test clip, with
 * validators, scripted statuses, pacing and counters. install must run first, since it stores the
 * server pointer that handle later reads finished-answer counts from. handle then settles the
 * content and its tag, records the request, and tries a scripted status, a missing clip, a 304 and
 * the full body in that order. The scripted statuses, the creatives and the counters are shared
 * with the calling test and guarded by mutex_.
 */
#include "testing/EmbeddedMediaRoute.h"

#include <charconv>
#include <functional>

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Hex.h"
#include "testing/TestClips.h"

namespace qor::testkit {

namespace {

// A missing item gives the fallback, and so does text without leading digits or a number too large
// for size_t, because from_chars leaves value untouched when it fails. Digits followed by other
// text still count: "12ab" gives 12.
std::size_t queryNumber(const LoopbackServer::Request& request, const std::string& name, std::size_t fallback) {
    const auto it = request.query.find(name);
    if (it == request.query.end()) return fallback;
    std::size_t value = fallback;
    std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    return value;
}

}  // namespace

// With a seed of 7 the bytes begin 7, 38, 69, and index 8 gives 255 % 251 = 4. std::hash promises
// equal results only within one run of a program, so these bytes must not be stored as expected
// values for another run.
platform::Bytes EmbeddedMediaRoute::bytes(std::string_view path, std::size_t size) {
    const std::size_t seed = std::hash<std::string_view>{}(path);
    platform::Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + seed) % 251);
    return out;
}

// The tag is the first 16 hex digits of the SHA-1, inside the quotes that HTTP requires. Size is
// part of the hashed text, so one path asked for in two sizes gets two tags.
std::string EmbeddedMediaRoute::eTag(std::string_view path, std::size_t size) {
    return "\"" +
           platform::hexLower(platform::Digest::sha1(std::string(path) + "#" + std::to_string(size))).substr(0, 16) +
           "\"";
}

// The pointer is set before the route is registered because handle uses it unchecked. The callback
// holds this, so the route object must outlive the server's use of it.
void EmbeddedMediaRoute::install(LoopbackServer& server) {
    server_ = &server;
    server.routePrefix("GET", kPrefix, [this](const LoopbackServer::Request& request) { return handle(request); });
}

void EmbeddedMediaRoute::setStatus(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    statusByPath_[path] = status;
}

std::size_t EmbeddedMediaRoute::maxConcurrent() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

std::size_t EmbeddedMediaRoute::count(int status) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(status);
    return it == counts_.end() ? 0 : it->second;
}

void EmbeddedMediaRoute::serveCreatives(Creatives creatives) {
    std::lock_guard lock(mutex_);
    creatives_ = std::move(creatives);
}

// started_ and paths_ stay as they are, because handle compares started_ with the server's
// finished counts summed over paths_.
void EmbeddedMediaRoute::clear() {
    std::lock_guard lock(mutex_);
    statusByPath_.clear();
    counts_.clear();
    maxConcurrent_ = 0;
}

LoopbackServer::Response EmbeddedMediaRoute::handle(const LoopbackServer::Request& request) {
    const auto clipName = request.query.find("clip");
    platform::Bytes clip;
    if (clipName != request.query.end()) {
        std::optional<platform::Bytes> creative;
        {
            std::lock_guard lock(mutex_);
            // Drops the 7 characters of the prefix, so "/media/a.mp4" asks the creatives for
            // "a.mp4".
            if (creatives_) creative = creatives_->clip(request.path.substr(std::string_view(kPrefix).size()));
        }
        clip = creative ? std::move(*creative) : testClipBytes(clipName->second);
    }
    const std::size_t size = clipName != request.query.end() ? clip.size() : queryNumber(request, "size", 65'536);
    // The clip name joins the tag, so two clips under one path differ even when their sizes match.
    const std::string tag = clipName != request.query.end() ? eTag(request.path + "?clip=" + clipName->second, size)
                                                            : eTag(request.path, size);
    LoopbackServer::Response response{.status = 200, .contentType = "video/mp4"};
    if (clipName != request.query.end() && clipName->second.ends_with(".webm")) response.contentType = "video/webm";
    response.headers = {{"ETag", tag}, {"Last-Modified", kLastModified}, {"Accept-Ranges", "bytes"}};
    {
        std::lock_guard lock(mutex_);
        // Answers still being written are those begun and neither answered nor abandoned.
        paths_.insert(request.path);
        ++started_;
        std::size_t finished = 0;
        for (const auto& path : paths_) finished += server_->answeredCount(path) + server_->abandonedCount(path);
        // The min keeps the unsigned subtraction from wrapping if the server reports more finished
        // answers than were started here. With 3 started and 1 finished, 2 are in progress.
        maxConcurrent_ = std::max(maxConcurrent_, started_ - std::min(started_, finished));
        // Checked after the concurrency figures, so scripted answers count as started too, and
        // before the validators, so a scripted status wins over a 304.
        if (const auto it = statusByPath_.find(request.path); it != statusByPath_.end()) {
            ++counts_[it->second];
            return {.status = it->second, .contentType = "text/plain"};
        }
        if (clipName != request.query.end() && clip.empty()) {
            ++counts_[404];
            return {.status = 404, .contentType = "text/plain"};
        }
    }
    const std::string ifNoneMatch = request.header("if-none-match");
    const std::string ifModifiedSince = request.header("if-modified-since");
    // Both validators are compared as exact text; no date is parsed.
    if ((!ifNoneMatch.empty() && ifNoneMatch == tag) ||
        (!ifModifiedSince.empty() && ifModifiedSince == kLastModified)) {
        response.status = 304;
        std::lock_guard lock(mutex_);
        ++counts_[304];
        return response;
    }
    const auto body = clipName != request.query.end() ? clip : bytes(request.path, size);
    response.body.assign(body.begin(), body.end());
    const auto digest = request.query.find("digest");
    if (digest != request.query.end() && digest->second == "sha256") {
        // The digest covers the whole body, also when the answer becomes a 206.
        response.headers.emplace_back("X-Content-SHA256", platform::hexLower(platform::Digest::sha256(body)));
    } else if (digest != request.query.end() && digest->second == "header") {
        response.headers.emplace_back("Digest", "sha-256=" + platform::base64Encode(platform::Digest::sha256(body)));
    }
    const std::string ifRange = request.header("if-range");
    if (!request.header("range").empty() && (ifRange.empty() || ifRange == tag || ifRange == kLastModified)) {
        response.status = 206;
    }
    response.paceBytes = queryNumber(request, "pace", 0);
    response.paceSeconds = static_cast<double>(queryNumber(request, "paceMs", 0)) / 1000.0;
    std::lock_guard lock(mutex_);
    ++counts_[response.status];
    return response;
}

}  // namespace qor::testkit
