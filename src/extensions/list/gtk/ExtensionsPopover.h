#pragma once
// A browser window's extensions popover: the extensions list at the window's extensions button, which is
// highlighted while the list shows. One per window, made on first use.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "extensions/list/gtk/ExtensionsViewController.h"
#include "extensions/list/gtk/PopoverAnchor.h"

namespace quenmar {

class ExtensionsPopover {
public:
    explicit ExtensionsPopover(std::unique_ptr<ExtensionsListSource> source);

    // Opens the list at the anchor, or closes it when it shows.
    void toggle(Gtk::Widget& anchor, const Gdk::Rectangle& rect);
    void close();
    bool isShown() const { return popover_.get_visible(); }

    ExtensionsViewController& list() { return *list_; }
    Gtk::Popover& popover() { return popover_; }

private:
    void setHighlighted(bool highlighted);

    std::unique_ptr<ExtensionsListSource> source_;
    Gtk::Popover popover_;
    ExtensionsViewController* list_ = nullptr;  // owned by the popover
    PopoverAnchor anchor_{popover_};
};

}  // namespace quenmar
