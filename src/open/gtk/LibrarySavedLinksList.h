#pragma once
// A saved-links outline wired to the shared library: its edits go to the library and it follows the
// library's tree, and the site icons as they arrive. Opening a link is the window's business (onOpen,
// onOpenInNewTab).
#include <vector>

#include "foundation/NotificationCenter.h"
#include "open/gtk/SavedLinksOutline.h"

namespace quenmar {

class LibrarySavedLinksList : public SavedLinksOutline {
public:
    LibrarySavedLinksList();
    ~LibrarySavedLinksList() override;

private:
    // Icons arrive in bursts (a page, its frames, other windows' pages): the rows take them once per burst.
    void iconDidArrive(const Notification& notification);
    void refreshArrivedIcons();

    ObserverToken libraryObservation_, iconObservation_;
    std::vector<Url> arrivedPages_;
    sigc::connection iconRefresh_;
};

}  // namespace quenmar
