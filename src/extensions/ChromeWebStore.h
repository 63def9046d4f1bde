#pragma once
// Where the store lives: the hosts of its detail links (never contacted) and the download service, whose
// address and hosts are settings so that a test or a mirror can point them elsewhere.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {

class BrowserSettings;

struct ChromeWebStoreOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = -1;       // -1: the scheme's default port, written or not
};

struct ChromeWebStoreConfiguration {
    std::string updateServiceURL;
    std::vector<ChromeWebStoreOrigin> downloadOrigins;

    // The store's own service: the update service host, its second host and the content host.
    static ChromeWebStoreConfiguration standard();
    // The standard configuration with the settings' overrides; an overridden address without its own
    // origins allows only its own origin.
    static ChromeWebStoreConfiguration fromSettings(const BrowserSettings& settings);
    static std::optional<ChromeWebStoreOrigin> parseOrigin(const std::string& text);
};

// The current and former hosts of the store's detail pages.
inline constexpr const char* kChromeWebStoreHost = "chromewebstore.google.com";
inline constexpr const char* kChromeWebStoreFormerHost = "chrome.google.com";

// The 32-letter identifier of a store detail link.
Result<std::string> chromeWebStoreIdentifier(const std::string& link);
// The package request for one identifier.
std::string chromeWebStoreDownloadURL(const std::string& identifier, const ChromeWebStoreConfiguration& configuration);
// Whether an address belongs to the download service: https (or a configured scheme), no user or password,
// a configured host and port.
bool isChromeWebStoreDownloadURL(const std::string& address, const ChromeWebStoreConfiguration& configuration);
// True when any byte lies outside 'a' to 'p'.
bool containsNonIdentifierLetters(const std::string& text);

}  // namespace quenmar
