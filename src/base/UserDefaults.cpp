/*
 * Looks settings up through value(), which asks the argument domain in memory before the JSON
 * file; string() and boolean() only convert what it returns. set() reaches the file alone, so a
 * key also present in the argument domain still reads as the argument until that domain is
 * replaced. The locale variables are turned into a language list separately, and standard() reads
 * them once, on its first call.
 */
#include "base/UserDefaults.h"

#include <glib.h>

#include <cstdlib>

#include "foundation/BuildInfo.h"

namespace quenmar {

UserDefaults::UserDefaults(std::string path, std::vector<std::string> globalPreferredLanguages, FileOperations& files)
    : persistent_(std::move(path), files), globalPreferredLanguages_(std::move(globalPreferredLanguages)) {}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(joinPath(joinPath(g_get_user_config_dir(), build::kBundleIdentifier), "defaults.json"),
                                 languagesFromLocaleEnvironment());
    return defaults;
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    if (const auto it = argumentDomain_.find(key); it != argumentDomain_.end()) return *it;
    return persistent_.value(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return std::nullopt;
    if (stored->is_string()) return stored->get<std::string>();
    // Like the platform's defaults, a number reads as its text.
    if (stored->is_number()) return stored->dump();
    return std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return false;
    if (stored->is_boolean()) return stored->get<bool>();
    if (stored->is_number()) return stored->get<double>() != 0;
    if (stored->is_string()) {
        const auto text = stored->get<std::string>();
        // The match is exact and case-sensitive: the texts "Yes", "TRUE" and "2" read as false,
        // while the number 2 reads as true.
        return text == "YES" || text == "yes" || text == "true" || text == "1";
    }
    return false;
}

void UserDefaults::set(const std::string& key, std::optional<nlohmann::json> value) { persistent_.set(key, std::move(value)); }

std::vector<std::string> languagesFromLocaleEnvironment() {
    std::string source;
    // The first variable that is set and not empty wins outright; lists are not merged.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            source = value;
            break;
        }
    }
    std::vector<std::string> languages;
    std::size_t start = 0;
    // "de_DE.UTF-8:de_DE:en" gives "de-DE" and "en". With no further colon, end is the text's
    // length and start moves past it, which ends the loop.
    while (start <= source.size()) {
        const auto end = std::min(source.find(':', start), source.size());
        std::string entry = source.substr(start, end - start);
        entry = entry.substr(0, entry.find_first_of(".@"));
        for (auto& c : entry) {
            if (c == '_') c = '-';
        }
        // "C.UTF-8" has already been cut to "C" here, so it is dropped too.
        if (!entry.empty() && entry != "C" && entry != "POSIX") {
            bool seen = false;
            for (const auto& existing : languages) seen = seen || existing == entry;
            if (!seen) languages.push_back(entry);
        }
        start = end + 1;
    }
    return languages;
}

}  // namespace quenmar
