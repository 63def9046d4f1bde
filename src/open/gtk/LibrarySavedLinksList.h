#pragma once
// A saved-links outline wired to the shared library: its edits go to the library and it follows the
// library's tree. Opening a link is the window's business (onOpen, onOpenInNewTab).
#include "foundation/NotificationCenter.h"
#include "open/gtk/SavedLinksOutline.h"

namespace quenmar {

class LibrarySavedLinksList : public SavedLinksOutline {
public:
    LibrarySavedLinksList();

private:
    ObserverToken libraryObservation_;
};

}  // namespace quenmar
