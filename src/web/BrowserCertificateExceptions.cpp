/*
 * Remembers which certificate digest was accepted for a host and decides from that how a challenge
 * is answered. Exceptions made in a persistent store are saved as one JSON object in storage_,
 * while those of other stores live in a process-wide table under the store's id. A second table
 * holds digests that were replaced or removed, so that decide can refuse them. Entries are looked
 * up by the text hostKey builds, so keys passed in directly must have the same form.
 */
#include "web/BrowserCertificateExceptions.h"

#include <glib.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"

namespace quenmar {
namespace {

struct ProcessTables {
    // Private data store -> host key -> digest.
    std::map<const void*, std::map<std::string, std::string>> sessions;
    // Host key to withdrawn digests, shared by all stores and kept only as long as the process
    // runs.
    std::map<std::string, std::set<std::string>> revoked;
};

ProcessTables& tables() {
    // Never destroyed: sessions finalised during exit still report here.
    static auto* instance = new ProcessTables();
    return *instance;
}

}  // namespace

// Nothing stored is a success with an empty map. One value that is not a string fails the whole
// read, so no partial list is returned.
Result<std::map<std::string, std::string>> BrowserCertificateExceptions::loadExceptions() const {
    std::map<std::string, std::string> result;
    auto text = storage_.string(kCertificateExceptionsKey);
    if (!text) return result;
    const Error unreadable = failure("The certificate exceptions could not be read.");
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the check below.
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object()) return unreadable;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) return unreadable;
        result[key] = value.get<std::string>();
    }
    return result;
}

// Unreadable exceptions count as none, so a damaged entry accepts no certificate.
std::map<std::string, std::string> BrowserCertificateExceptions::exceptionsOrNone() const {
    auto exceptions = loadExceptions();
    return exceptions ? std::move(exceptions).value() : std::map<std::string, std::string>{};
}

void BrowserCertificateExceptions::saveExceptions(const std::map<std::string, std::string>& exceptions) {
    if (exceptions.empty()) {
        storage_.set(kCertificateExceptionsKey, std::nullopt);
    } else {
        nlohmann::json document = nlohmann::json::object();
        for (const auto& [key, digest] : exceptions) document[key] = digest;
        try {
            storage_.set(kCertificateExceptionsKey, document.dump());
        } catch (const nlohmann::json::exception&) {
            storage_.set(kCertificateExceptionsKey, std::nullopt);
        }
    }
    NotificationCenter::defaultCenter().post(kBrowserCertificateExceptionsDidChange, &storage_);
}

// Joins the saved digest with the one from the given store's session, so there are at most two.
// Saved exceptions apply in private stores too, but a private one is not seen from other stores.
std::set<std::string> BrowserCertificateExceptions::acceptedDigests(const std::string& key,
                                                                    const std::optional<DataStoreRef>& store) const {
    std::set<std::string> result;
    auto permanent = exceptionsOrNone();
    if (auto it = permanent.find(key); it != permanent.end()) result.insert(it->second);
    if (store) {
        auto& sessions = tables().sessions;
        if (auto session = sessions.find(store->id); session != sessions.end()) {
            if (auto it = session->second.find(key); it != session->second.end()) result.insert(it->second);
        }
    }
    return result;
}

// Uses find because indexing the map would add an empty entry for each host asked about.
std::set<std::string> BrowserCertificateExceptions::revokedDigests(const std::string& key) {
    auto& revoked = tables().revoked;
    auto it = revoked.find(key);
    return it == revoked.end() ? std::set<std::string>{} : it->second;
}

// Acceptance is tested first, so a digest in both sets is used. One in neither set gets the
// default result.
BrowserCertificateExceptions::ChallengeResult BrowserCertificateExceptions::decide(
    const std::string& key, const std::string& digest, const std::set<std::string>& accepted,
    const std::set<std::string>& revoked) {
    if (accepted.count(digest)) return {Outcome::useCredential, {}};
    if (revoked.count(digest)) return {Outcome::refuse, key};
    return {};
}

bool BrowserCertificateExceptions::isAccepted(const std::string& digest, const std::string& url,
                                              const DataStoreRef& store) const {
    auto key = hostKey(url);
    if (!key || digest.empty()) return false;
    return acceptedDigests(*key, store).count(digest) != 0;
}

// A host keeps one digest per store kind, and the one it replaces becomes revoked. With A
// accepted, accepting B leaves B accepted and A revoked; accepting A again swaps them.
void BrowserCertificateExceptions::accept(const std::string& digest, const std::string& url, const DataStoreRef& store) {
    auto key = hostKey(url);
    if (!key || digest.empty()) return;
    std::optional<std::string> previous;
    if (store.persistent) {
        auto exceptions = exceptionsOrNone();
        if (auto it = exceptions.find(*key); it != exceptions.end()) previous = it->second;
        // Accepting the same digest again neither writes nor notifies.
        if (previous != digest) {
            exceptions[*key] = digest;
            saveExceptions(exceptions);
        }
    } else {
        auto& session = tables().sessions[store.id];
        if (auto it = session.find(*key); it != session.end()) previous = it->second;
        session[*key] = digest;
    }
    auto& revoked = tables().revoked;
    if (auto it = revoked.find(*key); it != revoked.end()) it->second.erase(digest);
    if (previous && *previous != digest) revoked[*key].insert(*previous);
}

void BrowserCertificateExceptions::removeException(const std::string& key) {
    auto exceptions = exceptionsOrNone();
    auto it = exceptions.find(key);
    if (it == exceptions.end()) return;
    // The digest is copied before the erase below, which invalidates the iterator.
    tables().revoked[key].insert(it->second);
    exceptions.erase(it);
    saveExceptions(exceptions);
}

// Gives equal hosts one spelling: lower case, brackets only around addresses with a colon, and no
// suffix for port 443 or 0. "Example.COM" with 443 becomes "example.com", and both "::1" and
// "[::1]" with 8443 become "[::1]:8443". An empty host or a port outside 0..65535 has no key.
std::optional<std::string> BrowserCertificateExceptions::hostKey(const std::string& host, int port) {
    gchar* lowered = g_utf8_strdown(host.c_str(), -1);
    std::string key = lowered ? lowered : "";
    g_free(lowered);
    auto first = key.find_first_not_of("[]");
    if (first == std::string::npos) return std::nullopt;
    auto last = key.find_last_not_of("[]");
    key = key.substr(first, last - first + 1);
    if (key.empty() || port < 0 || port > 65535) return std::nullopt;
    if (key.find(':') != std::string::npos) key = "[" + key + "]";
    if (port != 0 && port != 443) key += ":" + std::to_string(port);
    return key;
}

// Only https addresses have a key. A negative port means none was given and counts as 443, so an
// address with and without ":443" shares its exception.
std::optional<std::string> BrowserCertificateExceptions::hostKey(const std::string& url) {
    auto parsed = Url::parse(url);
    if (!parsed || parsed->scheme() != "https" || parsed->host().empty()) return std::nullopt;
    return hostKey(parsed->host(), parsed->port() < 0 ? 443 : parsed->port());
}

// Returns the SHA-256 of the certificate as 64 lower-case hex digits, high half of each byte
// first: 0x3f gives "3f". Digests are compared as text, so the case matters.
std::optional<std::string> BrowserCertificateExceptions::certificateDigest(const std::string& der) {
    if (der.empty()) return std::nullopt;
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), hash);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : hash) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

// Sessions are keyed by address, so an entry left behind would also answer for a later store that
// got the same one.
void BrowserCertificateExceptions::forgetSession(const void* store) { tables().sessions.erase(store); }

// Empties both tables in place; saved exceptions remain.
void BrowserCertificateExceptions::resetProcessStateForTesting() { tables() = ProcessTables{}; }

}  // namespace quenmar
