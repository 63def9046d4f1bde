/*
 * Takes the pending storage notices and shows them in one warning alert over a mapped window that
 * is not a dialog. Construction, the change notification and the mapping of a window all lead to
 * the same attempt. An attempt that finds no window takes nothing, so a later one can still show
 * the notices.
 */
#include "app/gtk/StorageNoticeAlerts.h"

#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/StorageNotices.h"

namespace quenmar {

StorageNoticeAlerts::StorageNoticeAlerts(Gtk::Application& application) : application_(application) {
    observer_ = NotificationCenter::defaultCenter().addObserver(kStorageNoticesDidChange, [this](const Notification&) { showPending(); });
    connections_.push_back(application_.signal_window_added().connect([this](Gtk::Window* window) { windowAdded(window); }));
    // Notices reported before this existed (the settings file is read first of all).
    showPending();
}

StorageNoticeAlerts::~StorageNoticeAlerts() {
    // The connected lambdas capture this, so none may run after destruction.
    for (auto& connection : connections_) connection.disconnect();
}

Gtk::Window* StorageNoticeAlerts::shownWindow() const {
    auto* active = application_.get_active_window();
    if (active && active->get_mapped() && !dynamic_cast<Gtk::Dialog*>(active)) return active;
    for (auto* window : application_.get_windows()) {
        if (window->get_mapped() && !dynamic_cast<Gtk::Dialog*>(window)) return window;
    }
    return nullptr;
}

void StorageNoticeAlerts::windowAdded(Gtk::Window* window) {
    if (dynamic_cast<Gtk::Dialog*>(window)) return;
    // Told over the window once it is on screen, after the turn that brings it to the front.
    connections_.push_back(window->signal_map().connect([this] {
        // Runs once for each mapping, because it returns false, and is recorded too so that the
        // destructor can cancel one still waiting.
        connections_.push_back(Glib::signal_idle().connect([this] {
            showPending();
            return false;
        }, Glib::PRIORITY_LOW));
    }));
}

void StorageNoticeAlerts::showPending() {
    auto* window = shownWindow();
    if (!window) return;  // kept for the first window
    const auto notices = StorageNotices::shared().takePending();
    if (notices.empty()) return;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.parent = window;
    if (notices.size() == 1) {
        alert.title = notices.front().title;
        alert.detail = notices.front().detail;
    } else {
        alert.title = QM_TR("Quenmar had trouble with some of its files", "Storage notice title");
        // Notices A with detail a and B with detail b give "A. a", a blank line, then "B. b".
        for (const auto& notice : notices) alert.detail += (alert.detail.empty() ? "" : "\n\n") + notice.title + ". " + notice.detail;
    }
    Dialogs::shared().showAlert(alert, [](int) {});
}

}  // namespace quenmar
