/*
 * Assembles the API modules in two steps: the standard ones from a bundle of services, then those
 * that work on browser windows. The second group is tied together by shared objects, so what one
 * module changes there is what the others see.
 */
#include "extensions/engine/gtk/ExtensionApiModules.h"

#include "app/BrowserLanguage.h"
#include "app/BrowserSettings.h"
#include "app/UserDefaults.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/engine/api/ActionApi.h"
#include "extensions/engine/api/ScriptingApi.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/TabsApi.h"
#include "extensions/engine/api/WindowsApi.h"
#include "extensions/engine/gtk/ExtensionWorkspaceWindows.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"

namespace quenmar {

std::vector<std::unique_ptr<ExtensionApi>> makeExtensionApiModules(ExtensionEventSink& events, BrowserExtensionHost& host) {
    // The interface language leads the list the launch wrote; pages' languages come from their own setting.
    const auto& defaults = UserDefaults::standard();
    // Used only for its first entry, the interface language. The same system list also goes into
    // acceptLanguages, together with the web content setting.
    const auto interfaceLanguages = browser_language::systemPreferredLanguages(defaults);
    const auto acceptLanguages = browser_language::languageList(browser_language::systemPreferredLanguages(defaults),
                                                                BrowserSettings::shared().webContentLanguage());
    // The values are matched by position, so their order must follow the declaration of
    // StandardExtensionApiServices. With no preferred language at all, the interface language
    // falls back to "en".
    StandardExtensionApiServices services{
        // Beside the installed extensions, so both follow the same data home.
        joinPath(parentPath(BrowserExtensions::defaultDirectory()), kExtensionStorageFolderName),
        MainLoopScheduler::shared(),
        MainLoopScheduler::shared(),
        events,
        host,
        interfaceLanguages.empty() ? std::string("en") : interfaceLanguages.front(),
        acceptLanguages,
    };
    auto modules = makeStandardExtensionApis(services);
    // Tabs, windows, the toolbar button and scripting over the program's browser windows.
    auto mirror = std::make_shared<ExtensionBrowserMirror>(std::make_unique<ExtensionWorkspaceWindows>(), events);
    // Both ActionApi instances below get this one model, so state set through "action" also holds
    // for "browserAction". Separate models would let the two names drift apart. The modules share
    // ownership of it and of the mirror, which therefore live until the last holder is gone.
    auto actions = std::make_shared<ExtensionActionModel>();
    modules.push_back(std::make_unique<TabsApi>(mirror));
    modules.push_back(std::make_unique<WindowsApi>(mirror));
    modules.push_back(std::make_unique<ActionApi>("action", actions, mirror));
    modules.push_back(std::make_unique<ActionApi>("browserAction", actions, mirror));
    modules.push_back(std::make_unique<ScriptingApi>(mirror));
    return modules;
}

}  // namespace quenmar
