#pragma once
// Follows edits of a settings file made outside this process (by hand, by another instance): the file is
// read again off the main thread after each change, and when its values differ from those in memory the
// storage takes them and "BrowserSettingsDidChange" (and "BrowserShortcutsDidChange" for the shortcuts) is
// posted, so that open windows show the new values.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "base/BrowserSettingsStorage.h"
#include "base/JSONSettingsStorage.h"
#include "foundation/SequencedWorker.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class SettingsFileWatcher {
public:
    // Watches the file behind the storage when it is one (the user defaults or an app's settings file);
    // nothing otherwise.
    explicit SettingsFileWatcher(BrowserSettingsStorage& storage);
    ~SettingsFileWatcher();
    SettingsFileWatcher(const SettingsFileWatcher&) = delete;
    SettingsFileWatcher& operator=(const SettingsFileWatcher&) = delete;

    bool isWatching() const { return monitor_ != nullptr; }

private:
    static void changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
    void readFinished(const Result<std::string>& read);
    void reload();
    void adopt(const std::string& text);

    BrowserSettingsStorage& storage_;
    JSONSettingsStorage* file_ = nullptr;
    std::string path_;
    GFileMonitor* monitor_ = nullptr;
    WeakAnchor<SettingsFileWatcher> anchor_{this};
    SequencedWorker reads_;
};

}  // namespace quenmar
