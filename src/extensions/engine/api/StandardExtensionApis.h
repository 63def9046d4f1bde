#pragma once
// Every extension API namespace that lives in this folder, made in one call for the engine to register.
#include <memory>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/BrowserExtensionHost.h"
#include "foundation/Scheduler.h"

namespace quenmar {

// The folder under the data directory that holds extensions' stored data.
inline constexpr const char* kExtensionStorageFolderName = "Extension Storage";

struct StandardExtensionApiServices {
    std::string storageFolder;              // e.g. <data directory>/"Extension Storage"
    Scheduler& mainLoop;                    // file results come back here; the idle poll runs here
    Scheduler& timers;                      // alarms
    ExtensionEventSink& events;
    BrowserExtensionHost& host;             // notifications and idle (makeSystemExtensionHost() on the desktop)
    std::string uiLocale;                   // "en-US"
    std::vector<std::string> acceptLanguages;
};

// storage, alarms, i18n, permissions, notifications, idle. The services must outlive the namespaces.
std::vector<std::unique_ptr<ExtensionApi>> makeStandardExtensionApis(const StandardExtensionApiServices& services);

// The namespace object of a given type among them (PermissionsApi for its prompt and grant changes).
template <typename T>
T* findExtensionApi(const std::vector<std::unique_ptr<ExtensionApi>>& apis) {
    for (const auto& api : apis)
        if (auto* typed = dynamic_cast<T*>(api.get())) return typed;
    return nullptr;
}

}  // namespace quenmar
