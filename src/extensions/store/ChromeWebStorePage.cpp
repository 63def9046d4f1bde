/*
 * Decides which addresses count as store pages and turns install state into the forms that the
 * page script and the native button use. An origin, the standard one or one from the settings,
 * drives both the address check and the identifier lookup. The generated script carries that
 * origin, a token and a first state, and a message coming back is parsed only if it repeats the
 * token. The functions keep no state between calls.
 */
#include "extensions/store/ChromeWebStorePage.h"

#include "base/BrowserSettings.h"
#include "extensions/ChromeWebStore.h"
#include "foundation/AsciiText.h"
#include "foundation/Localization.h"
#include <glib.h>

namespace quenmar {
namespace {

// Strict handling throws on text that is not valid UTF-8; the caller then gets nothing instead of
// altered text.
std::optional<std::string> jsonText(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

ChromeWebStorePageOrigin ChromeWebStorePageOrigin::standard() { return {kChromeWebStoreHost, -1}; }

// Falls back to the standard origin when the setting is absent, does not parse or is not https.
ChromeWebStorePageOrigin ChromeWebStorePageOrigin::fromSettings(const BrowserSettings& settings) {
    const auto text = settings.extensionStorePageOrigin();
    if (!text) return standard();
    const auto origin = ChromeWebStoreConfiguration::parseOrigin(*text);
    if (!origin || origin->scheme != "https") return standard();
    return {origin->host, origin->port};
}

bool ChromeWebStorePageOrigin::isStandard() const { return host == kChromeWebStoreHost && port == -1; }

// A port of 8443 adds ":8443"; -1 adds nothing.
std::string ChromeWebStorePageOrigin::text() const { return "https://" + host + (port == -1 ? "" : ":" + std::to_string(port)); }

bool isChromeWebStorePage(const std::string& address, const ChromeWebStorePageOrigin& origin) {
    gchar *scheme = nullptr, *userinfo = nullptr, *host = nullptr;
    gint port = -1;
    // The split reports a port only when the address writes one, so an explicit :443 does not
    // match an origin whose port is -1. Only the address side is lowercased below, so origin.host
    // must already be lower case.
    const bool ok = g_uri_split(address.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &port, nullptr, nullptr, nullptr, nullptr);
    const bool page = ok && scheme && asciiLowercase(scheme) == "https" && !userinfo && host && asciiLowercase(host) == origin.host && port == origin.port;
    g_free(scheme), g_free(userinfo), g_free(host);
    return page;
}

std::optional<std::string> chromeWebStorePageIdentifier(const std::string& address, const ChromeWebStorePageOrigin& origin) {
    if (origin.isStandard()) {
        auto identifier = chromeWebStoreIdentifier(address);
        if (identifier.ok()) return *identifier;
        return std::nullopt;
    }
    // A store served elsewhere: the same rule on its own origin.
    if (!isChromeWebStorePage(address, origin)) return std::nullopt;
    gchar* path = nullptr;
    // ENCODED keeps the percent escapes, so the path can be joined to another host unchanged.
    g_uri_split(address.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &path, nullptr, nullptr, nullptr);
    std::string detailPath = path ? path : "";
    g_free(path);
    // Only the path is carried over, without query or fragment: /detail/x on the configured origin
    // is judged as /detail/x on the standard host.
    const auto link = std::string("https://") + kChromeWebStoreHost + detailPath;
    auto identifier = chromeWebStoreIdentifier(link);
    if (identifier.ok()) return *identifier;
    return std::nullopt;
}

std::string chromeWebStoreDetailLink(const std::string& identifier) { return std::string("https://") + kChromeWebStoreHost + "/detail/" + identifier; }

nlohmann::json chromeWebStorePageState(const ChromeWebStoreInstallState& state) {
    // A copy, so the local identifier can join without changing the caller's state; as a set, it
    // holds an identifier the manager also lists just once.
    auto busy = state.installing;
    if (state.localInstallingID) busy.insert(*state.localInstallingID);
    nlohmann::json page;
    page["available"] = state.available;
    page["installed"] = nlohmann::json(std::vector<std::string>(state.installed.begin(), state.installed.end()));
    page["busy"] = nlohmann::json(std::vector<std::string>(busy.begin(), busy.end()));
    // With installed {a}, installing {b} and a local install of c, the page gets installed [a],
    // busy [b, c] and blocked true.
    page["blocked"] = state.managerInstalling || state.localInstallingID.has_value();
    page["labels"] = {{"add", QM_TR("Add to Quenmar", "Chrome Web Store install button")},
                      {"added", QM_TR("Added to Quenmar", "Chrome Web Store install button")},
                      {"installing", QM_TR("Installing…", "Extension installation")}};
    return page;
}

const char* chromeWebStoreButtonTitle(const ChromeWebStoreInstallState& state, const std::optional<std::string>& identifier) {
    if (!identifier) return "Add to Quenmar";
    // Installed wins over installing, so an identifier in both sets reads as added. These texts
    // are also the keys chromeWebStorePageState() translates for the page's labels, so change them
    // together.
    if (state.installed.count(*identifier)) return "Added to Quenmar";
    if (state.installing.count(*identifier) || state.localInstallingID == identifier) return "Installing…";
    return "Add to Quenmar";
}

bool chromeWebStoreButtonEnabled(const ChromeWebStoreInstallState& state, const std::optional<std::string>& identifier) {
    // The identifier is tested before it is dereferenced. An install of a different extension
    // disables the button too, since neither install flag is compared with the identifier.
    return state.available && identifier && !state.managerInstalling && !state.localInstallingID && !state.installed.count(*identifier);
}

std::optional<ChromeWebStoreMessage> parseChromeWebStoreMessage(const nlohmann::json& body, const std::string& token) {
    // The discarded value of a failed parse is no object either, so malformed text ends here too.
    if (!body.is_object()) return std::nullopt;
    const auto tokenField = body.find("token");
    if (tokenField == body.end() || !tokenField->is_string() || tokenField->get<std::string>() != token) return std::nullopt;
    const auto action = body.find("action");
    if (action == body.end() || !action->is_string()) return std::nullopt;
    ChromeWebStoreMessage message;
    // An identifier of another type counts as absent rather than as an error; the caller compares
    // it with the page on show.
    if (auto identifier = body.find("identifier"); identifier != body.end() && identifier->is_string()) message.identifier = identifier->get<std::string>();
    const auto name = action->get<std::string>();
    if (name == "ready") {
        message.action = ChromeWebStoreMessage::Action::ready;
    } else if (name == "install") {
        message.action = ChromeWebStoreMessage::Action::install;
    } else if (name == "placement") {
        const auto placed = body.find("placed");
        if (placed == body.end() || !placed->is_boolean()) return std::nullopt;
        message.action = ChromeWebStoreMessage::Action::placement;
        message.placed = placed->get<bool>();
    } else {
        return std::nullopt;
    }
    return message;
}

std::string chromeWebStorePageScript(const std::string& token, const nlohmann::json& state, const ChromeWebStorePageOrigin& origin,
                                     const std::string& body) {
    const nlohmann::json place = {{"host", origin.host}, {"port", origin.port == -1 ? std::string() : std::to_string(origin.port)}};
    // JSON encoding turns the host and the token into quoted JavaScript literals. The body runs
    // inside the function, so it sees storeOrigin, token and state without their becoming globals;
    // a state that cannot be encoded becomes null.
    return "(function () {\n  'use strict';\n  const storeOrigin = " + place.dump() + ";\n  const token = " + nlohmann::json(token).dump() +
           ";\n  let state = " + jsonText(state).value_or("null") + ";\n" + body + "\n})();\n";
}

}  // namespace quenmar
