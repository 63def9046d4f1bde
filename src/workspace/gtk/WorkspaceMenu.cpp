/*
 * Builds a row of two round buttons for the window's top right corner and runs the menu and the
 * downloads popover that open from them. Clicks and closings go out through std::function members
 * tested at the moment of the event, so a handler may be set after construction or left empty.
 * Both ways of showing the downloads meet in popUpDownloads, which makes the list once, then
 * points, fills and opens the popover. That popover is parented by hand in the constructor, so the
 * destructor has to detach it.
 */
#include "workspace/gtk/WorkspaceMenu.h"
#include "foundation/gtk/TooltipText.h"

#include <cmath>

#include "foundation/Localization.h"

namespace quenmar {

WorkspaceWindowChrome::WorkspaceWindowChrome() {
    box_.set_name("workspace-window-chrome");
    box_.set_halign(Gtk::Align::END);
    box_.set_valign(Gtk::Align::START);
    box_.set_margin(6);

    downloadsButton_.set_name("workspace-downloads-button");
    downloadsButton_.set_icon_name("folder-download-symbolic");
    setTooltipText(downloadsButton_, QM_TR("Downloads", "Downloads list and controls"));
    downloadsButton_.add_css_class("circular");
    downloadsButton_.set_visible(false);
    downloadsButton_.signal_clicked().connect([this] {
        if (onDownloads) onDownloads();
    });
    box_.append(downloadsButton_);

    menuButton_.set_name("workspace-menu-button");
    menuButton_.set_icon_name("open-menu-symbolic");
    setTooltipText(menuButton_, QM_TR("Workspace", "Workspace interface"));
    menuButton_.add_css_class("circular");
    menuButton_.signal_clicked().connect([this] {
        if (onMenu) onMenu();
    });
    box_.append(menuButton_);
    menu_.onClosed = [this] {
        if (onMenuClosed) onMenuClosed();
    };

    // Transient: a click outside closes it.
    downloadsPopover_.set_name("workspace-downloads-popover");
    downloadsPopover_.set_autohide(true);
    downloadsPopover_.set_has_arrow(true);
    downloadsPopover_.set_position(Gtk::PositionType::BOTTOM);
    // Parented to the box, which stays mapped, so it can point at another arrangement's button.
    downloadsPopover_.set_parent(box_);
    downloadsPopover_.signal_closed().connect([this] {
        if (onDownloadsPopoverClosed) onDownloadsPopoverClosed();
    });
}

WorkspaceWindowChrome::~WorkspaceWindowChrome() {
    // set_parent has no container behind it to undo it. The body runs before the members are
    // destroyed, so the popover leaves the box while both still exist.
    downloadsPopover_.unparent();
}

void WorkspaceWindowChrome::showMenu(const Glib::RefPtr<Gio::MenuModel>& model) { menu_.popup(menuButton_, model); }

void WorkspaceWindowChrome::showMenu(const Glib::RefPtr<Gio::MenuModel>& model, Gtk::Widget& anchor, const Gdk::Rectangle& rect) {
    menu_.popup(anchor, model, rect);
}

// Only the origin is translated; the size passes through, raised to at least 1. An empty rectangle
// at (10, 4) of the box itself becomes (10, 4, 1, 1). When the two widgets share no ancestor the
// translation fails and the origin falls back to 0, 0.
Gdk::Rectangle WorkspaceWindowChrome::inBox(Gtk::Widget& anchor, const Gdk::Rectangle& rect) {
    double x = rect.get_x(), y = rect.get_y();
    if (&anchor != &box_ && !anchor.translate_coordinates(box_, rect.get_x(), rect.get_y(), x, y)) x = y = 0;
    return Gdk::Rectangle(int(x), int(y), std::max(1, rect.get_width()), std::max(1, rect.get_height()));
}

void WorkspaceWindowChrome::updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) {
    downloadsButton_.set_visible(hasDownloads);
    std::string tooltip = QM_TR("Downloads", "Downloads list and controls");
    // A percentage needs both a running download and a known progress: 0.426 with one active adds
    // " · 43%".
    if (activeCount > 0 && progress) tooltip += " · " + std::to_string(static_cast<int>(std::lround(*progress * 100))) + "%";
    setTooltipText(downloadsButton_, tooltip);
    if (hasUnviewed || activeCount > 0) downloadsButton_.add_css_class("suggested-action");
    else downloadsButton_.remove_css_class("suggested-action");
}

void WorkspaceWindowChrome::showDownloadsPopover() {
    // Anchored to the button, which shows only while there are downloads; one not laid out yet has the
    // box stand for it.
    const bool placed = downloadsButton_.get_visible() && downloadsButton_.get_width() > 0;
    // Shown whatever updateDownloads last decided; its next call decides again. The check above
    // has to come first, since after this line a button that had been hidden would count as
    // visible.
    downloadsButton_.set_visible(true);
    if (placed) popUpDownloads(downloadsButton_, Gdk::Rectangle(0, 0, downloadsButton_.get_width(), downloadsButton_.get_height()));
    else popUpDownloads(box_, Gdk::Rectangle(0, 0, box_.get_width(), box_.get_height()));
}

void WorkspaceWindowChrome::showDownloadsPopover(Gtk::Widget& anchor, const Gdk::Rectangle& rect) { popUpDownloads(anchor, rect); }

void WorkspaceWindowChrome::popUpDownloads(Gtk::Widget& anchor, const Gdk::Rectangle& rect) {
    if (!downloadsList_) {
        auto* list = Gtk::make_managed<DownloadsViewController>();
        downloadsPopover_.set_child(*list);
        downloadsList_ = list;
    }
    // Set at each opening because the anchor can differ. GTK reads the rectangle in the
    // coordinates of the popover's parent, hence the conversion to the box.
    downloadsPopover_.set_pointing_to(inBox(anchor, rect));
    downloadsList_->reload();
    downloadsPopover_.popup();
    downloadsList_->didAppear();
}

}  // namespace quenmar
