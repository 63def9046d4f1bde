#pragma once
// What the engine's toolkit side asks of the program's browser windows. The layer that owns those windows
// implements it and the program installs it before it makes the engine; without one the engine sees no
// browser window.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>

#include "extensions/engine/ExtensionBrowserWindows.h"
#include "foundation/Installed.h"

namespace quenmar {

// Where an action's popup points: a widget of a browser window and a rectangle in its coordinates.
struct ExtensionPopupPlace {
    Gtk::Widget* widget = nullptr;
    Gdk::Rectangle rect;
};

class ExtensionWindowHost {
public:
    virtual ~ExtensionWindowHost() = default;

    // The windows and tabs that the tabs, windows, action and scripting namespaces see.
    virtual std::unique_ptr<ExtensionBrowserWindows> makeBrowserWindows() = 0;
    // In the browser window in front: its extensions button, else the middle of its content; nothing
    // without a shown browser window.
    virtual std::optional<ExtensionPopupPlace> popupPlace() = 0;
    // The selected tab's page of the browser window in front; nullptr without one.
    virtual WebKitWebView* currentTabView() = 0;
    // A shown browser window (not an app's), where the extensions' command keys work.
    virtual bool isBrowserWindow(GtkWindow* window) = 0;

    // The installed host, or nullptr.
    static ExtensionWindowHost* installed() { return Installed<ExtensionWindowHost>::get(); }
    static void install(std::unique_ptr<ExtensionWindowHost> host) { Installed<ExtensionWindowHost>::install(std::move(host)); }
};

}  // namespace quenmar
