#include "base/SettingsFileWatcher.h"

#include <cerrno>

#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "base/UserDefaults.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

SettingsFileWatcher::SettingsFileWatcher(BrowserSettingsStorage& storage) : storage_(storage) {
    if (auto* defaults = dynamic_cast<UserDefaults*>(&storage)) {
        file_ = &defaults->persistentStorage();
    } else {
        file_ = dynamic_cast<JSONSettingsStorage*>(&storage);
    }
    if (!file_) return;
    path_ = file_->path();
    GFile* file = g_file_new_for_path(path_.c_str());
    // Atomic replacement shows as a rename into place: watch moves too.
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor_) return;
    g_file_monitor_set_rate_limit(monitor_, 100);
    g_signal_connect(monitor_, "changed", G_CALLBACK(&SettingsFileWatcher::changed), this);
}

SettingsFileWatcher::~SettingsFileWatcher() {
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
}

void SettingsFileWatcher::changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_RENAMED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
            static_cast<SettingsFileWatcher*>(self)->reload();
            break;
        default:
            break;
    }
}

void SettingsFileWatcher::reload() {
    // Read on a worker within the settings file's size, so that a file turned into a device or a huge one
    // is refused rather than read; the answer comes back on the main loop, unless the watcher went away.
    reads_.postWithReply([path = path_] { return JSONSettingsStorage::readFileText(path); }, anchor_.ref(),
                         [](SettingsFileWatcher& watcher, const Result<std::string>& read) { watcher.readFinished(read); });
}

void SettingsFileWatcher::readFinished(const Result<std::string>& read) {
    if (read.ok()) {
        adopt(read.value());
    } else if (read.error().code != ENOENT) {
        file_->noteUnreadableFile();
    }
}

void SettingsFileWatcher::adopt(const std::string& text) {
    const auto shortcutsBefore = storage_.string(kShortcutsSettingsKey);
    if (!file_->adoptFileText(text)) return;
    NotificationCenter::defaultCenter().post(kBrowserSettingsDidChange);
    if (storage_.string(kShortcutsSettingsKey) != shortcutsBefore) NotificationCenter::defaultCenter().post(kBrowserShortcutsDidChange);
}

}  // namespace quenmar
