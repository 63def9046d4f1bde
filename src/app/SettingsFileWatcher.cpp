/*
 * Keeps the running settings in step with their file when something else writes it. A file monitor
 * event starts a read on a worker thread, the result returns to the main loop, and accepted text
 * is adopted by the storage and announced through notifications. Destruction cancels the shared
 * cancellable, which is how a late result learns that the watcher no longer exists.
 */
#include "app/SettingsFileWatcher.h"

#include <cerrno>

#include "app/BrowserSettings.h"
#include "app/BrowserShortcuts.h"
#include "app/UserDefaults.h"
#include "foundation/NotificationCenter.h"

namespace quenmar {

// The file storage is either inside the user defaults or the storage itself. file_ and storage_
// are borrowed, so the storage has to outlive the watcher.
SettingsFileWatcher::SettingsFileWatcher(BrowserSettingsStorage& storage) : storage_(storage) {
    if (auto* defaults = dynamic_cast<UserDefaults*>(&storage)) {
        file_ = &defaults->persistentStorage();
    } else {
        file_ = dynamic_cast<JSONSettingsStorage*>(&storage);
    }
    // Storage of another kind has no file to follow, and no monitor is made.
    if (!file_) return;
    path_ = file_->path();
    GFile* file = g_file_new_for_path(path_.c_str());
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
        // Cancelling comes first: a read still under way then ends as an error in readFinished(),
        // which returns before using the watcher.
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
    if (monitor_) {
        // The handler holds a bare `this`, so it is disconnected before the monitor is let go.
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
    GTask* task = g_task_new(nullptr, cancellable_, &SettingsFileWatcher::readFinished, this);
    // The worker gets its own copy of the path, since the watcher can be destroyed while the read
    // is running.
    g_task_set_task_data(task, new std::string(path_), [](gpointer path) { delete static_cast<std::string*>(path); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer path, GCancellable*) {
        auto* read = new Result<std::string>(JSONSettingsStorage::readFileText(*static_cast<std::string*>(path)));
        g_task_return_pointer(task, read, [](gpointer answer) { delete static_cast<Result<std::string>*>(answer); });
    });
    // The running task keeps its own reference until the result is delivered.
    g_object_unref(task);
}

void SettingsFileWatcher::readFinished(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    // GTask reports a cancelled cancellable as an error even when the worker has finished, so the
    // error is checked before `self` is touched; it may point to a destroyed watcher.
    std::unique_ptr<Result<std::string>> read(static_cast<Result<std::string>*>(g_task_propagate_pointer(G_TASK(result), &error)));
    if (error) {
        g_error_free(error);  // cancelled: the watcher is gone
        return;
    }
    auto* watcher = static_cast<SettingsFileWatcher*>(self);
    // A file that doesn't exist (ENOENT) leaves the settings as they are; other failures are noted
    // in the storage.
    if (read->ok()) {
        watcher->adopt(read->value());
    } else if (read->error().code != ENOENT) {
        watcher->file_->noteUnreadableFile();
    }
}

void SettingsFileWatcher::adopt(const std::string& text) {
    // Taken before adopting, which can replace the value; the comparison below limits the
    // shortcuts notification to real changes.
    const auto shortcutsBefore = storage_.string(kShortcutsSettingsKey);
    if (!file_->adoptFileText(text)) return;
    NotificationCenter::defaultCenter().post(kBrowserSettingsDidChange);
    if (storage_.string(kShortcutsSettingsKey) != shortcutsBefore) NotificationCenter::defaultCenter().post(kBrowserShortcutsDidChange);
}

}  // namespace quenmar
