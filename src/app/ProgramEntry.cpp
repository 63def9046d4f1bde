/*
 * Works out how this run was started and readies its settings and languages. The executable's path
 * gives a bundle folder name; a name that isn't the browser's marks a generated app, whose own
 * settings file is put behind the shared settings before they are read for languages. The
 * remaining functions only build text: the gettext language list and the messages about a missing
 * or lost display.
 */
#include "app/ProgramEntry.h"

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "base/LaunchMode.h"
#include "foundation/Localization.h"

namespace quenmar {

LaunchPreparation prepareLaunch(const std::optional<std::string>& executable, const DataDirectory& data, UserDefaults& defaults) {
    LaunchPreparation preparation;
    const auto folder = bundleFolderName(executable);
    preparation.bundleFolderName = folder.value_or("");
    preparation.isGeneratedApp = !isBrowserBundleFolder(folder);

    if (preparation.isGeneratedApp) {
        // Without an app folder the run still counts as a generated app, but appSettingsPath stays
        // empty and the shared settings are not replaced.
        if (auto appFolder = data.appDirectory(preparation.bundleFolderName)) {
            preparation.appSettingsPath = joinPath(*appFolder, "settings.json");
            BrowserSettings::setShared(std::make_unique<BrowserSettings>(
                std::make_shared<JSONSettingsStorage>(preparation.appSettingsPath, data.files())));
        }
    }

    // Fetched only after the replacement above, so that both languages come from the app's own
    // settings.
    auto& settings = BrowserSettings::shared();
    browser_language::applyInterfaceLanguage(settings.interfaceLanguage(), defaults);
    // Read back from what is now in the argument domain: a missing or non-array value leaves the
    // list empty, and entries that aren't strings are skipped.
    if (const auto it = defaults.argumentDomain().find("AppleLanguages"); it != defaults.argumentDomain().end() && it->is_array()) {
        for (const auto& code : *it) {
            if (code.is_string()) preparation.interfaceLanguages.push_back(code.get<std::string>());
        }
    }
    preparation.webContentLanguages =
        browser_language::languageList(browser_language::systemPreferredLanguages(defaults), settings.webContentLanguage());
    return preparation;
}

std::string gettextLanguageVariable(const std::vector<std::string>& languages) {
    std::string value;
    for (const auto& code : languages) {
        if (code.empty()) continue;
        // The colon goes in front of a code once something is there, so skipped empty codes leave
        // no stray separator: "", "de", "en" gives "de:en".
        if (!value.empty()) value += ':';
        value += browser_language::gettextLocaleName(code);
    }
    return value;
}

namespace {

// Replaces the first "%1" alone; a translation without the mark is returned unchanged.
std::string namingTheDisplay(std::string message, const std::string& display) {
    if (const auto at = message.find("%1"); at != std::string::npos) message.replace(at, 2, display);
    return message;
}

}  // namespace

std::string displayUnavailableMessage(const std::optional<std::string>& display) {
    if (!display || display->empty()) {
        return QM_TR("Quenmar can’t start: no display is set (DISPLAY is empty).", "Printed at start when no display is set");
    }
    return namingTheDisplay(QM_TR("Quenmar can’t open the display “%1”.", "Printed at start: the display's name, such as :0"), *display);
}

std::string displayLostMessage(const std::optional<std::string>& display) {
    if (!display || display->empty()) return QM_TR("Quenmar lost its display and has quit.", "Printed when the display went away");
    return namingTheDisplay(QM_TR("Quenmar lost the display “%1” and has quit.", "Printed when the display went away: its name, such as :0"),
                            *display);
}

}  // namespace quenmar
