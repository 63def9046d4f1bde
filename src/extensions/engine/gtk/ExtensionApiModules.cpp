#include "extensions/engine/gtk/ExtensionApiModules.h"

#include "app/BrowserLanguage.h"
#include "app/BrowserSettings.h"
#include "app/UserDefaults.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/engine/api/StandardExtensionApis.h"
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
    return makeStandardExtensionApis(services);
}

}  // namespace quenmar
