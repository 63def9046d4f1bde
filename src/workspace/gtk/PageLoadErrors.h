#pragma once
// A tab's failed load shown in place of its page: the error view laid over the page area, with the
// certificate warning's buttons, and its removal once the tab loads again.
#include <gtkmm.h>

#include <string>
#include <vector>

#include "foundation/WeakReference.h"
#include "web/gtk/BrowserErrorView.h"
#include "workspace/gtk/PageActions.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class PageLoadErrors {
public:
    PageLoadErrors(WorkspaceWindowContext& window, PageActions& pageActions) : window_(window), pageActions_(pageActions) {}
    PageLoadErrors(const PageLoadErrors&) = delete;
    PageLoadErrors& operator=(const PageLoadErrors&) = delete;

    void show(const PageLoadError& error, WorkspaceTab& tab);
    void clear(WorkspaceTab& tab);

private:
    std::vector<BrowserErrorView::Action> certificateActions(WorkspaceTab& tab, GTlsCertificate* certificate);
    void goBack(const std::string& tabID);

    WorkspaceWindowContext& window_;
    PageActions& pageActions_;
    WeakAnchor<PageLoadErrors> anchor_{this};
};

}  // namespace quenmar
