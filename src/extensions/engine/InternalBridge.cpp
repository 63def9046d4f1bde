/*
 * Routes the messages an extension sends to a named application. Those for the internal bridge are
 * answered as API calls made of "api" and "args", one sleep command is answered by a timer, and
 * the rest go to native messaging. Within the bridge the specially handled APIs are tried first,
 * and whatever remains must pass the manifest and grant checks before it reaches the host API.
 * Each path calls the reply or hands it on once, then returns.
 */
#include "extensions/engine/InternalBridge.h"

#include <algorithm>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"
#include "foundation/Localization.h"

namespace quenmar {

void InternalBridge::handleMessage(const ExtensionCaller& caller, const nlohmann::json& message,
                                   const std::optional<std::string>& application, ExtensionApiReply reply) {
    if (application && *application == BrowserExtensionCompatibility::kInternalBridgeIdentifier) {
        answerInternal(caller, message, std::move(reply));
        return;
    }
    // The object test must precede value(), which throws on other JSON types. A record without a
    // store identifier compares unequal and goes on to native messaging.
    if (application && *application == "com.bitwarden.desktop" && message.is_object() && message.value("command", nlohmann::json()) == "sleep" &&
        delegate_.storeIdentifier(caller.recordId) == std::optional<std::string>("nngceckbapebfimnlniiiahkandclblb")) {
        // The reply moves into the callback because this method returns before the delay is over.
        delegate_.after(kBitwardenSleepSeconds, [reply = std::move(reply)] { reply(nlohmann::json()); });
        return;
    }
    delegate_.sendNativeMessage(caller, message, application, std::move(reply));
}

void InternalBridge::answerInternal(const ExtensionCaller& caller, const nlohmann::json& message, ExtensionApiReply reply) {
    const auto& id = caller.recordId;
    // Each presence test stands before its lookup, since indexing a const JSON object with a
    // missing key is undefined.
    if (!delegate_.isLoaded(id) || !message.is_object() || !message.contains("api") || !message["api"].is_string() ||
        !message.contains("args") || !message["args"].is_array()) {
        reply(invalidPackage(kNotSupportedText));
        return;
    }
    const auto api = message["api"].get<std::string>();
    const auto& args = message["args"];
    if (api == "compatibility.warning") {
        const auto& notes = BrowserExtensionCompatibility::noteTexts();
        // Only keys of noteTexts are recorded, so an extension cannot store text of its own as a
        // note.
        if (args.empty() || !args[0].is_string() || !notes.count(args[0].get<std::string>())) {
            reply(invalidPackage(kUnknownNoticeText));
            return;
        }
        delegate_.recordNote(id, args[0].get<std::string>());
        reply(nlohmann::json());
        return;
    }
    if (api == "management.getSelf") {
        // Any argument leaves the info empty and so ends in the same error as a record without
        // metadata.
        auto info = args.empty() ? delegate_.managementInfo(id) : std::nullopt;
        if (!info) reply(invalidPackage(kMetadataText));
        else reply(*info);
        return;
    }
    if (api == "passwords.prepareFieldFocus" || api == "passwords.restorePopupFocus") {
        // Only the password-manager extension that ships with the browser has a popup panel to focus.
        if (!args.empty() || !delegate_.isBundledPasswords(id)) return reply(nlohmann::json(false));
        // One delegate call serves both names: the flag is true for prepareFieldFocus and false
        // for restorePopupFocus.
        reply(delegate_.passwordFocus(id, api == "passwords.prepareFieldFocus"));
        return;
    }
    if (api == "action.isPopupVisible") {
        if (!args.empty()) reply(extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText));
        else reply(nlohmann::json(delegate_.isPopupVisible(id)));
        return;
    }
    if (api == "action.openPopup") {
        // No arguments or a single {} pass; options such as [{"windowId": 3}] are refused rather
        // than ignored.
        const bool plain = args.empty() || (args.size() == 1 && args[0].is_object() && args[0].empty());
        if (!plain) {
            reply(invalidPackage(QM_TR("Embedded extension pages can open a popup only in the active browser window.", "Extension popup error")));
            return;
        }
        if (delegate_.isBundledPasswords(id)) {
            // The source is read from the message itself, beside "api" and "args"; when absent,
            // null is passed to passwordPairingSource.
            delegate_.openPasswordPopup(id, passwordPairingSource(message.value("passwordsSource", nlohmann::json())), std::move(reply));
            return;
        }
        auto opened = delegate_.openPopup(id);
        if (!opened) reply(opened.error());
        else reply(nlohmann::json());
        return;
    }
    // A host API: its namespace must be bridged by the manifest and granted.
    std::string apiNamespace;
    {
        std::size_t start = 0;
        while (start < api.size() && api[start] == '.') ++start;
        // "tabs.query" gives "tabs", ".tabs.query" gives the same, and a name without a dot is
        // taken whole.
        apiNamespace = api.substr(start, api.find('.', start) == std::string::npos ? std::string::npos : api.find('.', start) - start);
    }
    const auto manifest = delegate_.manifest(id).value_or(nlohmann::json::object());
    const auto bridged = BrowserExtensionCompatibility::bridgedPermissions(manifest);
    const bool listed = std::find(bridged.begin(), bridged.end(), apiNamespace) != bridged.end();
    // Both are required: a permission granted but not bridged by the manifest is refused, as is
    // one bridged but not granted.
    if (!listed || !delegate_.isGranted(id, apiNamespace)) {
        reply(invalidPackage("This extension does not have permission to use " + apiNamespace + "."));
        return;
    }
    delegate_.callHostApi(caller, api, args, std::move(reply));
}

}  // namespace quenmar
