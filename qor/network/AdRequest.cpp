/*
 * Turns the ad request and its parts into JSON and back. Each part has one table of keys and
 * members, which its toJson, writeJson and fromJson share, so the directions cannot drift apart.
 * Streaming goes through writeJson, where the parts that tend to repeat from load to load use
 * process-wide kept texts; the impression has a special one that leaves out its changing id. At
 * the top, encode calls encodedText, which calls encodeText, where the writer is set up and
 * failures become a NetworkError.
 */
#include "qor/network/AdRequest.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "qor/base/JsonCoder.h"
#include "qor/base/JsonRecord.h"
#include "qor/network/KeptJsonText.h"
#include "qor/platform/json/JsonTextWriter.h"

namespace qor {

namespace {

const JsonRecord<AppInfo>& appCoding() {
    // Built on first use and then shared; C++ makes that initialisation thread-safe. The same
    // holds for the other tables.
    static const JsonRecord<AppInfo> coding{
        {"id", &AppInfo::id},   {"name", &AppInfo::name},         {"bundle", &AppInfo::bundle},
        {"ver", &AppInfo::ver}, {"packages", &AppInfo::packages},
    };
    return coding;
}

const JsonRecord<NativeInfo>& nativeCoding() {
    static const JsonRecord<NativeInfo> coding{
        {"w", &NativeInfo::w},
        {"h", &NativeInfo::h},
        {"iamount", &NativeInfo::iamount},
    };
    return coding;
}

const JsonRecord<ImpInfo>& impCoding() {
    // The id has to stay first: the kept path below writes it by hand ahead of the rest, and both
    // paths should give the same text.
    static const JsonRecord<ImpInfo> coding{
        {"id", &ImpInfo::id},         {"type", &ImpInfo::type}, {"tagid", &ImpInfo::tagid},
        {"dplink", &ImpInfo::dplink}, {"sp", &ImpInfo::sp},     {"natives", &ImpInfo::natives},
    };
    return coding;
}

// The impression's members after its id: every member of impCoding but the first, in its order.
const JsonRecord<ImpInfo>& impAfterIdCoding() {
    // A member added to impCoding must be added here and to sameAfterId as well. Left out here, it
    // would be missing from streamed requests although toJson still showed it.
    static const JsonRecord<ImpInfo> coding{
        {"type", &ImpInfo::type}, {"tagid", &ImpInfo::tagid},     {"dplink", &ImpInfo::dplink},
        {"sp", &ImpInfo::sp},     {"natives", &ImpInfo::natives},
    };
    return coding;
}

// Each load's impression has an id of its own, while the rest is the same for a placement load after load: the
// text of the rest is kept with the impression it was written for, and used for an impression equal to it but
// for the id.
class KeptImpMembers {
public:
    // Never destroyed: a worker thread may still encode a request while the process exits.
    static KeptImpMembers& shared() {
        static KeptImpMembers* const kept = new KeptImpMembers();
        return *kept;
    }

    // With ids "a" and "b" and all else equal, the first call writes the other members and keeps
    // their text; the second writes only its id and appends that text.
    void write(const ImpInfo& imp, platform::JsonTextWriter& out) {
        // Covers exactly the members of impAfterIdCoding. One forgotten here would send an old
        // value for an impression that differs in it.
        const auto sameAfterId = [](const ImpInfo& a, const ImpInfo& b) {
            return a.type == b.type && a.dplink == b.dplink && a.natives == b.natives && a.tagid == b.tagid &&
                   a.sp == b.sp;
        };
        // Held to the end, because the kept text is still being read when it is copied into the
        // output.
        std::lock_guard lock(mutex_);
        // The slash setting belongs to the match, since the same value reads differently with and
        // without escaped slashes.
        if (!kept_ || escapeSlashes_ != out.escapesSlashes() || !sameAfterId(imp, *kept_)) {
            platform::JsonTextWriter own(out.escapesSlashes());
            impAfterIdCoding().write(imp, own);
            auto text = own.finish();
            // Integers and texts always write; should that change, the whole record fails as it would have.
            if (!text || text->size() < 2) {
                // Nothing half-made stays behind, and the failure shows up in the caller's own
                // writer.
                kept_.reset();
                impCoding().write(imp, out);
                return;
            }
            // Takes off the outer braces, so {"type":2} becomes "type":2 and can follow the id
            // inside another object.
            text->pop_back();
            text->erase(0, 1);
            members_ = std::move(*text);
            escapeSlashes_ = out.escapesSlashes();
            kept_ = imp;
            // The id plays no part in the comparison or in the kept text.
            kept_->id.clear();
        }
        out.beginObject();
        out.key("id");
        out.value(imp.id);
        // Goes in as it stands, already escaped; only the id is encoded anew each time.
        out.rawMembers(members_);
        out.endObject();
    }

private:
    std::mutex mutex_;
    bool escapeSlashes_ = false;
    std::optional<ImpInfo> kept_;
    std::string members_;
};

const JsonRecord<NetworkInfo>& networkCoding() {
    static const JsonRecord<NetworkInfo> coding{
        {"connection_type", &NetworkInfo::connectionType},
        {"ip", &NetworkInfo::ip},
        {"ipv6", &NetworkInfo::ipv6},
        {"carrier", &NetworkInfo::carrier},
    };
    return coding;
}

const JsonRecord<GeoInfo>& geoCoding() {
    static const JsonRecord<GeoInfo> coding{
        {"lat", &GeoInfo::lat},         {"lon", &GeoInfo::lon},       {"type", &GeoInfo::type},
        {"country", &GeoInfo::country}, {"region", &GeoInfo::region}, {"city", &GeoInfo::city},
    };
    return coding;
}

const JsonRecord<UserInfo>& userCoding() {
    static const JsonRecord<UserInfo> coding{
        {"id", &UserInfo::id},
        {"yob", &UserInfo::yob},
        {"gender", &UserInfo::gender},
        {"keywords", &UserInfo::keywords},
    };
    return coding;
}

const JsonRecord<AdRequest>& requestCoding() {
    static const JsonRecord<AdRequest> coding{
        {"id", &AdRequest::id},           {"version", &AdRequest::version},   {"device", &AdRequest::device},
        {"network", &AdRequest::network}, {"geo", &AdRequest::geo},           {"app", &AdRequest::app},
        {"imp", &AdRequest::imp},         {"bidfloor", &AdRequest::bidfloor}, {"user", &AdRequest::user},
    };
    return coding;
}

}  // namespace

platform::JsonValue AppInfo::toJson() const { return appCoding().encode(*this); }
void AppInfo::writeJson(platform::JsonTextWriter& out) const {
    const auto write = [](const AppInfo& info, platform::JsonTextWriter& to) { appCoding().write(info, to); };
    KeptJsonText<AppInfo>::shared().write(*this, out, std::equal_to<>(), write);
}
std::expected<AppInfo, JsonDecodingError> AppInfo::fromJson(const platform::JsonValue& value) {
    return appCoding().decode(value);
}

platform::JsonValue NativeInfo::toJson() const { return nativeCoding().encode(*this); }
void NativeInfo::writeJson(platform::JsonTextWriter& out) const { nativeCoding().write(*this, out); }
std::expected<NativeInfo, JsonDecodingError> NativeInfo::fromJson(const platform::JsonValue& value) {
    return nativeCoding().decode(value);
}

platform::JsonValue ImpInfo::toJson() const { return impCoding().encode(*this); }
void ImpInfo::writeJson(platform::JsonTextWriter& out) const { KeptImpMembers::shared().write(*this, out); }
std::expected<ImpInfo, JsonDecodingError> ImpInfo::fromJson(const platform::JsonValue& value) {
    return impCoding().decode(value);
}

platform::JsonValue NetworkInfo::toJson() const { return networkCoding().encode(*this); }
void NetworkInfo::writeJson(platform::JsonTextWriter& out) const {
    const auto write = [](const NetworkInfo& info, platform::JsonTextWriter& to) { networkCoding().write(info, to); };
    KeptJsonText<NetworkInfo>::shared().write(*this, out, std::equal_to<>(), write);
}
std::expected<NetworkInfo, JsonDecodingError> NetworkInfo::fromJson(const platform::JsonValue& value) {
    return networkCoding().decode(value);
}

platform::JsonValue GeoInfo::toJson() const { return geoCoding().encode(*this); }
void GeoInfo::writeJson(platform::JsonTextWriter& out) const {
    // Plain equality is not enough for the coordinates: 0.0 equals -0.0, yet the two can be
    // written differently, so their bits must match too. The final comparison covers the remaining
    // members, and a NaN never matches there.
    const auto same = [](const GeoInfo& a, const GeoInfo& b) {
        return std::bit_cast<std::uint64_t>(a.lat) == std::bit_cast<std::uint64_t>(b.lat) &&
               std::bit_cast<std::uint64_t>(a.lon) == std::bit_cast<std::uint64_t>(b.lon) && a == b;
    };
    const auto write = [](const GeoInfo& info, platform::JsonTextWriter& to) { geoCoding().write(info, to); };
    KeptJsonText<GeoInfo>::shared().write(*this, out, same, write);
}
std::expected<GeoInfo, JsonDecodingError> GeoInfo::fromJson(const platform::JsonValue& value) {
    return geoCoding().decode(value);
}

platform::JsonValue UserInfo::toJson() const { return userCoding().encode(*this); }
void UserInfo::writeJson(platform::JsonTextWriter& out) const {
    const auto write = [](const UserInfo& info, platform::JsonTextWriter& to) { userCoding().write(info, to); };
    KeptJsonText<UserInfo>::shared().write(*this, out, std::equal_to<>(), write);
}
std::expected<UserInfo, JsonDecodingError> UserInfo::fromJson(const platform::JsonValue& value) {
    return userCoding().decode(value);
}

platform::JsonValue AdRequest::toJson() const { return requestCoding().encode(*this); }
void AdRequest::writeJson(platform::JsonTextWriter& out) const { requestCoding().write(*this, out); }
std::expected<AdRequest, JsonDecodingError> AdRequest::fromJson(const platform::JsonValue& value) {
    return requestCoding().decode(value);
}

std::expected<platform::Bytes, NetworkError> AdRequest::encode() const {
    auto text = encodedText();
    if (!text) return std::unexpected(std::move(text.error()));
    // Copies the text byte for byte; callers that can use a string avoid this copy with
    // encodedText.
    return platform::Bytes(text->begin(), text->end());
}

std::expected<std::string, NetworkError> AdRequest::encodedText() const {
    std::string text;
    if (auto written = encodeText(text); !written) return std::unexpected(std::move(written.error()));
    return text;
}

// The string passed in serves twice: its storage is reused for writing, and it receives the
// result. Its old content is lost in any case, and after a failure it is empty.
std::expected<void, NetworkError> AdRequest::encodeText(std::string& text) const {
    // Requests of one process come out about the same length: room for the last one's and a little more spares
    // the text growing while it is written.
    static std::atomic<std::size_t> lastLength{0};
    platform::JsonTextWriter out(/*escapeSlashes=*/true);
    out.reuse(std::move(text));
    // Only a hint for the size, so relaxed order is enough: a stale value costs at most some
    // growth or spare room. After a request of 1800 bytes the next reserves 2056; the very first
    // reserves 256.
    out.reserve(lastLength.load(std::memory_order_relaxed) + 256);
    writeJson(out);
    auto written = out.finish();
    // The string was moved from and its content is unspecified, so it is cleared before the
    // failure return can hand it back.
    text.clear();
    if (!written) return std::unexpected(NetworkError::jsonEncode(std::move(written.error())));
    // Reached only on success, so a failed write leaves the hint alone.
    lastLength.store(written->size(), std::memory_order_relaxed);
    text = std::move(*written);
    return {};
}

// Starts from raw bytes and reports a NetworkError, while fromJson takes a parsed value and
// reports a JsonDecodingError.
std::expected<AdRequest, NetworkError> AdRequest::decode(const platform::Bytes& json) {
    return JsonCoder::decode<AdRequest>(json);
}

}  // namespace qor
