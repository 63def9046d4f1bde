/*
 * Runs deferred work either on the GLib main loop or on a manual clock that moves as advance is
 * called. ScheduledTask works on top of either and keeps at most one task pending, cancelling the
 * old id before it arms another. On the main loop, each task is a heap object that its GLib source
 * frees, whether it ran or was cancelled.
 */
#include "foundation/Scheduler.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quenmar {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

void ScheduledTask::schedule(double seconds, std::function<void()> task) {
    cancel();
    id_ = scheduler_->postAfter(seconds, [this, task = std::move(task)] {
        // Cleared before the call, so that a task which re-arms this object keeps the new id.
        id_ = 0;
        task();
    });
}

void ScheduledTask::cancel() {
    if (id_ != 0) scheduler_->cancel(id_);
    id_ = 0;
}

namespace {
struct MainLoopTask {
    std::function<void()> run;
};

gboolean runMainLoopTask(gpointer data) {
    static_cast<MainLoopTask*>(data)->run();
    return G_SOURCE_REMOVE;
}

void freeMainLoopTask(gpointer data) { delete static_cast<MainLoopTask*>(data); }
}  // namespace

MainLoopScheduler& MainLoopScheduler::shared() {
    static MainLoopScheduler scheduler;
    return scheduler;
}

TaskId MainLoopScheduler::post(std::function<void()> task) {
    auto* data = new MainLoopTask{std::move(task)};
    return g_idle_add_full(G_PRIORITY_DEFAULT, runMainLoopTask, data, freeMainLoopTask);
}

TaskId MainLoopScheduler::postAtIdlePriority(std::function<void()> task) {
    auto* data = new MainLoopTask{std::move(task)};
    return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runMainLoopTask, data, freeMainLoopTask);
}

TaskId MainLoopScheduler::postAfter(double seconds, std::function<void()> task) {
    // Written as a negation so that NaN also goes to post.
    if (!(seconds > 0)) return post(std::move(task));
    auto* data = new MainLoopTask{std::move(task)};
    // The cap keeps the cast within guint, which ends near 4.29e9; it amounts to about 46 days.
    const auto milliseconds = static_cast<guint>(std::min(seconds * 1000.0, 4.0e9));
    return g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runMainLoopTask, data, freeMainLoopTask);
}

void MainLoopScheduler::cancel(TaskId id) {
    if (id == 0) return;
    // A source that already ran is gone from the context; removing it must not warn.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, static_cast<guint>(id))) g_source_destroy(source);
}

ManualScheduler::ManualScheduler(Date start) : now_(start) {}

TaskId ManualScheduler::postAfter(double seconds, std::function<void()> task) {
    const auto id = nextId_++;
    const auto delay = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0));
    tasks_.emplace(id, Task{now_ + delay, std::move(task)});
    return id;
}

void ManualScheduler::cancel(TaskId id) { tasks_.erase(id); }

void ManualScheduler::advance(double seconds) {
    const Date end = now_ + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        auto next = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            // Only a strictly earlier task replaces the choice, so equal due times run in order of
            // posting.
            if (it->second.due <= end && (next == tasks_.end() || it->second.due < next->second.due)) next = it;
        }
        if (next == tasks_.end()) break;
        now_ = std::max(now_, next->second.due);
        auto run = std::move(next->second.run);
        // Erased before it runs, since the task may itself post or cancel. The search then starts
        // over: in advance(10), a task due at 3 that posts another after 4 sees that one run at 7.
        tasks_.erase(next);
        run();
    }
    now_ = std::max(now_, end);
}

}  // namespace quenmar
