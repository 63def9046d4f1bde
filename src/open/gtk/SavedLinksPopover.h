#pragma once
// The saved links as a popover below a button: a heading with a New Folder button, then the outline,
// or a short text while nothing is saved. Opening a link closes the popover first.
#include <gtkmm.h>

#include <functional>

#include "open/gtk/LibrarySavedLinksList.h"

namespace quenmar {

class SavedLinksPopover : public Gtk::Popover {
public:
    SavedLinksPopover();
    ~SavedLinksPopover() override;

    // The window's open operations.
    std::function<void(const Url&)> onOpen;
    std::function<void(const Url&)> onOpenInNewTab;

    // Shows it below the button, or closes it when it shows.
    void toggle(Gtk::Widget& button);
    LibrarySavedLinksList& list() { return list_; }

private:
    void updateSize();

    LibrarySavedLinksList list_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    Gtk::Box heading_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label title_;
    Gtk::Label empty_;
    Gtk::ScrolledWindow scroll_;
};

}  // namespace quenmar
