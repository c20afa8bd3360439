// Internal: encrypts short texts and holds the secure strings.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// The secrets the string-encryption store is configured with. They belong to the integrating build, so they are
// settings rather than code: each starts at its built-in default and may be replaced through the environment
// (the variable named beside it, when set and not blank) or by the host at start-up. None of them is ever logged
// or put into an error text. The API and report addresses among the secure strings come from the SDK's address
// settings (QORSettings).
struct QORStringEncryptionSettings {
    // Master key of every encrypt and decrypt.
    std::string securityMasterKey = "ZUL_HARBOURING_QUILTS_VEX_1874_FLAMINGOS_DRIFTWOODS";  // QOR_STRING_MASTER_KEY
    // Key text of encryptDynamic and decryptDynamic.
    std::string dynamicKey = "rotund_lamp";  // QOR_STRING_DYNAMIC_KEY

    // Fallbacks of the secret secure strings.
    std::string apiKey = "QXN_ZIP_LOT_FALLOWS";        // QOR_API_KEY
    std::string apiSecret = "MOR_GLEN_BRACKS_VOLUTE";  // QOR_API_SECRET
    std::string sdkSignature = "HIP_RUG_MOLDERING";    // QOR_SDK_SIGNATURE
    std::string analyticsKey = "FOX_PEBBLED_ROWAN";    // QOR_ANALYTICS_KEY

    // The built-in defaults with every environment variable above that is set and not blank applied.
    static QORStringEncryptionSettings fromEnvironment();

    bool operator==(const QORStringEncryptionSettings&) const = default;
};

// Encrypts short texts under the master key (AES-128-CBC, random vector in front, standard Base64), fingerprints
// texts, and looks up the secure strings. It never reports a failure to the caller: a failed encryption or
// decryption gives the empty text and writes one error line (module crypto) to the log.
class QORStringEncryption {
public:
    // Encrypted secure strings by key name: each value is `encrypt(value, name)` under the master key.
    using SecureStringTable = std::map<std::string, std::string, std::less<>>;

    QORStringEncryption() = delete;

    // The settings in force: from the environment on first use, until replaced.
    static QORStringEncryptionSettings settings();
    // Texts written under the old master key cannot be read under the new one; set this once, before use.
    static void setSettings(QORStringEncryptionSettings settings);

    // Absent or empty plaintext gives the empty text without encrypting or logging.
    static std::string encrypt(const std::optional<std::string>& plaintext, std::string_view key);
    // Absent or empty payload gives the empty text without decrypting or logging.
    static std::string decrypt(const std::optional<std::string>& payload, std::string_view key);
    static std::string encryptDynamic(const std::optional<std::string>& plaintext);
    static std::string decryptDynamic(const std::optional<std::string>& payload);

    // SHA-256 of the text in standard Base64 (44 characters).
    static std::string generateStringHash(std::string_view text);
    // Exact, case-sensitive comparison with the expected hash text.
    static bool verifyStringIntegrity(std::string_view text, std::string_view expectedHash);

    // The decrypted value from the built-in table, else the fallback of the settings; names are case-sensitive
    // and unknown names give the empty text.
    static std::string getSecureString(std::string_view name);
    // The same lookup over the given table. A stored value that does not decrypt is logged and falls back.
    static std::string lookupSecureString(const SecureStringTable& table, std::string_view name);

    // The process-wide table, built once on first use and never changed. This build ships it empty, so every
    // lookup answers the fallback; encrypted values stored here must be written under the master key in force.
    static const SecureStringTable& secureStringTable();
    static std::string secureStringDefault(std::string_view name);
};

}  // namespace qor
