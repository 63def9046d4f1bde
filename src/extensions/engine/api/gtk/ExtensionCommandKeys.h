#pragma once
// Binds the extensions' keyboard commands in the browser windows: each bound command is an accelerator
// of the application action "extensionCommand", enabled only while a browser window is active, so
// other windows keep their keys. Bindings follow loads, unloads and the user's own shortcut changes.
#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>

#include "extensions/engine/api/ExtensionCommandTable.h"
#include "foundation/GObjectPtr.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

class ExtensionCommandKeys {
public:
    // `run` performs a command of an extension in the active browser window.
    ExtensionCommandKeys(ExtensionCommandTable& table, std::function<void(const std::string& recordId, const std::string& name)> run);
    ~ExtensionCommandKeys();
    ExtensionCommandKeys(const ExtensionCommandKeys&) = delete;
    ExtensionCommandKeys& operator=(const ExtensionCommandKeys&) = delete;

private:
    // Whether the browser answers the key itself: a command of its shortcut table or any other accelerator.
    bool browserHasKey(const BrowserShortcut& shortcut) const;
    void apply();
    void scheduleApply();
    void followActiveWindow();

    ExtensionCommandTable& table_;
    std::function<void(const std::string&, const std::string&)> run_;
    GtkApplication* application_ = nullptr;
    GWeakRef liveApplication_{};
    GObjectPtr<GSimpleAction> action_;
    std::set<std::string> boundActions_;  // detailed action names given accelerators
    SignalConnection activeWindow_;
    ObserverToken shortcutsChanged_;
    guint pendingApply_ = 0;
    guint pendingFollow_ = 0;
};

}  // namespace quenmar
