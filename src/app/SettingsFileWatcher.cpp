#include "app/SettingsFileWatcher.h"

#include "app/BrowserSettings.h"
#include "app/BrowserShortcuts.h"
#include "app/UserDefaults.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

SettingsFileWatcher::SettingsFileWatcher(BrowserSettingsStorage& storage) : storage_(storage) {
    std::string& path = path_;
    if (auto* defaults = dynamic_cast<UserDefaults*>(&storage)) {
        path = defaults->path();
        adoptText_ = [defaults](const std::string& text) { return defaults->adoptFileText(text); };
    } else if (auto* file = dynamic_cast<JSONSettingsStorage*>(&storage)) {
        path = file->path();
        adoptText_ = [file](const std::string& text) { return file->adoptFileText(text); };
    }
    if (path.empty()) return;
    GFile* file = g_file_new_for_path(path.c_str());
    // Atomic replacement shows as a rename into place: watch moves too.
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor_) return;
    g_file_monitor_set_rate_limit(monitor_, 100);
    g_signal_connect(monitor_, "changed", G_CALLBACK(&SettingsFileWatcher::changed), this);
    cancellable_ = g_cancellable_new();
}

SettingsFileWatcher::~SettingsFileWatcher() {
    if (cancellable_) {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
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
    GFile* target = g_file_new_for_path(path_.c_str());
    // The answer comes back on the main loop; a cancelled read (the watcher went away) is dropped.
    g_file_load_contents_async(
        target, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            gchar* contents = nullptr;
            gsize length = 0;
            GError* error = nullptr;
            if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, &error)) {
                static_cast<SettingsFileWatcher*>(self)->adopt(std::string(contents, length));
                g_free(contents);
            } else {
                g_error_free(error);
            }
        },
        this);
    g_object_unref(target);
}

void SettingsFileWatcher::adopt(const std::string& text) {
    const auto shortcutsBefore = storage_.string(kShortcutsSettingsKey);
    if (!adoptText_ || !adoptText_(text)) return;
    NotificationCenter::defaultCenter().post(kBrowserSettingsDidChange);
    if (storage_.string(kShortcutsSettingsKey) != shortcutsBefore) NotificationCenter::defaultCenter().post(kBrowserShortcutsDidChange);
}

}  // namespace quenmar
