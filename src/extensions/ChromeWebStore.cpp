/*
 * Turns a pasted store link into an extension identifier, builds the download address for it and
 * decides which addresses a download may use. All address checks go through splitAddress, which
 * keeps the port as written. A configuration holds the update service and the allowed origins; it
 * starts from the standard values and can be replaced by settings. Origins are stored with the
 * default port as -1, and addresses are brought to the same form before they are compared.
 */
#include "extensions/ChromeWebStore.h"

#include <glib.h>

#include <memory>

#include "base/BrowserSettings.h"
#include "extensions/ExtensionFailure.h"
#include "foundation/AsciiText.h"

namespace quenmar {
namespace {

// The parts of an address exactly as written: unlike a normalised URL, an explicit default port stays.
struct AddressParts {
    std::string scheme;
    bool hasUser = false;
    bool hasPassword = false;
    std::optional<std::string> host;
    int port = -1;
    std::string path;  // percent-encoded
};

// Returns nothing for an address that doesn't parse or has no scheme. Scheme and host are
// lowercased so that later comparisons are exact; an empty host is treated as none.
std::optional<AddressParts> splitAddress(const std::string& address) {
    gchar *scheme = nullptr, *user = nullptr, *password = nullptr, *host = nullptr, *path = nullptr;
    gint port = -1;
    GError* error = nullptr;
    // With the encoded flag an escaped slash in the path stays escaped and can't be taken for a
    // separator. The password flag splits the user part so that a password is seen separately.
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);
    const bool ok = g_uri_split_with_user(address.c_str(), flags, &scheme, &user, &password, nullptr, &host, &port, &path, nullptr, nullptr, &error);
    std::optional<AddressParts> parts;
    if (ok && scheme) {
        parts = AddressParts{};
        parts->scheme = asciiLowercase(scheme);
        parts->hasUser = user != nullptr;
        parts->hasPassword = password != nullptr;
        if (host && *host) parts->host = asciiLowercase(host);
        parts->port = port;
        parts->path = path ? path : "";
    }
    g_clear_error(&error);
    g_free(scheme), g_free(user), g_free(password), g_free(host), g_free(path);
    return parts;
}

int defaultPort(const std::string& scheme) {
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return -1;
}

// The length test is needed too: an empty text contains no wrong letter and would otherwise pass.
bool isIdentifier(const std::string& text) { return text.size() == 32 && !containsNonIdentifierLetters(text); }

std::string escape(const std::string& text) {
    std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE), &g_free);
    return escaped.get();
}

}  // namespace

bool containsNonIdentifierLetters(const std::string& text) {
    for (const char c : text) {
        if (c < 'a' || c > 'p') return true;
    }
    return false;
}

std::optional<ChromeWebStoreOrigin> ChromeWebStoreConfiguration::parseOrigin(const std::string& text) {
    auto parts = splitAddress(text);
    if (!parts || !parts->host || parts->hasUser || parts->hasPassword) return std::nullopt;
    ChromeWebStoreOrigin origin{parts->scheme, *parts->host, parts->port};
    // An https origin written with port 443 is stored as -1 and so equals one written without a
    // port; port 8443 is kept.
    if (origin.port == defaultPort(origin.scheme)) origin.port = -1;
    return origin;
}

ChromeWebStoreConfiguration ChromeWebStoreConfiguration::standard() {
    ChromeWebStoreConfiguration configuration;
    configuration.updateServiceURL = "https://clients2.google.com/service/update2/crx";
    configuration.downloadOrigins = {
        {"https", "clients2.google.com", -1},
        {"https", "update.googleapis.com", -1},
        {"https", "clients2.googleusercontent.com", -1},
    };
    return configuration;
}

// A custom update address replaces the standard origins with its own, and an explicit origin list
// then replaces those. Texts that don't parse are skipped, so an empty or unusable list allows no
// download at all.
ChromeWebStoreConfiguration ChromeWebStoreConfiguration::fromSettings(const BrowserSettings& settings) {
    auto configuration = standard();
    if (const auto address = settings.extensionStoreUpdateURL()) {
        configuration.updateServiceURL = *address;
        configuration.downloadOrigins.clear();
        if (auto origin = parseOrigin(*address)) configuration.downloadOrigins.push_back(*origin);
    }
    if (const auto origins = settings.extensionStoreDownloadOrigins()) {
        configuration.downloadOrigins.clear();
        for (const auto& text : *origins)
            if (auto origin = parseOrigin(text)) configuration.downloadOrigins.push_back(*origin);
    }
    return configuration;
}

Result<std::string> chromeWebStoreIdentifier(const std::string& link) {
    const Error notHttps = invalidPackage("Paste an HTTPS extension detail link from the Chrome Web Store.");
    const Error notExtension = invalidPackage("This Chrome Web Store link does not identify an extension.");
    const auto parts = splitAddress(link);
    // Any written port is refused, even 443, because splitAddress reports it instead of folding it
    // into the default.
    if (!parts || parts->scheme != "https" || parts->hasUser || parts->hasPassword || parts->port != -1 || !parts->host) return notHttps;
    const bool current = *parts->host == kChromeWebStoreHost;
    const bool former = *parts->host == kChromeWebStoreFormerHost;
    if (!current && !former) return notHttps;

    std::vector<std::string> components;
    // The path is split before it is unescaped, so an escaped slash stays inside its component.
    std::unique_ptr<gchar*, decltype(&g_strfreev)> pieces(g_strsplit(parts->path.c_str(), "/", -1), &g_strfreev);
    for (gchar** piece = pieces.get(); *piece; ++piece) {
        // Leading, doubled and trailing slashes give empty pieces. Skipping them makes
        // "/detail/name/id/" yield detail, name and id, with the identifier last.
        if (**piece == '\0') continue;
        std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(*piece, nullptr), &g_free);
        // A piece with an invalid escape is kept as written; it can't pass as an identifier, since
        // a percent sign is not an allowed letter.
        components.emplace_back(decoded ? decoded.get() : *piece);
    }
    const bool detail = (current && !components.empty() && components[0] == "detail") ||
                        (former && components.size() >= 2 && components[0] == "webstore" && components[1] == "detail");
    // A link that ends at "detail" fails here as well, because its last component is then "detail"
    // itself, which isn't 32 letters long.
    if (!detail || !isIdentifier(components.back())) return notExtension;
    return components.back();
}

std::string chromeWebStoreDownloadURL(const std::string& identifier, const ChromeWebStoreConfiguration& configuration) {
    std::string address = configuration.updateServiceURL;
    // A configured address may already carry a query, which is then extended instead of started a
    // second time.
    address += address.find('?') == std::string::npos ? '?' : '&';
    address += "response=redirect&prodversion=140.0.0.0&acceptformat=crx3&x=";
    // The inner parameters are escaped as a whole, so "&installsource" becomes "%26installsource"
    // and stays part of the value of x.
    address += escape("id=" + identifier + "&installsource=ondemand&uc");
    return address;
}

bool isChromeWebStoreDownloadURL(const std::string& address, const ChromeWebStoreConfiguration& configuration) {
    const auto parts = splitAddress(address);
    if (!parts || parts->hasUser || parts->hasPassword || !parts->host) return false;
    // Folds an explicit default port into -1, the form parseOrigin stores. Scheme, host and port
    // must all match one origin; path and query play no part.
    const int port = parts->port == defaultPort(parts->scheme) ? -1 : parts->port;
    for (const auto& origin : configuration.downloadOrigins) {
        if (origin.scheme == parts->scheme && origin.host == *parts->host && origin.port == port) return true;
    }
    return false;
}

}  // namespace quenmar
