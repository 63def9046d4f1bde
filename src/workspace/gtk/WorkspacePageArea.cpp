#include "workspace/gtk/WorkspacePageArea.h"

namespace quenmar {

WorkspacePageArea::WorkspacePageArea() {
    pages_.set_hexpand(true);
    pages_.set_vexpand(true);
    tutorial_.set_wrap(true);
    tutorial_.set_justify(Gtk::Justification::CENTER);
    tutorial_.set_halign(Gtk::Align::CENTER);
    tutorial_.set_valign(Gtk::Align::CENTER);
    tutorial_.set_name("workspace-tutorial");
    tutorial_.set_can_target(false);
    tutorial_.add_css_class("title-2");
}

void WorkspacePageArea::attach(WorkspaceContentView& content) {
    content.set_child(pages_);
    content.add_overlay(tutorial_);
}

void WorkspacePageArea::addHidden(WorkspaceTab& tab) {
    gtk_widget_set_hexpand(tab.webView().widget(), TRUE);
    gtk_widget_set_vexpand(tab.webView().widget(), TRUE);
    tab.findController().setActive(false);
    auto& container = tab.findController().container();
    container.set_visible(false);
    pages_.append(container);
}

void WorkspacePageArea::putOnScreen(WorkspaceTab& tab) {
    auto& container = tab.findController().container();
    if (!container.get_parent()) pages_.append(container);
    container.set_hexpand(true);
    container.set_vexpand(true);
    container.set_visible(true);
    tab.findController().setActive(true);
}

void WorkspacePageArea::takeOffScreen(WorkspaceTab& tab) {
    tab.findController().setActive(false);
    auto& container = tab.findController().container();
    if (container.get_parent() == &pages_) pages_.remove(container);
}

void WorkspacePageArea::setPageHidden(WorkspaceTab& tab, bool hidden) { gtk_widget_set_visible(tab.webView().widget(), !hidden); }

}  // namespace quenmar
