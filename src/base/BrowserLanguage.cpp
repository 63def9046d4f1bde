/*
 * Converts between language choices and their code texts, and applies a choice to the user
 * defaults. Applying builds a list, from one fixed code or from the preferred languages, and
 * stores it under "AppleLanguages" in the argument domain. The gettext name conversion stands
 * apart and works on the code text alone.
 */
#include "base/BrowserLanguage.h"

#include "base/UserDefaults.h"

namespace quenmar::browser_language {

const char* rawValue(BrowserLanguage language) {
    switch (language) {
        case BrowserLanguage::system: return "system";
        case BrowserLanguage::english: return "en";
        case BrowserLanguage::chinese: return "zh-Hans";
        case BrowserLanguage::vietnamese: return "vi";
        case BrowserLanguage::japanese: return "ja";
        case BrowserLanguage::german: return "de";
        case BrowserLanguage::spanish: return "es";
        case BrowserLanguage::hindi: return "hi";
        case BrowserLanguage::korean: return "ko";
        case BrowserLanguage::french: return "fr";
        case BrowserLanguage::arabic: return "ar";
        case BrowserLanguage::portuguese: return "pt";
        case BrowserLanguage::russian: return "ru";
    }
    return "system";
}

std::optional<BrowserLanguage> fromRawValue(const std::string& text) {
    // Scans through rawValue, so both directions share one table; a new enumerator must also join
    // allCases or its text is never recognised.
    for (auto language : allCases) {
        if (text == rawValue(language)) return language;
    }
    return std::nullopt;
}

std::vector<std::string> systemPreferredLanguages(const UserDefaults& defaults) {
    std::vector<std::string> languages;
    for (const auto& language : defaults.globalPreferredLanguages()) {
        if (!language.empty()) languages.push_back(language);
    }
    return languages;
}

std::vector<std::string> languageList(const std::vector<std::string>& preferred, BrowserLanguage language) {
    if (language != BrowserLanguage::system) return {rawValue(language)};
    std::vector<std::string> list;
    for (const auto& code : preferred) {
        if (!code.empty()) list.push_back(code);
    }
    // Also reached when the preferred list holds nothing but empty strings.
    if (list.empty()) list.push_back("en");
    return list;
}

void applyInterfaceLanguage(BrowserLanguage language, UserDefaults& defaults, const std::optional<std::vector<std::string>>& preferred) {
    nlohmann::json domain = defaults.argumentDomain();
    // Indexing a JSON array or scalar by a string key throws, so anything but an object is
    // replaced first.
    if (!domain.is_object()) domain = nlohmann::json::object();
    // A given but empty list still wins over the defaults' own, so the system choice then yields
    // ["en"].
    domain["AppleLanguages"] = languageList(preferred ? *preferred : systemPreferredLanguages(defaults), language);
    defaults.setArgumentDomain(std::move(domain));
}

std::string gettextLocaleName(const std::string& code) {
    // These two script codes map to regions; the dash replacement below would give "zh_Hans"
    // instead.
    if (code == "zh-Hans") return "zh_CN";
    if (code == "zh-Hant") return "zh_TW";
    std::string name = code;
    for (auto& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

}  // namespace quenmar::browser_language
