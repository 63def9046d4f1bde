#include "workspace/gtk/BackgroundTabLoads.h"

namespace quenmar {

BackgroundTabLoads::~BackgroundTabLoads() {
    if (source_) g_source_remove(source_);
}

void BackgroundTabLoads::add(const std::string& tabID) {
    queue_.push_back(tabID);
    if (source_) return;
    // Below drawing and input: the shown tab paints and the window answers between two loads.
    source_ = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer self) -> gboolean {
        auto* loads = static_cast<BackgroundTabLoads*>(self);
        loads->loadNext();
        if (!loads->queue_.empty()) return G_SOURCE_CONTINUE;
        loads->source_ = 0;
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void BackgroundTabLoads::loadNext() {
    if (window_.isClosing()) {
        queue_.clear();
        return;
    }
    while (!queue_.empty()) {
        auto* tab = window_.tab(queue_.front());
        queue_.pop_front();
        // Shown meanwhile (it loaded then), closed, or unloaded by the user: nothing to do here.
        if (!tab || !tab->pendingURL || tab->isUnloaded) continue;
        window_.loadPendingURL(*tab, nullptr);
        window_.refreshTab(*tab, true);
        return;
    }
}

}  // namespace quenmar
