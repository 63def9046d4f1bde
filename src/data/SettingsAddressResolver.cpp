#include "data/SettingsAddressResolver.h"

#include <mutex>

#include "base/BrowserSettings.h"
#include "data/QMItem.h"
#include "foundation/Checks.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {
namespace {

// The settings live on the main thread. Store writers resolve items on their own threads, so they use
// the values the main thread last saw, taken again whenever the settings change.
struct SearchSettings {
    SearchEngine engine;
    std::string customTemplate;
};

struct SettingsCopy {
    std::mutex mutex;
    std::optional<SearchSettings> settings;
    ObserverToken observation;
};

SettingsCopy& settingsCopy() {
    static auto* copy = new SettingsCopy;
    return *copy;
}

void takeSettingsCopy() {
    const auto& settings = BrowserSettings::shared();
    SearchSettings taken{settings.searchEngine(), settings.customSearchURLTemplate()};
    {
        std::lock_guard lock(settingsCopy().mutex);
        auto& copy = settingsCopy().settings;
        if (copy && copy->engine == taken.engine && copy->customTemplate == taken.customTemplate) return;
        copy = std::move(taken);
    }
    // Items keep what they resolved to: typed words now lead to another search.
    itemAddressesChanged();
}

}  // namespace

std::optional<browser_address::Resolution> resolveWithSearchSettings(const std::string& text) {
    const auto& settings = BrowserSettings::shared();
    return browser_address::resolve(text, settings.searchEngine(), settings.customSearchURLTemplate());
}

void installItemAddressResolver() {
    takeSettingsCopy();
    settingsCopy().observation = NotificationCenter::defaultCenter().addObserver(kBrowserSettingsDidChange, [](const Notification&) { takeSettingsCopy(); });
    setItemAddressResolver([](const std::string& text) -> std::optional<std::string> {
        std::optional<browser_address::Resolution> resolution;
        if (checks::isMainThread()) {
            resolution = resolveWithSearchSettings(text);
        } else {
            std::optional<SearchSettings> settings;
            {
                std::lock_guard lock(settingsCopy().mutex);
                settings = settingsCopy().settings;
            }
            if (settings) resolution = browser_address::resolve(text, settings->engine, settings->customTemplate);
        }
        if (resolution) return resolution->url.str();
        return std::nullopt;
    });
}

}  // namespace quenmar
