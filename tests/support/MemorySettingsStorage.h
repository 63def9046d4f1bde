/*
 * Keeps settings as JSON values in a map that a test can read and fill directly. The readers treat
 * a value of another type like a missing key, and OwnSettings installs such a storage as the
 * shared settings.
 */
#pragma once
// A settings storage in memory, counting its writes.
#include <map>
#include <memory>

#include "base/BrowserSettings.h"
#include "base/BrowserSettingsStorage.h"

namespace quenmar::test {

class MemorySettingsStorage : public BrowserSettingsStorage {
public:
    std::optional<std::string> string(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end() || !it->second.is_string()) return std::nullopt;
        return it->second.get<std::string>();
    }
    bool boolean(const std::string& key) const override {
        auto it = values.find(key);
        return it != values.end() && it->second.is_boolean() && it->second.get<bool>();
    }
    std::optional<nlohmann::json> value(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, std::optional<nlohmann::json> value) override {
        // Counts calls, not changes: writing the same value again or erasing an absent key adds
        // one too.
        ++writes;
        // A JSON null erases the key as an empty optional does, so value() does not return a null
        // that came through set().
        if (!value || value->is_null()) values.erase(key);
        else values[key] = *value;
    }

    std::map<std::string, nlohmann::json> values;
    int writes = 0;
};

// The shared settings in memory for as long as it lives.
struct OwnSettings {
    OwnSettings() { BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>())); }
    // Passes null and does not bring back settings shared earlier, so two of these must not
    // overlap.
    ~OwnSettings() { BrowserSettings::setShared(nullptr); }
};

}  // namespace quenmar::test
