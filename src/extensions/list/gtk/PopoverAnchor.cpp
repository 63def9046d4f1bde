#include "extensions/list/gtk/PopoverAnchor.h"

namespace quenmar {

void PopoverAnchor::attach(Gtk::Widget& anchor) {
    if (anchor_ == &anchor) return;
    release();
    popover_.set_parent(anchor);
    anchor_ = &anchor;
    anchorObject_ = anchor.gobj();
    // The C signal: the C++ wrapper of the anchor may already be going away when it fires.
    destroyHandler_ = g_signal_connect(anchorObject_, "destroy", G_CALLBACK(anchorDestroyed), this);
}

void PopoverAnchor::release() {
    if (anchorObject_ && destroyHandler_) g_signal_handler_disconnect(anchorObject_, destroyHandler_);
    destroyHandler_ = 0;
    anchor_ = nullptr;
    anchorObject_ = nullptr;
    if (popover_.get_parent()) popover_.unparent();
}

void PopoverAnchor::anchorDestroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<PopoverAnchor*>(data);
    self->release();
    if (self->onAnchorDestroyed) self->onAnchorDestroyed();
}

}  // namespace quenmar
