/*
 * Builds the standard API namespaces and wires up what they share. The result owns the namespaces,
 * but some of them refer to each other or to the services passed in, so they are meant to live and
 * go together. No permission prompt is set here; a caller can find the PermissionsApi with
 * findExtensionApi() and give it one.
 */
#include "extensions/engine/api/StandardExtensionApis.h"

#include "extensions/engine/api/AdditionalAccessPrompt.h"
#include "extensions/engine/api/AlarmsApi.h"
#include "extensions/engine/api/CommandsApi.h"
#include "extensions/engine/api/ContextMenusApi.h"
#include "extensions/engine/api/DeclarativeNetRequestApi.h"
#include "extensions/engine/api/I18nApi.h"
#include "extensions/engine/api/IdleApi.h"
#include "extensions/engine/api/NotificationsApi.h"
#include "extensions/engine/api/PermissionsApi.h"
#include "extensions/engine/api/PrivacyApi.h"
#include "extensions/engine/api/StorageApi.h"
#include "extensions/engine/api/WebRequestApi.h"

namespace quenmar {

std::vector<std::unique_ptr<ExtensionApi>> makeStandardExtensionApis(const StandardExtensionApiServices& services) {
    std::vector<std::unique_ptr<ExtensionApi>> apis;
    auto storage = std::make_unique<StorageApi>(services.storageFolder, services.mainLoop, services.events);
    // Taken before the move below: moving the unique_ptr leaves the object where it is, so this
    // pointer stays valid while the returned list keeps the storage namespace.
    auto* storageFolders = storage.get();
    apis.push_back(std::move(storage));
    apis.push_back(std::make_unique<AlarmsApi>(services.timers, services.events));
    apis.push_back(std::make_unique<I18nApi>(services.uiLocale, services.acceptLanguages));
    auto permissions = std::make_unique<PermissionsApi>(services.events);
    // Set while the pointer still has its own type; in the list it is only an ExtensionApi.
    permissions->setGrantLifetime(services.timers, kAdditionalAccessSeconds);
    apis.push_back(std::move(permissions));
    apis.push_back(std::make_unique<NotificationsApi>(services.host, services.events));
    apis.push_back(std::make_unique<IdleApi>(services.host, services.mainLoop, services.events));
    // Both namespaces get the same items object, so "contextMenus" and "menus" work on one set of
    // items.
    auto menuItems = std::make_shared<ExtensionContextMenuItems>();
    apis.push_back(std::make_unique<ContextMenusApi>("contextMenus", menuItems));
    apis.push_back(std::make_unique<ContextMenusApi>("menus", menuItems));
    apis.push_back(std::make_unique<CommandsApi>());
    apis.push_back(std::make_unique<PrivacyApi>());
    apis.push_back(std::make_unique<WebRequestApi>());
    // Stored rules and compiled filters live in the extension's store folder.
    apis.push_back(std::make_unique<DeclarativeNetRequestApi>(
        [storageFolders](const std::string& uniqueIdentifier) { return storageFolders->folderFor(uniqueIdentifier); }, services.mainLoop));
    return apis;
}

}  // namespace quenmar
