#pragma once
// The keyboard commands of the loaded extensions ("commands" in the manifest) and which of them get
// their suggested key: never one the browser uses itself, and among extensions the first loaded keeps it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/BrowserShortcut.h"

namespace quenmar {

// "Ctrl+Shift+Y" as a binding: Ctrl, Command and MacCtrl are Ctrl here, Alt is Alt. Nothing for a text
// that names no single key with Ctrl or Alt (Shift alone would take a typed character).
std::optional<BrowserShortcut> parseExtensionShortcut(const std::string& text);

class ExtensionCommandTable {
public:
    struct Binding {
        std::string recordId;
        std::string name;
        BrowserShortcut shortcut;
    };
    // Whether the browser already answers a key.
    using BrowserKeys = std::function<bool(const BrowserShortcut&)>;

    void setBrowserKeys(BrowserKeys keys) { browserKeys_ = std::move(keys); }
    void add(const std::string& recordId, const nlohmann::json& manifest);
    void remove(const std::string& recordId);
    // Runs after every add and remove.
    std::function<void()> changed;

    std::vector<Binding> bindings() const;
    // As commands.getAll answers: name, description and the shortcut as this desktop writes it, "" when unbound.
    nlohmann::json commandsOf(const std::string& recordId) const;

private:
    struct Command {
        std::string name;
        std::string description;
        std::optional<BrowserShortcut> suggested;
    };
    struct Extension {
        std::string recordId;
        std::vector<Command> commands;
    };
    std::vector<Extension> extensions_;  // in load order
    BrowserKeys browserKeys_;
};

}  // namespace quenmar
