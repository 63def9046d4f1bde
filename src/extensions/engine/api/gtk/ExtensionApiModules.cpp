#include "extensions/engine/api/gtk/ExtensionApiModules.h"

#include "base/BrowserLanguage.h"
#include "base/BrowserSettings.h"
#include "base/UserDefaults.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/engine/api/ActionApi.h"
#include "extensions/engine/api/CookiesApi.h"
#include "extensions/engine/api/ScriptingApi.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/TabsApi.h"
#include "extensions/engine/api/WebNavigationApi.h"
#include "extensions/engine/api/WebRequestApi.h"
#include "extensions/engine/api/WindowsApi.h"
#include "extensions/engine/api/gtk/WebKitCookieJar.h"
#include "extensions/engine/gtk/ExtensionWindowHost.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"

namespace quenmar {

std::vector<std::unique_ptr<ExtensionApi>> makeExtensionApiModules(ExtensionEventSink& events, BrowserExtensionHost& host) {
    // The interface language leads the list the launch wrote; pages' languages come from their own setting.
    const auto& defaults = UserDefaults::standard();
    const auto interfaceLanguages = browser_language::systemPreferredLanguages(defaults);
    const auto acceptLanguages = browser_language::languageList(browser_language::systemPreferredLanguages(defaults),
                                                                BrowserSettings::shared().webContentLanguage());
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
    modules.push_back(std::make_unique<CookiesApi>(std::make_unique<WebKitCookieJar>(), events));
    appendBrowserWindowApis(modules, events);
    return modules;
}

void appendBrowserWindowApis(std::vector<std::unique_ptr<ExtensionApi>>& modules, ExtensionEventSink& events) {
    // Tabs, windows, the toolbar button and scripting over the program's browser windows.
    // Navigation events come from the same tab changes the mirror reports, so it reports through them.
    auto* host = ExtensionWindowHost::installed();
    if (!host) return;
    auto navigation = std::make_unique<WebNavigationApi>(events);
    auto mirror = std::make_shared<ExtensionBrowserMirror>(host->makeBrowserWindows(), *navigation);
    navigation->attach(mirror);
    auto actions = std::make_shared<ExtensionActionModel>();
    modules.push_back(std::make_unique<TabsApi>(mirror));
    modules.push_back(std::make_unique<WindowsApi>(mirror));
    modules.push_back(std::make_unique<ActionApi>("action", actions, mirror));
    modules.push_back(std::make_unique<ActionApi>("browserAction", actions, mirror));
    modules.push_back(std::make_unique<ScriptingApi>(mirror));
    for (auto& module : modules)
        if (auto* webRequest = dynamic_cast<WebRequestApi*>(module.get()))
            webRequest->setWindowLookup([weak = std::weak_ptr<ExtensionBrowserMirror>(mirror)](std::int64_t tabId) -> std::optional<std::int64_t> {
                auto mirror = weak.lock();
                if (!mirror) return std::nullopt;
                const auto* tab = mirror->current().tab(tabId);
                if (!tab) tab = mirror->refresh().tab(tabId);
                return tab ? std::optional(tab->windowId) : std::nullopt;
            });
    // Last, so it outlives the modules that share the mirror reporting through it.
    modules.push_back(std::move(navigation));
}

}  // namespace quenmar
