#include "extensions/engine/gtk/PopupQuestionWatch.h"

namespace quenmar {
namespace {

// The modal window on screen, if any.
GtkWindow* shownQuestion() {
    auto* list = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint index = 0, count = g_list_model_get_n_items(list); index < count && !found; ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(list, index));
        if (gtk_window_get_modal(window) && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
        g_object_unref(window);
    }
    return found;
}

}  // namespace

PopupQuestionWatch::PopupQuestionWatch(Gtk::Popover& popover) : popover_(popover) {
    auto* toplevels = gtk_window_get_toplevels();
    watch(toplevels, 0, g_list_model_get_n_items(toplevels));
    signals_.emplace_back(toplevels, g_signal_connect(toplevels, "items-changed", G_CALLBACK(toplevelsChanged), this));
}

void PopupQuestionWatch::toplevelsChanged(GListModel* list, guint position, guint, guint added, gpointer self) {
    auto* watcher = static_cast<PopupQuestionWatch*>(self);
    watcher->watch(list, position, added);
    watcher->update();
}

void PopupQuestionWatch::visibilityChanged(GtkWidget*, GParamSpec*, gpointer self) { static_cast<PopupQuestionWatch*>(self)->update(); }

void PopupQuestionWatch::watch(GListModel* list, guint from, guint count) {
    for (guint index = from; index < from + count; ++index) {
        auto* window = g_list_model_get_item(list, index);
        signals_.emplace_back(window, g_signal_connect(window, "notify::visible", G_CALLBACK(visibilityChanged), this));
        g_object_unref(window);
    }
}

void PopupQuestionWatch::update() {
    if (reshowing_ || !popover_.get_visible()) return;
    auto* question = shownQuestion();
    if (question && popover_.get_autohide()) {
        reshow(false);
        // The popup came back on top: the question goes above it again.
        gtk_window_present(question);
    } else if (!question && !popover_.get_autohide()) {
        reshow(true);
        if (auto* page = popover_.get_child()) page->grab_focus();
    }
}

void PopupQuestionWatch::reshow(bool autohide) {
    // The mode is fixed when the popover's surface is made: it is hidden and shown again with the new one.
    reshowing_ = true;
    popover_.popdown();
    popover_.set_autohide(autohide);
    popover_.popup();
    reshowing_ = false;
}

}  // namespace quenmar
