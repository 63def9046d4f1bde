#pragma once
// The process-wide shortcut store: only the user's changes to the command table's defaults are kept,
// as one JSON document under "browser.shortcuts.v1" in the settings storage. Every change posts
// "BrowserShortcutsDidChange" with the store as object.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserSettingsStorage.h"
#include "base/BrowserShortcut.h"
#include "base/BrowserShortcutCommand.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"

namespace quenmar {

inline constexpr const char* kBrowserShortcutsDidChange = "BrowserShortcutsDidChange";
inline constexpr const char* kShortcutsSettingsKey = "browser.shortcuts.v1";
// A menu item tagged with this prefix and a command id is bound to that command for good.
inline constexpr const char* kShortcutMenuIdentifierPrefix = "browser-shortcut.";

class BrowserShortcuts {
public:
    // The user's choice for one command; no binding means the shortcut was removed.
    struct Override {
        std::optional<BrowserShortcut> binding;
        bool operator==(const Override&) const = default;
    };
    using Overrides = std::map<std::string, Override>;

    enum class ErrorCode { invalid = 1, conflict = 2 };

    using StorageProvider = std::function<BrowserSettingsStorage&()>;
    // Without a provider the storage of BrowserSettings::shared() is used, looked up at every call so that
    // a single-site app's settings file applies once it has replaced the browser's.
    explicit BrowserShortcuts(StorageProvider storageProvider = nullptr);
    BrowserShortcuts(const BrowserShortcuts&) = delete;
    BrowserShortcuts& operator=(const BrowserShortcuts&) = delete;

    static BrowserShortcuts& shared();

    // Decoded once per change of the stored text; a malformed document gives no overrides but stays stored.
    const Overrides& overrides();
    // The effective binding: the override, else the default unless another command has taken it.
    std::optional<BrowserShortcut> binding(const std::string& commandID);
    // Fails with ErrorCode::conflict naming the command that has the binding.
    Status checkConflict(const std::optional<BrowserShortcut>& shortcut, const std::string& excludingID);
    // Unknown ids do nothing. Fails with invalid (the validation text) or conflict; nothing is stored then.
    Status setBinding(const std::optional<BrowserShortcut>& shortcut, const std::string& commandID);
    Status resetBinding(const std::string& commandID);
    void saveOverrides(const Overrides& overrides);

    // Set by the settings window's recorder; key handling ignores shortcuts while it is set.
    bool isRecording = false;

    // The command a menu item stands for: by its identifier when it carries the prefix (an unknown id there
    // leaves the item alone), else by its action selector and current key equivalent.
    static std::optional<std::string> commandForMenuItem(const std::optional<std::string>& identifier,
                                                         const std::optional<std::string>& actionSelector,
                                                         const std::optional<BrowserShortcut>& currentBinding);
    // Observers of installed menus, kept for the life of the store.
    void addMenuObserver(ObserverToken token) { menuObservers_.push_back(std::move(token)); }

private:
    BrowserSettingsStorage& storage() const;

    StorageProvider storageProvider_;
    std::vector<ObserverToken> menuObservers_;
    bool hasCache_ = false;
    std::optional<std::string> cachedJSON_;
    Overrides cachedOverrides_;
};

std::string conflictMessage(const std::string& title);

}  // namespace quenmar
