/*
 * Encrypts and decrypts short texts under process-wide settings, and answers named secure strings
 * from a table with a fallback for each known name. Every payload depends on two keys, the
 * caller's key text and the master key, which is read from the settings at each call; replacing
 * the settings therefore affects the very next call. A table lookup uses the entry's name as its
 * key text and goes on to secureStringDefault when that yields nothing.
 */
#include "qor/util/QORStringEncryption.h"

#include <mutex>

#include "qor/base/QORSettings.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/url/URL.h"
#include "qor/util/AESUtils.h"

namespace qor {
namespace {

// The optional stays empty until the first read or the first setSettings, which tells settings()
// whether the environment has still to be read. It is touched only with the mutex held.
struct SettingsHolder {
    std::mutex mutex;
    std::optional<QORStringEncryptionSettings> settings;
};

SettingsHolder& holder() { return platform::processSingleton<SettingsHolder>(); }

// The field's present value goes in as the fallback, so an unset or blank variable leaves the
// default in place.
void applyEnvironment(std::string& field, std::string_view variable) {
    field = QORSettings::fromEnvironment(variable, field);
}

// Scheme, host and port of the report URL: the report host's base URL.
std::string baseURLOf(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    // An address that cannot be taken apart is given back whole.
    if (!parsed || !parsed->scheme() || !parsed->host()) return url;
    const std::string host = *parsed->host();
    std::string base = *parsed->scheme() + "://" + (host.find(':') == std::string::npos ? host : "[" + host + "]");
    if (const auto port = parsed->port()) base += ":" + std::to_string(*port);
    return base;
}

// Takes neither the text nor the keys, so the line holds only the prefix and what the error says
// of itself.
void logFailure(std::string_view prefix, const QORError& error, std::string operation) {
    QORLogger::shared().log(QORLogLevel::error, std::string(prefix) + error.description(), QORErrorModule::crypto,
                            std::move(operation));
}

}  // namespace

QORStringEncryptionSettings QORStringEncryptionSettings::fromEnvironment() {
    QORStringEncryptionSettings settings;
    applyEnvironment(settings.securityMasterKey, "QOR_STRING_MASTER_KEY");
    applyEnvironment(settings.dynamicKey, "QOR_STRING_DYNAMIC_KEY");
    applyEnvironment(settings.apiKey, "QOR_API_KEY");
    applyEnvironment(settings.apiSecret, "QOR_API_SECRET");
    applyEnvironment(settings.sdkSignature, "QOR_SDK_SIGNATURE");
    applyEnvironment(settings.analyticsKey, "QOR_ANALYTICS_KEY");
    return settings;
}

// The first read loads the environment under the lock, so racing first calls load it once; if
// setSettings came earlier, it is not loaded here at all. The caller gets a copy, which a later
// setSettings does not change.
QORStringEncryptionSettings QORStringEncryption::settings() {
    SettingsHolder& h = holder();
    std::lock_guard lock(h.mutex);
    if (!h.settings) h.settings = QORStringEncryptionSettings::fromEnvironment();
    return *h.settings;
}

void QORStringEncryption::setSettings(QORStringEncryptionSettings settings) {
    SettingsHolder& h = holder();
    std::lock_guard lock(h.mutex);
    h.settings = std::move(settings);
}

std::string QORStringEncryption::encrypt(const std::optional<std::string>& plaintext, std::string_view key) {
    if (!plaintext || plaintext->empty()) return {};
    // The copy made by settings() lives until the end of this statement, so the master key stays
    // valid during the call, and the lock is already free.
    auto payload = AESUtils::encryptCBCPKCS7WithRandomIV(*plaintext, key, settings().securityMasterKey);
    if (!payload) {
        logFailure("String encrypt failed: ", payload.error(), "stringEncrypt");
        return {};
    }
    return std::move(*payload);
}

std::string QORStringEncryption::decrypt(const std::optional<std::string>& payload, std::string_view key) {
    if (!payload || payload->empty()) return {};
    auto plaintext = AESUtils::decryptCBCPKCS7WithPrependedIV(*payload, key, settings().securityMasterKey);
    if (!plaintext) {
        logFailure("String decrypt failed: ", plaintext.error(), "stringDecrypt");
        return {};
    }
    return std::move(*plaintext);
}

std::string QORStringEncryption::encryptDynamic(const std::optional<std::string>& plaintext) {
    // The key is a view into a temporary copy of the settings, which lives until encrypt has
    // returned.
    return encrypt(plaintext, settings().dynamicKey);
}

std::string QORStringEncryption::decryptDynamic(const std::optional<std::string>& payload) {
    return decrypt(payload, settings().dynamicKey);
}

std::string QORStringEncryption::generateStringHash(std::string_view text) { return AESUtils::sha256Base64(text); }

bool QORStringEncryption::verifyStringIntegrity(std::string_view text, std::string_view expectedHash) {
    return generateStringHash(text) == expectedHash;
}

std::string QORStringEncryption::getSecureString(std::string_view name) {
    return lookupSecureString(secureStringTable(), name);
}

std::string QORStringEncryption::lookupSecureString(const SecureStringTable& table, std::string_view name) {
    if (const auto it = table.find(name); it != table.end()) {
        // The name doubles as the key text, so an entry must be encrypted under the name it is
        // stored by.
        std::string value = decrypt(it->second, name);
        // A failed decryption and a stored empty text look the same here; both go on to the
        // fallback.
        if (!value.empty()) return value;
    }
    return secureStringDefault(name);
}

const QORStringEncryption::SecureStringTable& QORStringEncryption::secureStringTable() {
    // A function-local static is built exactly once even when the first lookups race.
    static const SecureStringTable* const table = new SecureStringTable();
    // The table is never deleted, so the reference stays valid even for lookups made while the
    // process exits.
    return *table;
}

std::string QORStringEncryption::secureStringDefault(std::string_view name) {
    // Only api_key, api_secret, sdk_signature and analytics_key follow these settings. The two
    // addresses come from QORSettings, and the version and the two ad identifiers are fixed texts.
    const QORStringEncryptionSettings current = settings();
    if (name == "api_domain") return QORSettings::apiBaseURL();
    if (name == "api_key") return current.apiKey;
    if (name == "api_secret") return current.apiSecret;
    if (name == "sdk_version") return "1.0.0";
    if (name == "sdk_signature") return current.sdkSignature;
    if (name == "ad_unit_id") return "OND_RX_DHUZ_EAAZCEU";
    if (name == "placement_id") return "EJT_DFJTKVSYV_SRAQPGZ";
    if (name == "report_url") return baseURLOf(QORSettings::reportURL());
    if (name == "analytics_key") return current.analyticsKey;
    return {};
}

}  // namespace qor
