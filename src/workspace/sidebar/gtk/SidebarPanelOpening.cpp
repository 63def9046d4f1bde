/*
 * Gives the panel, and its saved links list when that is the built-in kind, handlers that ask for
 * the window's actions at each call and then forward the address or tab id.
 */
#include "workspace/sidebar/gtk/SidebarPanelOpening.h"

#include "open/gtk/SavedLinksOutline.h"
#include "workspace/gtk/WorkspaceViewLayout.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

void connectPanelOpening(WorkspaceSidebarView& panel, std::function<WorkspaceViewLayoutActions*()> actions) {
    // Turns a member function into a handler. Both closures hold copies of the getter, so they
    // work after this function returns; a null answer drops the request.
    const auto opening = [actions](void (WorkspaceViewLayoutActions::*open)(const Url&)) {
        return [actions, open](const Url& url) {
            if (auto* window = actions()) (window->*open)(url);
        };
    };
    panel.onOpenRecent = opening(&WorkspaceViewLayoutActions::open);
    panel.onShowAddress = [actions](const std::string& tabID) {
        if (auto* window = actions()) window->editAddress(tabID);
    };
    // The Saved section's own list; a list plugged in by its owner is wired by that owner.
    if (auto* saved = dynamic_cast<SavedLinksOutline*>(&panel.savedList())) {
        saved->onOpen = opening(&WorkspaceViewLayoutActions::open);
        saved->onOpenInNewTab = opening(&WorkspaceViewLayoutActions::openInNewTab);
    }
}

}  // namespace quenmar
