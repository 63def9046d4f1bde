#pragma once
// The controller of a browser window: its tabs in a notebook, the selected one on screen. Pages open new
// tabs, background tabs and windows through the tabs' BrowserController callbacks wired here.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/gtk/WorkspaceTab.h"

namespace quenmar {

class WorkspaceController {
public:
    // initial: the configuration of the first tab (a page's new window); the standard one otherwise.
    WorkspaceController(Gtk::Application& application, bool isPopup = false,
                        std::optional<WebViewConfiguration> initial = std::nullopt);
    ~WorkspaceController();
    WorkspaceController(const WorkspaceController&) = delete;
    WorkspaceController& operator=(const WorkspaceController&) = delete;

    void showWindow();
    // Loads the URL into the selected tab.
    void open(const std::string& url);

    Gtk::ApplicationWindow& window() { return window_; }
    // The selected tab's page web view.
    WebKitWebView* webView() const;
    bool isPopup() const { return isPopup_; }

    const std::vector<std::unique_ptr<WorkspaceTab>>& tabs() const { return tabs_; }
    WorkspaceTab* selectedTab() const { return selected_; }
    WorkspaceTab& makeTab(const WebViewConfiguration& configuration);
    void selectTab(WorkspaceTab& tab);
    void closeTab(const std::string& id);
    // A new tab that is not selected; private ones get a data store of their own.
    WorkspaceTab* openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* opener = nullptr);
    void showFind();

    // Called once the window has closed; the owner releases the controller.
    std::function<void(WorkspaceController&)> onClose;
    // Makes another window (set by the application).
    std::function<WorkspaceController*(bool isPopup, std::optional<WebViewConfiguration>)> makeWindow;

private:
    void wire(WorkspaceTab& tab);
    WebKitWebView* createWindow(WorkspaceTab& opener, const NewPageRequest& request);
    void placeRequestedPage(const std::string& tabID);
    std::unique_ptr<WorkspaceTab> detachTab(const std::string& id);
    void adoptTab(std::unique_ptr<WorkspaceTab> tab);
    WorkspaceTab* tab(const std::string& id) const;
    int pageIndex(const WorkspaceTab& tab) const;
    void refreshTitles();
    void showLoadError(WorkspaceTab* tab);

    Gtk::ApplicationWindow window_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    Gtk::Box errorBar_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label errorLabel_;
    Gtk::Button showCertificateButton_, visitButton_;
    Gtk::Notebook notebook_;
    bool isPopup_ = false;
    bool closing_ = false;
    std::vector<std::unique_ptr<WorkspaceTab>> tabs_;
    WorkspaceTab* selected_ = nullptr;
    std::shared_ptr<WorkspaceController*> alive_ = std::make_shared<WorkspaceController*>(this);
};

}  // namespace quenmar
