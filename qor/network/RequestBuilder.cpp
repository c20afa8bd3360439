#include "qor/network/RequestBuilder.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qor::RequestBuilder {

namespace {

std::string_view trimmedSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

enum class PathForm { plain, encoded };

// A base joined with a path: the parts, before any query, and the URL they make. A load joins the same few
// service addresses every time, so the last joins are kept instead of parsed and encoded again.
struct Joined {
    std::string base;
    std::string path;
    PathForm form = PathForm::plain;
    platform::URLComponents components;
    platform::URL url;
};

// The last few entries of one kind, newest replacing oldest. Never destroyed: a worker thread may still join while
// the process exits. Loads that start together all look here at once: they look together under a shared hold, and
// the lock is held to find an entry, never to copy one or to free one.
template <class Entry, std::size_t kCapacity = 8>
class RecentEntries {
public:
    static RecentEntries& shared() {
        static RecentEntries* const entries = new RecentEntries();
        return *entries;
    }

    // What `take` reads from the first entry that matches: only that is copied, not the whole entry.
    template <class Matches, class Take>
    auto findIf(Matches matches, Take take) -> std::optional<std::invoke_result_t<Take, const Entry&>> {
        std::shared_ptr<const Entry> found;
        {
            std::shared_lock guard(lock_);
            for (const auto& entry : entries_) {
                if (matches(*entry)) {
                    found = entry;
                    break;
                }
            }
        }
        if (!found) return std::nullopt;
        return take(*found);
    }

    void keep(Entry entry) {
        auto kept = std::make_shared<const Entry>(std::move(entry));
        std::lock_guard guard(lock_);
        if (entries_.size() < kCapacity) {
            entries_.push_back(std::move(kept));
        } else {
            // The entry it replaces is freed after the lock is let go.
            entries_[next_].swap(kept);
            next_ = (next_ + 1) % kCapacity;
        }
    }

private:
    std::shared_mutex lock_;
    // Shared, so that an entry found can be read while another thread replaces it.
    std::vector<std::shared_ptr<const Entry>> entries_;
    std::size_t next_ = 0;
};

// URLs made with a query, by their parts. The same fetch is made load after load with the same items (a
// placement's strategy query), and comparing them is far cheaper than encoding them and reading the URL back.
// Room for a hundred placements loading together, whose strategy queries interleave: past the room each load
// would build its URL anew. `key` hashes the parts, so a look-up compares little more than one number an entry.
struct Queried {
    std::size_t key = 0;
    std::string base;
    std::string path;
    PathForm form = PathForm::plain;
    std::vector<platform::URLQueryItem> query;
    platform::URL url;
};

using QueriedURLs = RecentEntries<Queried, 128>;

std::size_t queriedKey(std::string_view base, std::string_view path, PathForm form,
                       const std::vector<platform::URLQueryItem>& query) {
    std::size_t key = std::hash<std::string_view>{}(base) ^ (static_cast<std::size_t>(form) << 1);
    const auto mix = [&key](std::size_t part) { key ^= part + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2); };
    mix(std::hash<std::string_view>{}(path));
    for (const platform::URLQueryItem& item : query) {
        mix(std::hash<std::string_view>{}(item.name));
        // An absent value and an empty one are different items.
        mix(item.value ? std::hash<std::string_view>{}(*item.value) + 1 : 0);
    }
    return key;
}

std::expected<platform::URL, NetworkError> withQuery(platform::URLComponents components, std::string_view base,
                                                     std::string_view path, PathForm form,
                                                     const std::vector<platform::URLQueryItem>& query,
                                                     std::size_t key) {
    components.setQueryItems(query);
    auto url = components.url();
    if (!url) return std::unexpected(NetworkError::invalidURL(std::string(base) + std::string(path)));
    QueriedURLs::shared().keep(Queried{
        .key = key, .base = std::string(base), .path = std::string(path), .form = form, .query = query, .url = *url});
    return *url;
}

std::expected<platform::URL, NetworkError> joinURL(std::string_view base, std::string_view path, PathForm form,
                                                   const std::vector<platform::URLQueryItem>& query) {
    const std::size_t key = query.empty() ? 0 : queriedKey(base, path, form, query);
    if (!query.empty()) {
        auto queried = QueriedURLs::shared().findIf(
            [&](const Queried& entry) {
                return entry.key == key && entry.form == form && entry.base == base && entry.path == path &&
                       entry.query == query;
            },
            [](const Queried& entry) { return entry.url; });
        if (queried) return std::move(*queried);
    }
    const auto sameJoin = [&](const Joined& entry) {
        return entry.form == form && entry.base == base && entry.path == path;
    };
    if (query.empty()) {
        auto url = RecentEntries<Joined>::shared().findIf(sameJoin, [](const Joined& entry) { return entry.url; });
        if (url) return std::move(*url);
    } else {
        auto components =
            RecentEntries<Joined>::shared().findIf(sameJoin, [](const Joined& entry) { return entry.components; });
        if (components) return withQuery(std::move(*components), base, path, form, query, key);
    }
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
    if (auto url = components->url()) {
        RecentEntries<Joined>::shared().keep(Joined{.base = std::string(base),
                                                    .path = std::string(path),
                                                    .form = form,
                                                    .components = *components,
                                                    .url = *url});
        if (query.empty()) return *url;
    } else if (query.empty()) {
        return std::unexpected(NetworkError::invalidURL(std::string(base) + std::string(path)));
    }
    return withQuery(std::move(*components), base, path, form, query, key);
}

}  // namespace

std::expected<platform::URL, NetworkError> makeURL(std::string_view base, std::string_view path,
                                                   const std::vector<platform::URLQueryItem>& query) {
    return joinURL(base, path, PathForm::plain, query);
}

std::expected<platform::URL, NetworkError> makeURLWithEncodedPath(std::string_view base, std::string_view encodedPath) {
    return joinURL(base, encodedPath, PathForm::encoded, {});
}

URLRequest makeRequest(const platform::URL& url, HTTPMethod method, std::optional<platform::Bytes> body,
                       const std::map<std::string, std::string>& headers) {
    URLRequest request;
    request.url = url.absoluteString();
    request.method = std::string(toString(method));
    request.timeoutSeconds = 60.0;
    if (body) request.body = std::move(*body);
    for (const auto& [name, value] : headers) request.headers.set(name, value);
    return request;
}

}  // namespace qor::RequestBuilder
