/*
 * Runs an HTTPS server on the loopback address with a certificate authority and server certificate
 * made in memory, and registers it as the HTTP test host of the platform layer. The constructor
 * does this in order: certificates, fallback media, handler, port, thread, registration. Requests
 * are handled on the server's threads, which share the hit list, the creatives and the release
 * flag with the test under one mutex. Pictures under "/slow/" are held until they are released, so
 * the destructor releases them before it stops the server.
 */
#include "testing/TlsMediaHost.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "qor/platform/http/HttpTestHost.h"
#include "testing/ImageFixtures.h"
#include "testing/TestClips.h"

namespace qor::testkit {

namespace {

// Owns both OpenSSL objects. Copying is disabled because two copies would free the same pointers;
// the free functions accept null, so a half-filled object is fine.
struct TlsKeyAndCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    TlsKeyAndCertificate() = default;
    TlsKeyAndCertificate(const TlsKeyAndCertificate&) = delete;
    TlsKeyAndCertificate& operator=(const TlsKeyAndCertificate&) = delete;
    ~TlsKeyAndCertificate() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// `value` is in OpenSSL's configuration syntax. The context names issuer and subject because some
// values, such as "hash", are computed from the certificate, whose public key must be set by then.
void tlsAddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("certificate extension");
    // Appends a copy at the end (-1), so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName` signed by `issuer` (itself when none): a CA or a server leaf for `dnsName`.
void tlsMakeCertificate(TlsKeyAndCertificate& made, const char* commonName, const TlsKeyAndCertificate* issuer,
                        const char* dnsName, long serial) {
    made.key = EVP_EC_gen("P-256");
    made.certificate = X509_new();
    X509* certificate = made.certificate;
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from a minute ago, so small clock differences do not make it "not yet valid", until a
    // day from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, made.key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer->certificate : certificate;
    // For a self-signed certificate this reads the subject name set just above, so the order
    // matters.
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    if (dnsName) {
        tlsAddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host name against this entry.
        tlsAddExtension(certificate, signer, NID_subject_alt_name, (std::string("DNS:") + dnsName).c_str());
        tlsAddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    } else {
        tlsAddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        tlsAddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        tlsAddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    }
    // Signed last, since the signature covers everything set before.
    X509_sign(certificate, issuer ? issuer->key : made.key, EVP_sha256());
}

std::string tlsPEM(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so it is copied by length before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

struct TlsMediaHost::Impl {
    TlsKeyAndCertificate authority;
    TlsKeyAndCertificate leaf;
    std::string caPEM;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    // Guards `hits`, `slowReleased` and `creatives`. The picture and video are filled before the
    // server starts and not changed afterwards, so handlers read them without it.
    mutable std::mutex mutex;
    std::condition_variable released;
    bool slowReleased = false;
    std::vector<Hit> hits;
    std::string picture;
    std::string video;
    std::optional<Creatives> creatives;
};

TlsMediaHost::TlsMediaHost() : impl_(std::make_unique<Impl>()) {
    tlsMakeCertificate(impl_->authority, "QOR Test Media CA", nullptr, nullptr, 1);
    tlsMakeCertificate(impl_->leaf, kHostName, &impl_->authority, kHostName, 2);
    impl_->caPEM = tlsPEM(impl_->authority.certificate);
    const auto bytes = ImageFixtures::png(ImageFixtures::photoLike(300, 250));
    impl_->picture.assign(bytes.begin(), bytes.end());
    const auto clip = testClipBytes("clip-8s.mp4");
    impl_->video.assign(clip.begin(), clip.end());
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->leaf.certificate, impl_->leaf.key);
    if (!impl_->server->is_valid()) throw std::runtime_error("TLS media host");
    // The handler and thread keep this pointer; the destructor joins the thread before the Impl
    // goes away.
    Impl* impl = impl_.get();
    impl_->server->Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        {
            // Recorded before the wait below, so a test can see that a slow request has arrived
            // while it is still held.
            std::lock_guard lock(impl->mutex);
            impl->hits.push_back(Hit{request.method, request.path});
        }
        if (request.path.starts_with("/slow/")) {
            // Nothing resets the flag, so slow pictures asked for after the release are answered
            // at once.
            std::unique_lock lock(impl->mutex);
            impl->released.wait(lock, [impl] { return impl->slowReleased; });
        }
        // Copied under the lock and used outside it. Being read after the wait, it includes
        // creatives set while a slow picture was held.
        std::optional<Creatives> creatives;
        {
            std::lock_guard lock(impl->mutex);
            creatives = impl->creatives;
        }
        if (request.path.starts_with("/companion/") || request.path.starts_with("/slow/")) {
            // The leading slash is dropped: "/companion/a.jpg" is looked up as "companion/a.jpg".
            const auto creative = creatives ? creatives->picture(request.path.substr(1)) : std::nullopt;
            if (creative) {
                response.set_content(std::string(creative->begin(), creative->end()), "image/jpeg");
            } else {
                response.set_content(impl->picture, "image/png");
            }
        } else if (request.path.starts_with("/video/")) {
            const auto creative = creatives ? creatives->clip(request.path.substr(1)) : std::nullopt;
            if (creative) {
                response.set_content(std::string(creative->begin(), creative->end()), "video/mp4");
            } else {
                response.set_content(impl->video, "video/mp4");
            }
        } else if (request.path.starts_with("/missing/")) {
            response.status = 404;
        } else {
            response.status = 204;
        }
    });
    // Binding before the thread starts makes the system-chosen port known here.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("TLS media host: no port");
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    while (!impl_->server->is_running()) std::this_thread::yield();
    install();
}

TlsMediaHost::~TlsMediaHost() {
    // A handler still waiting for its release would keep the join below from finishing.
    releaseSlowPictures();
    // Compares ports so that a registration made since by another host is left in place.
    if (platform::httpTestHost() && platform::httpTestHost()->port == impl_->port) uninstall();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int TlsMediaHost::port() const { return impl_->port; }
std::string TlsMediaHost::baseUrl() const { return std::string("https://") + kHostName + ":" + std::to_string(port()); }
const std::string& TlsMediaHost::caPEM() const { return impl_->caPEM; }

void TlsMediaHost::install() const {
    platform::setHttpTestHost(platform::HttpTestHost{kHostName, impl_->port, impl_->caPEM});
}
void TlsMediaHost::uninstall() const { platform::setHttpTestHost(std::nullopt); }

void TlsMediaHost::serveCreatives(const Creatives& creatives) {
    std::lock_guard lock(impl_->mutex);
    impl_->creatives = creatives;
}

std::vector<TlsMediaHost::Hit> TlsMediaHost::hits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->hits;
}

std::size_t TlsMediaHost::count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& hit : impl_->hits) n += hit.path == path ? 1 : 0;
    return n;
}

void TlsMediaHost::clearHits() {
    std::lock_guard lock(impl_->mutex);
    impl_->hits.clear();
}

void TlsMediaHost::releaseSlowPictures() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->slowReleased = true;
    }
    // Several requests may be waiting, so they are all woken.
    impl_->released.notify_all();
}

// A self-signed authority that did not sign the server's certificate, so a client trusting it
// alone has to refuse the host.
std::string TlsMediaHost::unrelatedCAPEM() {
    TlsKeyAndCertificate other;
    tlsMakeCertificate(other, "Unrelated CA", nullptr, nullptr, 7);
    return tlsPEM(other.certificate);
}

}  // namespace qor::testkit
