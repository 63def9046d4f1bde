#pragma once
// The interface and web-content language choices: the system's list or one fixed language.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

class UserDefaults;

enum class BrowserLanguage { system, english, chinese, vietnamese, japanese, german, spanish, hindi, korean, french, arabic, portuguese, russian };

namespace browser_language {

inline constexpr std::array<BrowserLanguage, 13> allCases = {
    BrowserLanguage::system, BrowserLanguage::english, BrowserLanguage::chinese, BrowserLanguage::vietnamese,
    BrowserLanguage::japanese, BrowserLanguage::german, BrowserLanguage::spanish, BrowserLanguage::hindi,
    BrowserLanguage::korean, BrowserLanguage::french, BrowserLanguage::arabic, BrowserLanguage::portuguese,
    BrowserLanguage::russian};

const char* rawValue(BrowserLanguage language);
// Exact, case-sensitive.
std::optional<BrowserLanguage> fromRawValue(const std::string& text);

// The global "AppleLanguages" of the defaults, empty strings dropped.
std::vector<std::string> systemPreferredLanguages(const UserDefaults& defaults);
// A fixed language gives itself alone; the system choice gives the preferred list, or ["en"] when it is empty.
std::vector<std::string> languageList(const std::vector<std::string>& preferred, BrowserLanguage language);
// Writes "AppleLanguages" into the defaults' argument domain, keeping its other entries.
void applyInterfaceLanguage(BrowserLanguage language, UserDefaults& defaults,
                            const std::optional<std::vector<std::string>>& preferred = std::nullopt);

// A language code as gettext's LANGUAGE expects it ("zh-Hans" -> "zh_CN", "de-DE" -> "de_DE").
std::string gettextLocaleName(const std::string& code);

}  // namespace browser_language
}  // namespace quenmar
