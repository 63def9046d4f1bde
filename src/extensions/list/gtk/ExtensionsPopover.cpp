/*
 * Hosts the extensions list in an autohiding popover and ties it to the button that opened it.
 * Opening reloads the list, points the popover and highlights the button; every way of closing
 * ends in the closed signal, which tidies up the list and the highlight.
 */
#include "extensions/list/gtk/ExtensionsPopover.h"

#include "base/gtk/PopoverShortcuts.h"

namespace quenmar {

// The list is built on a reference to *source_, so source_ is declared before popover_ and is
// therefore destroyed after it.
ExtensionsPopover::ExtensionsPopover(std::unique_ptr<ExtensionsListSource> source) : source_(std::move(source)) {
    list_ = Gtk::make_managed<ExtensionsViewController>(*source_);
    popover_.set_child(*list_);
    popover_.set_name("extensions-popover");
    popover_.add_css_class("extensions-popover");
    popover_.set_autohide(true);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    forwardApplicationShortcuts(popover_);
    // The action is activated from the anchor widget, which looks it up through its own ancestors;
    // with no anchor left only the closing happens.
    list_->onManageExtensions = [this] {
        close();
        if (auto* anchor = anchor_.anchor()) anchor->activate_action("app.showExtensionSettings");
    };
    list_->onDismiss = [this] { close(); };
    popover_.signal_show().connect([this] { list_->willAppear(); });
    // Clicking outside closes the popover without going through close(), so the clean-up belongs
    // here and not there.
    popover_.signal_closed().connect([this] {
        list_->willDisappear();
        setHighlighted(false);
    });
}

void ExtensionsPopover::toggle(Gtk::Widget& anchor, const Gdk::Rectangle& rect) {
    if (isShown()) {
        close();
        return;
    }
    // The anchor comes first, since the rectangle and the highlight both refer to it. Reloading
    // before popup gives the list its current size request before it is shown.
    anchor_.attach(anchor);
    list_->reloadExtensions();
    popover_.set_pointing_to(rect);
    popover_.popup();
    setHighlighted(true);
}

void ExtensionsPopover::close() { popover_.popdown(); }

void ExtensionsPopover::setHighlighted(bool highlighted) {
    auto* anchor = anchor_.anchor();
    if (!anchor) return;
    if (highlighted) anchor->add_css_class("accent");
    else anchor->remove_css_class("accent");
}

}  // namespace quenmar
