#pragma once
// The store's detail pages as the browser's own install button sees them: which addresses are store
// pages, the identifier a page shows, the state handed to the page script, the script's messages and the
// text and state of the install button.
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace quenmar {

class BrowserSettings;

struct ChromeWebStorePageOrigin {
    std::string host;  // lower case
    int port = -1;     // -1: none written

    static ChromeWebStorePageOrigin standard();
    static ChromeWebStorePageOrigin fromSettings(const BrowserSettings& settings);
    bool isStandard() const;
    // The origin's "https://host[:port]".
    std::string text() const;
};

// https, the store's host and port, no user or password.
bool isChromeWebStorePage(const std::string& address, const ChromeWebStorePageOrigin& origin);
// The identifier of a detail page (the link rule); nothing for other addresses.
std::optional<std::string> chromeWebStorePageIdentifier(const std::string& address, const ChromeWebStorePageOrigin& origin);
// The detail link the manager installs from, on the store's own host.
std::string chromeWebStoreDetailLink(const std::string& identifier);

struct ChromeWebStoreInstallState {
    bool available = false;
    std::set<std::string> installed;   // store identifiers
    std::set<std::string> installing;  // by the manager
    bool managerInstalling = false;
    std::optional<std::string> localInstallingID;
};

// The page state the script receives; labels already localised.
nlohmann::json chromeWebStorePageState(const ChromeWebStoreInstallState& state);
// Untranslated title of the install button for an identifier.
const char* chromeWebStoreButtonTitle(const ChromeWebStoreInstallState& state, const std::optional<std::string>& identifier);
bool chromeWebStoreButtonEnabled(const ChromeWebStoreInstallState& state, const std::optional<std::string>& identifier);

struct ChromeWebStoreMessage {
    enum class Action { ready, placement, install };
    Action action = Action::ready;
    std::optional<std::string> identifier;
    bool placed = false;
};

// The body of a script message when it carries the token and a known action; a placement needs a
// Boolean "placed".
std::optional<ChromeWebStoreMessage> parseChromeWebStoreMessage(const nlohmann::json& body, const std::string& token);

// The page script for a token and a first state.
std::string chromeWebStorePageScript(const std::string& token, const nlohmann::json& state, const ChromeWebStorePageOrigin& origin,
                                     const std::string& body);

}  // namespace quenmar
