/*
 * Resolves typed text with the search engine and custom template of the shared settings, and
 * installs that as the resolver for items. The settings are read at each call, so a new choice
 * applies without installing again.
 */
#include "app/SettingsAddressResolver.h"

#include "app/BrowserSettings.h"
#include "data/QMItem.h"

namespace quenmar {

std::optional<browser_address::Resolution> resolveWithSearchSettings(const std::string& text) {
    const auto& settings = BrowserSettings::shared();
    return browser_address::resolve(text, settings.searchEngine(), settings.customSearchURLTemplate());
}

void installItemAddressResolver() {
    setItemAddressResolver([](const std::string& text) -> std::optional<std::string> {
        if (auto resolution = resolveWithSearchSettings(text)) return resolution->url.str();
        return std::nullopt;
    });
}

}  // namespace quenmar
