#pragma once
// The password manager's popup page shown at a page field: a popover on the page's web view pointing at
// the field's rectangle, sized to the page's preferred size. Escape closes it and hands the keyboard back
// to the page; a click or scroll in the page closes it and still reaches the page; so does a resize of
// the browser window, the page closing itself, and the page's web view leaving its window.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <vector>

#include "extensions/engine/PasswordFieldAnchor.h"
#include "extensions/engine/gtk/PopupSizeWatch.h"
#include "foundation/GObjectPtr.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class PasswordAutoFillPanel {
public:
    // Built but not shown; `onClose` runs once, on the next turn of the loop after the panel closed.
    PasswordAutoFillPanel(GObjectPtr<WebKitWebView> popupPage, WebKitWebView* source, PasswordAnchorRect anchor, std::function<void()> onClose);
    ~PasswordAutoFillPanel();
    PasswordAutoFillPanel(const PasswordAutoFillPanel&) = delete;
    PasswordAutoFillPanel& operator=(const PasswordAutoFillPanel&) = delete;

    // Loads the page and shows the panel with the keyboard in it; closes it when the source page is no
    // longer in a visible window.
    void show(const std::string& url);
    void close();
    bool isVisible() const;
    bool isClosed() const { return closed_; }
    // Gives the keyboard to the popup page again; false when the window is not the active one.
    bool focusPopup();
    // Gives the keyboard to the source page; false when it cannot take it.
    bool focusSource();

    WebKitWebView* source() const { return source_; }
    Gtk::Popover* popover() const { return popover_.get(); }
    WebKitWebView* popupPage() const { return page_.get(); }

private:
    void watchSource();
    void resize(int width, int height);

    GObjectPtr<WebKitWebView> page_;
    WebKitWebView* source_ = nullptr;  // weak
    PasswordAnchorRect anchor_;
    std::function<void()> onClose_;
    std::unique_ptr<Gtk::Popover> popover_;
    std::unique_ptr<PopupSizeWatch> sizeWatch_;
    std::vector<SignalConnection> signals_;
    std::vector<GObjectPtr<GtkEventController>> sourceControllers_;
    bool shown_ = false;
    bool closed_ = false;
    WeakAnchor<PasswordAutoFillPanel> anchorRef_{this};
};

}  // namespace quenmar
