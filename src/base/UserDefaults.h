#pragma once
// The user defaults: a persistent JSON file of our own plus a volatile argument domain that holds
// for this process only. The global preferred languages come from the locale environment.
#include <memory>
#include <vector>

#include "base/JSONSettingsStorage.h"

namespace quenmar {

class UserDefaults : public BrowserSettingsStorage {
public:
    UserDefaults(std::string path, std::vector<std::string> globalPreferredLanguages,
                 FileOperations& files = FileOperations::system());

    // <XDG config home>/org.quenmar.Quenmar/defaults.json, with the languages of the locale environment.
    static UserDefaults& standard();

    std::optional<std::string> string(const std::string& key) const override;
    bool boolean(const std::string& key) const override;
    std::optional<nlohmann::json> value(const std::string& key) const override;
    void set(const std::string& key, std::optional<nlohmann::json> value) override;

    // The argument domain: read first, written only for this process.
    const nlohmann::json& argumentDomain() const { return argumentDomain_; }
    void setArgumentDomain(nlohmann::json domain) { argumentDomain_ = std::move(domain); }
    // The global domain's "AppleLanguages": what the user's system prefers.
    const std::vector<std::string>& globalPreferredLanguages() const { return globalPreferredLanguages_; }

    const std::string& path() const { return persistent_.path(); }
    bool adoptFileText(const std::string& text) { return persistent_.adoptFileText(text); }
    JSONSettingsStorage& persistentStorage() { return persistent_; }

private:
    JSONSettingsStorage persistent_;
    nlohmann::json argumentDomain_ = nlohmann::json::object();
    std::vector<std::string> globalPreferredLanguages_;
};

// Language codes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("de_DE.UTF-8" -> "de-DE"), most preferred first.
std::vector<std::string> languagesFromLocaleEnvironment();

}  // namespace quenmar
