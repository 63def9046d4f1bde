/*
 * Works out which shortcut each command has now by laying the stored overrides over the command
 * table's defaults, and saves changes as JSON text. Reads go through overrides(), which decodes
 * the stored text again only when it differs from the cached copy; binding() and checkConflict()
 * build on it. setBinding() and resetBinding() check for conflicts first, change a copy of the map
 * and hand it to saveOverrides(), which stores it, refreshes the cache and then tells the
 * observers.
 */
#include "base/BrowserShortcuts.h"

#include "base/BrowserSettings.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {
// All or nothing: one entry that is not an object, or one binding that fromJson() refuses, rejects
// the whole document. An entry with an absent or null binding is kept, as a shortcut the user
// removed.
std::optional<BrowserShortcuts::Overrides> decodeOverrides(const std::string& text) {
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    BrowserShortcuts::Overrides overrides;
    for (const auto& [id, value] : document.items()) {
        if (!value.is_object()) return std::nullopt;
        BrowserShortcuts::Override entry;
        if (const auto binding = value.find("binding"); binding != value.end() && !binding->is_null()) {
            entry.binding = BrowserShortcut::fromJson(*binding);
            if (!entry.binding) return std::nullopt;
        }
        overrides[id] = entry;
    }
    return overrides;
}
}  // namespace

std::string conflictMessage(const std::string& title) {
    std::string message = QM_TR("Already used by “%@”. Change or clear that shortcut first.", "Shortcuts conflict");
    // A translation without the placeholder is shown as it is, without the title.
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, title);
    return message;
}

BrowserShortcuts::BrowserShortcuts(StorageProvider storageProvider) : storageProvider_(std::move(storageProvider)) {}

BrowserShortcuts& BrowserShortcuts::shared() {
    static BrowserShortcuts instance;
    return instance;
}

BrowserSettingsStorage& BrowserShortcuts::storage() const {
    return storageProvider_ ? storageProvider_() : BrowserSettings::shared().storage();
}

const BrowserShortcuts::Overrides& BrowserShortcuts::overrides() {
    const auto text = storage().string(kShortcutsSettingsKey);
    // Absent text is cached too: hasCache_ tells "read, nothing stored" from "not read yet", as
    // cachedJSON_ is empty in both cases.
    if (hasCache_ && text == cachedJSON_) return cachedOverrides_;
    hasCache_ = true;
    cachedJSON_ = text;
    cachedOverrides_.clear();
    // Only known commands with absent or valid bindings count; the stored text is left as it is.
    if (const auto decoded = text ? decodeOverrides(*text) : std::nullopt) {
        for (const auto& [id, entry] : *decoded) {
            if (!BrowserShortcutCommand::find(id)) continue;
            if (entry.binding && entry.binding->validationMessage()) continue;
            cachedOverrides_[id] = entry;
        }
    }
    return cachedOverrides_;
}

std::optional<BrowserShortcut> BrowserShortcuts::binding(const std::string& commandID) {
    const auto& current = overrides();
    // An entry without a binding also ends here, so a removed shortcut does not fall back to the
    // default.
    if (const auto entry = current.find(commandID); entry != current.end()) return entry->second.binding;
    const auto* command = BrowserShortcutCommand::find(commandID);
    if (!command || !command->defaultBinding) return std::nullopt;
    // setBinding() refuses a shortcut in use, so a clash here comes from text made in another way,
    // such as an edited settings file. The override wins and this command goes without.
    for (const auto& [id, entry] : current) {
        if (entry.binding == command->defaultBinding) return std::nullopt;
    }
    return command->defaultBinding;
}

Status BrowserShortcuts::checkConflict(const std::optional<BrowserShortcut>& shortcut, const std::string& excludingID) {
    // Commands without a shortcut never conflict with each other.
    if (!shortcut) return success();
    for (const auto& command : BrowserShortcutCommand::all()) {
        if (command.id == excludingID) continue;
        // Compares with the binding in effect, so a default that its command has given up is free
        // for others.
        if (binding(command.id) == shortcut) return failure(conflictMessage(command.title), static_cast<int>(ErrorCode::conflict));
    }
    return success();
}

Status BrowserShortcuts::setBinding(const std::optional<BrowserShortcut>& shortcut, const std::string& commandID) {
    const auto* command = BrowserShortcutCommand::find(commandID);
    if (!command) return success();
    if (shortcut) {
        if (auto message = shortcut->validationMessage()) return failure(*message, static_cast<int>(ErrorCode::invalid));
    }
    QM_TRY_STATUS(checkConflict(shortcut, commandID));
    Overrides updated = overrides();
    // Choosing the default erases the entry instead of storing a copy. Clearing a command that has
    // no default also lands here, as both sides are empty; clearing one that has a default stores
    // an empty override.
    if (shortcut == command->defaultBinding) updated.erase(commandID);
    else updated[commandID] = Override{shortcut};
    saveOverrides(updated);
    return success();
}

Status BrowserShortcuts::resetBinding(const std::string& commandID) {
    const auto* command = BrowserShortcutCommand::find(commandID);
    if (!command) return success();
    // Another command may have taken the default in the meantime; the reset then fails and the
    // present override stays.
    QM_TRY_STATUS(checkConflict(command->defaultBinding, commandID));
    Overrides updated = overrides();
    updated.erase(commandID);
    saveOverrides(updated);
    return success();
}

void BrowserShortcuts::saveOverrides(const Overrides& overrides) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [id, entry] : overrides) {
        nlohmann::json value = nlohmann::json::object();
        // A removed shortcut is written as an empty object under its id, which decodeOverrides()
        // reads back as an entry without a binding.
        if (entry.binding) value["binding"] = entry.binding->toJson();
        document[id] = value;
    }
    std::string text;
    try {
        text = document.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // keys or values that are not UTF-8: nothing is stored or announced
    }
    storage().set(kShortcutsSettingsKey, text);
    // The cache must be filled before the post, so that an observer asking for a binding gets the
    // new one.
    hasCache_ = true;
    cachedJSON_ = text;
    cachedOverrides_ = overrides;
    NotificationCenter::defaultCenter().post(kBrowserShortcutsDidChange, this);
}

std::optional<std::string> BrowserShortcuts::commandForMenuItem(const std::optional<std::string>& identifier,
                                                                const std::optional<std::string>& actionSelector,
                                                                const std::optional<BrowserShortcut>& currentBinding) {
    const std::string prefix = kShortcutMenuIdentifierPrefix;
    if (identifier && identifier->rfind(prefix, 0) == 0) {
        const auto id = identifier->substr(prefix.size());
        if (BrowserShortcutCommand::find(id)) return id;
        return std::nullopt;
    }
    if (!actionSelector) return std::nullopt;
    std::vector<const BrowserShortcutCommand*> candidates;
    for (const auto& command : BrowserShortcutCommand::all()) {
        if (command.action == actionSelector) candidates.push_back(&command);
    }
    for (const auto* command : candidates) {
        // The test for a default is needed because two empty optionals compare equal: a command
        // without one would otherwise match an item without a key.
        if (command->defaultBinding && command->defaultBinding == currentBinding) return command->id;
    }
    // A single candidate is clear whatever key the item shows; several with no matching default
    // stay undecided.
    if (candidates.size() == 1) return candidates.front()->id;
    return std::nullopt;
}

}  // namespace quenmar
