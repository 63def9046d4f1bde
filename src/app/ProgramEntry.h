#pragma once
// What the program does before the main loop starts: choose the settings storage of its mode and
// apply the interface and web-content languages.
#include <optional>
#include <string>
#include <vector>

#include "base/UserDefaults.h"
#include "data/SystemService.h"

namespace quenmar {

struct LaunchPreparation {
    bool isGeneratedApp = false;
    std::string bundleFolderName;           // "" when the executable path is unknown
    std::string appSettingsPath;            // the app's "settings.json", when its settings come from there
    std::vector<std::string> interfaceLanguages;   // the "AppleLanguages" written for this process
    std::vector<std::string> webContentLanguages;  // handed to the web engine
};

// Installs the shared settings of the mode and writes the interface language into the defaults'
// argument domain. executable: the running executable's path (nothing counts as the browser).
LaunchPreparation prepareLaunch(const std::optional<std::string>& executable, const DataDirectory& data, UserDefaults& defaults);

// LANGUAGE for gettext from the interface languages ("de:en").
std::string gettextLanguageVariable(const std::vector<std::string>& languages);

// What the program prints when it has no display for its windows: at start (`display`: DISPLAY's value,
// when set), and when the display goes away under it (the toolkit ends the process then without a word).
std::string displayUnavailableMessage(const std::optional<std::string>& display);
std::string displayLostMessage(const std::optional<std::string>& display);

}  // namespace quenmar
