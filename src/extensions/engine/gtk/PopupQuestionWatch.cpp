/*
 * Hides a popover while some visible toplevel window is modal and shows it again once none is. The
 * constructor hooks the windows that exist and the toplevel list itself, so windows made later are
 * hooked as they arrive. Each signal ends in update(), which rescans the list and compares the
 * result with aside_.
 */
#include "extensions/engine/gtk/PopupQuestionWatch.h"

namespace quenmar {
namespace {

// Whether a modal window is on screen (or about to be).
bool questionShown() {
    auto* list = gtk_window_get_toplevels();
    bool shown = false;
    for (guint index = 0, count = g_list_model_get_n_items(list); index < count && !shown; ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(list, index));
        shown = gtk_window_get_modal(window) && gtk_widget_get_visible(GTK_WIDGET(window));
        g_object_unref(window);
    }
    return shown;
}

}  // namespace

PopupQuestionWatch::PopupQuestionWatch(Gtk::Popover& popover) : popover_(popover) {
    auto* toplevels = gtk_window_get_toplevels();
    watch(toplevels, 0, g_list_model_get_n_items(toplevels));
    signals_.emplace_back(toplevels, g_signal_connect(toplevels, "items-changed", G_CALLBACK(toplevelsChanged), this));
}

void PopupQuestionWatch::toplevelsChanged(GListModel* list, guint position, guint, guint added, gpointer self) {
    auto* watcher = static_cast<PopupQuestionWatch*>(self);
    // Only the added range needs handlers. With two windows known and a third appended, position
    // is 2 and added is 1, so index 2 alone is hooked.
    watcher->watch(list, position, added);
    watcher->update();
}

void PopupQuestionWatch::windowChanged(gpointer self) { static_cast<PopupQuestionWatch*>(self)->update(); }

void PopupQuestionWatch::watch(GListModel* list, guint from, guint count) {
    for (guint index = from; index < from + count; ++index) {
        auto* window = g_list_model_get_item(list, index);
        // A question is made before it is mapped: the popup is out of the way before it shows.
        signals_.emplace_back(window, g_signal_connect_swapped(window, "realize", G_CALLBACK(windowChanged), this));
        signals_.emplace_back(window, g_signal_connect_swapped(window, "notify::visible", G_CALLBACK(windowChanged), this));
        g_object_unref(window);
    }
}

void PopupQuestionWatch::update() {
    // The flag is set only around popdown() and keeps a nested call out while aside_ is still
    // false.
    if (stepping_) return;
    const bool question = questionShown();
    // A popover that is already hidden is not marked as aside, so it does not pop up by itself
    // later.
    if (question && !aside_ && popover_.get_visible()) {
        stepping_ = true;
        popover_.popdown();
        stepping_ = false;
        aside_ = true;
    } else if (!question && aside_) {
        aside_ = false;
        popover_.popup();
        if (auto* page = popover_.get_child()) page->grab_focus();
    }
}

}  // namespace quenmar
