#pragma once
// The extension pages the browser shows outside its tabs: options pages, each in a window of its own,
// and the popup of an extension's toolbar action, in a popover at the window's extensions button. A page
// that closes itself closes its window or popover; every page of an extension goes when it stops.
#include "foundation/WeakReference.h"
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionPageSizes.h"
#include "foundation/GObjectPtr.h"
#include "foundation/Result.h"

namespace quenmar {

class ExtensionPageWindows {
public:
    // Makes a web view for one of the extension's own pages, with its API; empty when it is not running.
    using ViewMaker = std::function<GObjectPtr<WebKitWebView>(const std::string& recordId)>;
    explicit ExtensionPageWindows(ViewMaker makeView);
    ~ExtensionPageWindows();
    ExtensionPageWindows(const ExtensionPageWindows&) = delete;
    ExtensionPageWindows& operator=(const ExtensionPageWindows&) = delete;

    // A new window for every request.
    Status openOptions(const std::string& recordId, const std::string& url, const std::string& title);
    // At the extensions button of the current browser window (centred on it when the button is not on
    // screen); a popup of the extension already shown comes forward instead.
    Status presentPopup(const std::string& recordId, const std::string& url);
    bool isPopupVisible(const std::string& recordId) const;
    void closePages(const std::string& recordId);
    void closePopup(const std::string& recordId);

    // The selected tab's page of the browser window in front; nullptr without one.
    static WebKitWebView* currentTabView();

    // The extension's popover on screen, for tests; nullptr when none is.
    Gtk::Popover* popover(const std::string& recordId) const;
    // The extension's options windows, oldest first.
    std::vector<Gtk::Window*> optionsWindows(const std::string& recordId) const;

private:
    struct Page;
    // A page record with a new view of the extension; nullptr when it is not running.
    std::unique_ptr<Page> makePage(const std::string& recordId);
    Page* popupOf(const std::string& recordId) const;
    void watchClose(Page& page);
    void sizePopup(Page& page, int width, int height);
    // Sizes the popup's page and turns it toward the side of its button with room for it.
    void placePopup(Page& page);
    // Takes the page off screen and forgets it on the next turn of the loop (not inside its own signals).
    void dismiss(Page& page);

    ViewMaker makeView_;
    std::vector<std::unique_ptr<Page>> pages_;
    WeakAnchor<ExtensionPageWindows> anchor_{this};
};

}  // namespace quenmar
