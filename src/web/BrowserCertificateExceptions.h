#pragma once
// Certificates the user chose to trust anyway, by host and port: permanent ones in the settings storage
// for ordinary tabs, in-memory ones per private data store. A certificate accepted earlier in this run and
// since replaced or removed is refused for the rest of the run.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/BrowserSettingsStorage.h"
#include "foundation/Result.h"

namespace quenmar {

inline constexpr const char* kBrowserCertificateExceptionsDidChange = "BrowserCertificateExceptionsDidChange";
inline constexpr const char* kCertificateExceptionsKey = "browser.certificateExceptions.v1";

// A website data store as these rules see it: an identity and whether it persists.
struct DataStoreRef {
    const void* id = nullptr;
    bool persistent = true;
};

class BrowserCertificateExceptions {
public:
    enum class Outcome { useCredential, refuse, defaultHandling };
    struct ChallengeResult {
        Outcome outcome = Outcome::defaultHandling;
        std::string hostKey;  // set for refuse
    };

    explicit BrowserCertificateExceptions(BrowserSettingsStorage& storage) : storage_(storage) {}

    // Host key -> accepted digest; nothing stored reads as none, a stored document that cannot be decoded fails.
    Result<std::map<std::string, std::string>> loadExceptions() const;
    void saveExceptions(const std::map<std::string, std::string>& exceptions);

    // A server presenting a certificate. The digest is computed only when some rule needs it.
    template <typename DigestFn>
    ChallengeResult evaluate(const std::string& host, int port, const std::optional<DataStoreRef>& store,
                             DigestFn&& digest) const {
        auto key = hostKey(host, port);
        if (!key) return {};
        auto accepted = acceptedDigests(*key, store);
        auto revoked = revokedDigests(*key);
        if (accepted.empty() && revoked.empty()) return {};
        std::optional<std::string> computed = digest();
        if (!computed) return {};
        return decide(*key, *computed, accepted, revoked);
    }

    bool isAccepted(const std::string& digest, const std::string& url, const DataStoreRef& store) const;
    void accept(const std::string& digest, const std::string& url, const DataStoreRef& store);
    void removeException(const std::string& hostKey);

    static std::optional<std::string> hostKey(const std::string& host, int port);
    // For https URLs with a host only; the port is 443 when none is given.
    static std::optional<std::string> hostKey(const std::string& url);
    // Lower-case hex SHA-256 of the certificate's DER bytes; nothing for empty input.
    static std::optional<std::string> certificateDigest(const std::string& der);

    // A private data store went away: its in-memory exceptions go with it.
    static void forgetSession(const void* store);
    // Tests start from a clean process state.
    static void resetProcessStateForTesting();

    BrowserSettingsStorage& storage() const { return storage_; }

private:
    // What the checks go by: a document that cannot be decoded counts as none, and the next change replaces it.
    std::map<std::string, std::string> exceptionsOrNone() const;
    std::set<std::string> acceptedDigests(const std::string& key, const std::optional<DataStoreRef>& store) const;
    static std::set<std::string> revokedDigests(const std::string& key);
    static ChallengeResult decide(const std::string& key, const std::string& digest,
                                  const std::set<std::string>& accepted, const std::set<std::string>& revoked);

    BrowserSettingsStorage& storage_;
};

}  // namespace quenmar
