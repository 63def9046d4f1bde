#pragma once
// Keeps a popover parented to one anchor widget at a time and lets go of it when the anchor is destroyed
// (a row rebuilt, a window layout swapped), so that no widget is finalized with the popover still on it.
#include <gtkmm.h>

#include <functional>

namespace quenmar {

class PopoverAnchor {
public:
    explicit PopoverAnchor(Gtk::Popover& popover) : popover_(popover) {}
    ~PopoverAnchor() { release(); }
    PopoverAnchor(const PopoverAnchor&) = delete;
    PopoverAnchor& operator=(const PopoverAnchor&) = delete;

    void attach(Gtk::Widget& anchor);
    void release();
    Gtk::Widget* anchor() const { return anchor_; }
    // After the anchor was destroyed and the popover let go of.
    std::function<void()> onAnchorDestroyed;

private:
    static void anchorDestroyed(GtkWidget*, gpointer self);

    Gtk::Popover& popover_;
    Gtk::Widget* anchor_ = nullptr;
    GtkWidget* anchorObject_ = nullptr;
    gulong destroyHandler_ = 0;
};

}  // namespace quenmar
