#pragma once
// Login-form detection in a window's tabs and the one-time passkey offer it leads to.
#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/WeakReference.h"
#include "web/gtk/BrowserLoginObserver.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class PasskeyPromptWindow;

class PasskeyOffers {
public:
    explicit PasskeyOffers(WorkspaceWindowContext& window);
    PasskeyOffers(const PasskeyOffers&) = delete;
    PasskeyOffers& operator=(const PasskeyOffers&) = delete;

    // Watches the tab's pages for login forms (nothing in app windows or when no offer can help).
    void watch(WorkspaceTab& tab);
    // The tab is shown: an offer for a login form found while it was in the background.
    void tabWasShown(WorkspaceTab& tab);
    // The tab's page started over: what was found on the old one no longer counts.
    void pageDidStart(WorkspaceTab& tab);
    // The window became key: the selected tab's offer, if one waits.
    void offerIfNeeded(WorkspaceTab& tab);
    // The offer waits for the window to become key.
    void watchActivation(Gtk::Window& window);
    // The window is gone: no tab is watched any more.
    void stopWatching() { tabs_.clear(); }
    bool isWatching(const std::string& tabID) const { return tabs_.count(tabID) && tabs_.at(tabID).observer; }

private:
    // What the offers keep of a tab of this window: its login observer, and the address of the login page found.
    struct TabLogins {
        std::unique_ptr<BrowserLoginObserver> observer;  // only while an offer can still help
        std::optional<std::string> loginPageURL;
    };
    void dismiss();

    WorkspaceWindowContext& window_;
    std::shared_ptr<PasskeyPromptWindow> prompt_;
    std::map<std::string, TabLogins> tabs_;  // by tab id; a tab that leaves the window takes nothing along
    TabListSubscription observation_;
    WeakAnchor<PasskeyOffers> anchor_{this};
};

}  // namespace quenmar
