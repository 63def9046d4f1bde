#pragma once
// Runs blocking work (commands, file writes) on a thread of its own and hands its result to the main loop.
#include <glib.h>

#include <functional>
#include <thread>

namespace quenmar {

template <typename T>
void runInBackground(std::function<T()> work, std::function<void(T)> done) {
    std::thread([work = std::move(work), done = std::move(done)]() mutable {
        auto* delivery = new std::function<void()>([value = work(), done = std::move(done)]() mutable { done(std::move(value)); });
        // An idle source, not g_main_context_invoke: that runs the delivery right here, on this thread,
        // whenever the main thread happens not to hold the main context.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            delivery, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }).detach();
}

}  // namespace quenmar
