#pragma once
// Shows the storage notices (a file set aside, a full disk) as an alert over a browser window, once each,
// as soon as there is a window to show them over.
#include <gtkmm.h>

#include <vector>

#include "foundation/NotificationCenter.h"

namespace quenmar {

class StorageNoticeAlerts {
public:
    explicit StorageNoticeAlerts(Gtk::Application& application);
    ~StorageNoticeAlerts();
    StorageNoticeAlerts(const StorageNoticeAlerts&) = delete;
    StorageNoticeAlerts& operator=(const StorageNoticeAlerts&) = delete;

private:
    Gtk::Window* shownWindow() const;
    void showPending();
    void windowAdded(Gtk::Window* window);

    Gtk::Application& application_;
    ObserverToken observer_;
    std::vector<sigc::connection> connections_;
};

}  // namespace quenmar
