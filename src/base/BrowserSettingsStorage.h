#pragma once
// The key-value store behind the settings: the user defaults in the browser, an app's "settings.json" in a
// generated single-site app. Stores are shared by reference, never copied.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quenmar {

class BrowserSettingsStorage {
public:
    virtual ~BrowserSettingsStorage() = default;
    BrowserSettingsStorage() = default;
    BrowserSettingsStorage(const BrowserSettingsStorage&) = delete;
    BrowserSettingsStorage& operator=(const BrowserSettingsStorage&) = delete;

    // The value under the key when it is a string.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // The value under the key when it is a Boolean; false when the key is missing.
    virtual bool boolean(const std::string& key) const = 0;
    // Any stored value, for keys whose value is not a string or Boolean.
    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    // Stores the value; no value (or null) removes the key.
    virtual void set(const std::string& key, std::optional<nlohmann::json> value) = 0;
};

}  // namespace quenmar
