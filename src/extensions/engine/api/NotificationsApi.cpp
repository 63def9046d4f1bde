/*
 * Forwards notification calls to the extension host and routes the user's responses back as
 * extension events. loaded_ ties the two directions together: call looks up the identity and
 * display name by record id, while deliver searches it by the unique identifier taken from the
 * notification's system identifier. An extension that is not in loaded_ can neither make calls nor
 * receive events.
 */
#include "extensions/engine/api/NotificationsApi.h"

#include "extensions/ExtensionPackageReader.h"
#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/ExtensionMessages.h"

namespace quenmar {

using nlohmann::json;

std::string extensionDisplayName(const ExtensionApiContext& context) {
    if (!context.manifest.is_object() || !context.manifest.contains("name") || !context.manifest["name"].is_string()) return "Extension";
    std::string name = context.manifest["name"].get<std::string>();
    // The message files are read only for a name that contains a placeholder; a plain name needs
    // no access to the package.
    if (name.find("__MSG_") != std::string::npos)
        name = localizeManifestText(name, ExtensionMessages::load(context.packagePath, context.manifest, "", context.uniqueIdentifier));
    name = displayableText(name);
    // Checked again after localising and cleaning, since either step may leave nothing to show.
    return name.empty() ? "Extension" : name;
}

NotificationsApi::NotificationsApi(BrowserExtensionHost& host, ExtensionEventSink& events) : host_(host), events_(events) {
    // The handler captures this, so the destructor has to clear it before the object goes away.
    host_.notifications().setResponseHandler([this](const ExtensionNotificationResponse& response) { deliver(response); });
}

NotificationsApi::~NotificationsApi() { host_.notifications().setResponseHandler(nullptr); }

bool NotificationsApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "notifications");
}

void NotificationsApi::extensionLoaded(const ExtensionApiContext& context) {
    // The name is worked out once per load, so later calls need not read the package's messages
    // again.
    loaded_[context.recordId] = Loaded{context.uniqueIdentifier, extensionDisplayName(context)};
}

void NotificationsApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = loaded_.find(caller.recordId);
    if (found == loaded_.end()) return reply(failure("The extension is not running."));
    // Pages leave out optional arguments as undefined: create(undefined, options) is create(options).
    json args = json::array();
    for (std::size_t index = 0; index < api::argumentCount(arguments); ++index) args.push_back(arguments[index]);
    // With [null, {...}] the null is dropped and the options move to index 0. A lone null is kept,
    // and the other methods keep their arguments in place.
    if (method == "create" && args.size() == 2 && args[0].is_null()) args.erase(args.begin());
    host_.handle("notifications." + method, args, found->second.uniqueIdentifier, found->second.displayName, std::move(reply));
}

void NotificationsApi::deliver(const ExtensionNotificationResponse& response) {
    // Splits the system identifier into the extension's identifier and the identifier the
    // extension knows the notification by; events carry the latter. A response whose identifier
    // does not parse is dropped.
    auto parsed = BrowserExtensionHost::parseSystemIdentifier(response.identifier);
    if (!parsed) return;
    const auto& [extensionIdentifier, notificationIdentifier] = *parsed;
    for (const auto& [recordId, loaded] : loaded_) {
        // There is no early exit after a match: every loaded record with this unique identifier
        // gets the event. If the extension has been unloaded, no record matches and the response
        // is dropped.
        if (loaded.uniqueIdentifier != extensionIdentifier) continue;
        switch (response.kind) {
            case ExtensionNotificationResponse::Kind::clicked:
                events_.dispatchEvent(recordId, "notifications.onClicked", json::array({notificationIdentifier}));
                break;
            case ExtensionNotificationResponse::Kind::buttonClicked:
                events_.dispatchEvent(recordId, "notifications.onButtonClicked",
                                      json::array({notificationIdentifier, response.buttonIndex}));
                break;
            case ExtensionNotificationResponse::Kind::closed:
                events_.dispatchEvent(recordId, "notifications.onClosed", json::array({notificationIdentifier, response.byUser}));
                break;
        }
    }
}

}  // namespace quenmar
