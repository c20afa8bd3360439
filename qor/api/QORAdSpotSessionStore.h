// Internal: per ad spot, the last loaded ad and the last presentation's handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "qor/api/QORLoadedAd.h"

namespace qor {

class QORAdPresentationHandle;

// Per ad spot, the last successfully loaded ad and the handle of the last presentation; one per process, never
// emptied by shutdown or a new start-up. Loaded ads are keyed by the trimmed key (a key blank after trimming
// finds, stores and removes nothing); handles by the spot's id as given. Every operation is one step under the
// lock; nothing is called under it.
class QORAdSpotSessionStore {
public:
    static QORAdSpotSessionStore& shared();

    QORAdSpotSessionStore() = default;
    QORAdSpotSessionStore(const QORAdSpotSessionStore&) = delete;
    QORAdSpotSessionStore& operator=(const QORAdSpotSessionStore&) = delete;

    // The key with white space and line breaks trimmed from both ends; none when nothing is left.
    static std::optional<std::string> normalizedKey(const std::string& key);

    // Replaces the ad of the key's trimmed form.
    void storeLoadedAd(const std::string& key, QORLoadedAd ad);
    // A copy of the ad stored under the key's trimmed form; the entry stays.
    std::optional<QORLoadedAd> loadedAd(const std::string& key) const;
    bool hasLoadedAd(const std::string& key) const;
    // Removes the entry of the key's trimmed form and returns its ad.
    std::optional<QORLoadedAd> removeLoadedAd(const std::string& key);
    // Registers the handle of a spot's newest presentation; an earlier one is released without being destroyed.
    void registerHandle(const std::string& spotId, std::shared_ptr<QORAdPresentationHandle> handle);
    // Spot teardown: removes the spot's handle (id as given) and its ad (trimmed id, where the load stored it)
    // together, then, after unlocking, destroys the removed handle.
    void destroySpot(const std::string& spotId);
    // Forgets every entry; for tests that share the process-wide store.
    void removeAllForTesting();

    // Every stored ad gets a new stamp, so a caller can tell the entry it saw from one stored since, even when
    // both hold equal ads.
    struct StampedAd {
        QORLoadedAd ad;
        std::uint64_t stamp = 0;
    };
    // As storeLoadedAd; the stamp of the new entry, none when the key is blank.
    std::optional<std::uint64_t> storeLoadedAdStamped(const std::string& key, QORLoadedAd ad);
    std::optional<StampedAd> stampedLoadedAd(const std::string& key) const;
    // Removes the entry only while it is the one with that stamp.
    bool removeLoadedAdIfStamp(const std::string& key, std::uint64_t stamp);

private:
    // With lock_ held: keeps `ad` under the key; a replaced ad is handed back in `ad`.
    void storeUnderLock(std::string key, QORLoadedAd& ad);

    mutable std::mutex lock_;
    std::unordered_map<std::string, QORLoadedAd> loadedAds_;
    std::unordered_map<std::string, std::shared_ptr<QORAdPresentationHandle>> handles_;
    // The stamp of each entry of loadedAds_, same keys.
    std::unordered_map<std::string, std::uint64_t> stamps_;
    std::uint64_t lastStamp_ = 0;
};

}  // namespace qor
