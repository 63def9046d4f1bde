/*
 * Builds one popover in the constructor and reuses it for every opening. toggle() attaches it to
 * the given button, loads the library's current links into the list and shows it. The list reports
 * back through closures: opened links go on to the owner, and content changes go to updateSize(),
 * which picks between the list and the empty text.
 */
#include "open/gtk/SavedLinksPopover.h"

#include "base/gtk/SymbolImages.h"
#include "foundation/Localization.h"
#include "foundation/gtk/PopoverTooltips.h"
#include "open/SavedLinkLibrary.h"

namespace quenmar {

namespace {
}

SavedLinksPopover::SavedLinksPopover() {
    set_name("saved-links-popover");
    PopoverTooltips::track(*this);
    set_autohide(true);
    set_position(Gtk::PositionType::BOTTOM);
    title_.set_text(workspaceText("Saved"));
    title_.set_xalign(0);
    title_.set_hexpand(true);
    title_.add_css_class("heading");
    auto* newFolder = makeSymbolButton("folder.badge.plus", workspaceText("New Folder"));
    newFolder->set_name("saved-links-new-folder");
    newFolder->signal_clicked().connect([this] { list_.createFolder(); });
    heading_.set_margin_start(10);
    heading_.set_margin_end(4);
    heading_.set_margin_top(4);
    heading_.append(title_);
    heading_.append(*newFolder);
    empty_.set_text(workspaceText("Links you save appear here."));
    empty_.set_wrap(true);
    empty_.set_justify(Gtk::Justification::CENTER);
    empty_.set_vexpand(true);
    empty_.add_css_class("dim-label");
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_vexpand(true);
    // At least the rows' share of the size below, and more for a row that needs it (a name being edited).
    scroll_.set_propagate_natural_height(true);
    // With the natural height propagated, the list grows with its rows up to this height and
    // scrolls beyond it.
    scroll_.set_max_content_height(420);
    scroll_.set_child(list_.outlineView());
    content_.append(heading_);
    content_.append(empty_);
    content_.append(scroll_);
    set_child(content_);

    // The owner's closure is looked up when a link is opened, so it may be set after construction.
    // While it is empty, the popover just closes.
    list_.onOpen = [this](const Url& url) {
        popdown();
        if (onOpen) onOpen(url);
    };
    list_.onOpenInNewTab = [this](const Url& url) {
        popdown();
        if (onOpenInNewTab) onOpenInNewTab(url);
    };
    list_.onContentChange = [this] { updateSize(); };
    // Without this first call, the empty text and the list would both be visible until the content
    // changes.
    updateSize();
}

SavedLinksPopover::~SavedLinksPopover() {
    // A popover attached with set_parent() is not removed by its button, so it has to detach
    // itself before it goes away.
    if (get_parent()) unparent();
}

void SavedLinksPopover::updateSize() {
    const bool hasRows = list_.rootCount() > 0;
    content_.set_size_request(kSavedPopoverWidth, savedPopoverHeight(list_.rootCount(), list_.rowCount()));
    empty_.set_visible(!hasRows);
    scroll_.set_visible(hasRows);
    // Its button lays out no popovers of its own: an open popover takes its new size only when presented.
    if (get_visible()) present();
}

void SavedLinksPopover::toggle(Gtk::Widget& button) {
    if (get_visible()) {
        popdown();
        return;
    }
    // A widget has one parent at a time, so the popover must leave its old button before
    // set_parent() is called with another.
    if (get_parent() != &button) {
        if (get_parent()) unparent();
        set_parent(button);
        PopoverTooltips::quietWhilePopoverOpen(button);
    }
    // The popover is still hidden here, so updateSize() sets the size without calling present(),
    // and popup() then opens at the right size.
    list_.setLinks(SavedLinkLibrary::shared().links());
    updateSize();
    popup();
}

}  // namespace quenmar
