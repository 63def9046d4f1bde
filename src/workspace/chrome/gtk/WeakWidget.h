#pragma once
// A widget someone else owns, forgotten as soon as its object goes away.
#include <gtkmm.h>

namespace quenmar {

class WeakWidget {
public:
    WeakWidget() = default;
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    ~WeakWidget() { reset(nullptr); }

    void reset(Gtk::Widget* widget) {
        if (object_) g_object_remove_weak_pointer(G_OBJECT(object_), &object_);
        widget_ = widget;
        object_ = widget ? widget->gobj() : nullptr;
        if (object_) g_object_add_weak_pointer(G_OBJECT(object_), &object_);
    }
    Gtk::Widget* get() const { return object_ ? widget_ : nullptr; }

private:
    Gtk::Widget* widget_ = nullptr;
    gpointer object_ = nullptr;
};

}  // namespace quenmar
