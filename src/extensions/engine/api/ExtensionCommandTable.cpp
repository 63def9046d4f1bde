/*
 * Turns the "commands" of extension manifests into key bindings, at most one per key combination
 * across the loaded extensions. Adding an extension parses each command's suggested shortcut and
 * stores the result. Conflicts are not settled then but on each request for the bindings, so
 * removing an extension frees its keys for the next command that wants them. The change callback
 * runs after the stored list has been altered, so a listener that asks for the bindings gets the
 * new state.
 */
#include "extensions/engine/api/ExtensionCommandTable.h"

#include <algorithm>
#include <map>

namespace quenmar {

using nlohmann::json;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part is added even when empty, so "Ctrl+" gives "Ctrl" and "", and the empty part
    // later makes the shortcut invalid.
    parts.push_back(part);
    return parts;
}

// Names are case-sensitive: "Y" gives "y", while a lowercase "y" gives nothing.
std::optional<std::string> keyNamed(const std::string& name) {
    static const std::map<std::string, char32_t> named = {
        {"Comma", U','}, {"Period", U'.'}, {"Space", U' '}, {"Home", special_key::home}, {"End", special_key::end},
        {"PageUp", special_key::pageUp}, {"PageDown", special_key::pageDown}, {"Insert", special_key::insert},
        {"Delete", special_key::forwardDelete}, {"Up", special_key::upArrow}, {"Down", special_key::downArrow},
        {"Left", special_key::leftArrow}, {"Right", special_key::rightArrow},
    };
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
    if (auto found = named.find(name); found != named.end()) return utf8FromScalar(found->second);
    if (name.size() >= 2 && name[0] == 'F' && std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(name.substr(1));
        // Counts up from F1, which relies on the function keys having consecutive values: "F5"
        // gives f1 + 4. "F0" and "F13" name no key.
        if (number >= 1 && number <= 12) return utf8FromScalar(special_key::f1 + static_cast<char32_t>(number - 1));
    }
    return std::nullopt;
}

// The first platform entry that is a string decides. If the "linux" one doesn't parse, the command
// has no shortcut, and "default" is not tried.
std::optional<BrowserShortcut> suggestedShortcut(const json& command) {
    auto suggested = command.find("suggested_key");
    if (suggested == command.end()) return std::nullopt;
    if (suggested->is_string()) return parseExtensionShortcut(suggested->get<std::string>());
    if (!suggested->is_object()) return std::nullopt;
    // This program runs on Linux: its own key first, else the default.
    for (const char* platform : {"linux", "default"})
        if (auto key = suggested->find(platform); key != suggested->end() && key->is_string()) return parseExtensionShortcut(key->get<std::string>());
    return std::nullopt;
}

}  // namespace

// Accepts modifiers and exactly one key, in any order: "Ctrl+Shift+Y" gives the command and shift
// bits with "y". One unknown or empty part rejects the whole text.
std::optional<BrowserShortcut> parseExtensionShortcut(const std::string& text) {
    std::uint64_t modifiers = 0;
    std::optional<std::string> key;
    for (const auto& part : split(text, '+')) {
        std::uint64_t bit = 0;
        if (part == "Ctrl" || part == "Command" || part == "MacCtrl") bit = modifier::command;
        else if (part == "Alt") bit = modifier::option;
        else if (part == "Shift") bit = modifier::shift;
        if (bit) {
            // Three names share the command bit, so "Ctrl+Command+K" is refused as a repeat, just
            // like "Ctrl+Ctrl+K".
            if (modifiers & bit) return std::nullopt;
            modifiers |= bit;
            continue;
        }
        if (key) return std::nullopt;
        key = keyNamed(part);
        if (!key) return std::nullopt;
    }
    // Ctrl and Alt together is AltGr on many layouts, which types characters.
    const bool ctrl = modifiers & modifier::command, alt = modifiers & modifier::option;
    // Equal means both or neither, so "Shift+Y" and a bare "F5" are refused too.
    if (!key || ctrl == alt) return std::nullopt;
    return BrowserShortcut(*key, modifiers);
}

// Adding a known id again replaces its entry and moves it to the end, behind the others when keys
// conflict. The callback then runs twice, first with the extension absent.
void ExtensionCommandTable::add(const std::string& recordId, const json& manifest) {
    remove(recordId);
    Extension extension{recordId, {}};
    const auto commands = manifest.is_object() ? manifest.value("commands", json()) : json();
    if (commands.is_object())
        for (const auto& [name, command] : commands.items()) {
            if (!command.is_object()) continue;
            std::string description;
            if (auto text = command.find("description"); text != command.end() && text->is_string()) description = *text;
            // A command without a usable shortcut is kept, so it still appears in the extension's
            // command list.
            extension.commands.push_back({name, description, suggestedShortcut(command)});
        }
    extensions_.push_back(std::move(extension));
    if (changed) changed();
}

void ExtensionCommandTable::remove(const std::string& recordId) {
    const auto before = extensions_.size();
    std::erase_if(extensions_, [&](const Extension& extension) { return extension.recordId == recordId; });
    if (extensions_.size() != before && changed) changed();
}

// The earlier extension wins a contested key; within one extension, the order of its stored
// commands decides.
std::vector<ExtensionCommandTable::Binding> ExtensionCommandTable::bindings() const {
    std::vector<Binding> bound;
    for (const auto& extension : extensions_)
        for (const auto& command : extension.commands) {
            // The browser's own keys are asked about on each call, so a change to them shows in
            // the next result.
            if (!command.suggested || (browserKeys_ && browserKeys_(*command.suggested))) continue;
            const bool taken = std::any_of(bound.begin(), bound.end(), [&](const Binding& other) { return other.shortcut == *command.suggested; });
            if (!taken) bound.push_back({extension.recordId, command.name, *command.suggested});
        }
    return bound;
}

json ExtensionCommandTable::commandsOf(const std::string& recordId) const {
    // Computed over all extensions, since another one may hold the key this command suggests.
    const auto bound = bindings();
    json list = json::array();
    for (const auto& extension : extensions_) {
        if (extension.recordId != recordId) continue;
        for (const auto& command : extension.commands) {
            auto binding = std::find_if(bound.begin(), bound.end(),
                                        [&](const Binding& b) { return b.recordId == recordId && b.name == command.name; });
            // The shortcut is the one in force, not the one suggested: a command that lost its key
            // reports an empty string.
            list.push_back({{"name", command.name},
                            {"description", command.description},
                            {"shortcut", binding == bound.end() ? std::string() : binding->shortcut.displayString()}});
        }
    }
    return list;
}

}  // namespace quenmar
