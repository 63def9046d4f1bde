#pragma once
// The window actions every menu-bar window answers: the Edit menu's text commands, which act on the
// focused web page or text field, and Minimize and Full Screen of the Window menu.
#include <gtkmm.h>

#include <map>
#include <memory>
#include <vector>

#include "base/EditCommands.h"

namespace quenmar {

class WindowStandardActions {
public:
    explicit WindowStandardActions(Gtk::ApplicationWindow& window);
    ~WindowStandardActions();
    WindowStandardActions(const WindowStandardActions&) = delete;
    WindowStandardActions& operator=(const WindowStandardActions&) = delete;

    // The web view or text widget the text commands act on now; nullptr when there is none.
    GtkWidget* editTarget() const;

private:
    struct Connection {
        GWeakRef object;
        gulong id = 0;
    };

    void focusChanged();
    void setTarget(GtkWidget* widget);
    void watch(gpointer object, const char* signal, GCallback callback);
    void dropConnections();
    void validate();
    void run(const EditCommandRoute& route);
    void setEnabled(EditCommand command, bool enabled);
    static void targetChanged(gpointer self);
    static void fieldTextChanged(gpointer self);

    Gtk::ApplicationWindow& window_;
    std::map<EditCommand, Glib::RefPtr<Gio::SimpleAction>> actions_;
    GWeakRef target_;
    sigc::connection focusConnection_;
    std::vector<std::unique_ptr<Connection>> connections_;
    // Answers from the page that arrive after a newer question are dropped.
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // A text field tells nothing of its undo history: what was typed and undone since it took focus.
    int fieldEdits_ = 0;
    int fieldUndos_ = 0;
    bool runningHistory_ = false;
};

}  // namespace quenmar
