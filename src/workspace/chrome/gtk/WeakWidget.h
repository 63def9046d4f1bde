#pragma once
// A widget someone else owns, forgotten as soon as its object goes away: its C++ wrapper (a member widget
// destroyed while others still hold its GObject) or its GObject (a managed widget finalised).
#include <gtkmm.h>

namespace quenmar {

class WeakWidget : public sigc::notifiable {
public:
    WeakWidget() = default;
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    ~WeakWidget() { reset(nullptr); }

    void reset(Gtk::Widget* widget) {
        forget();
        widget_ = widget;
        object_ = widget ? widget->gobj() : nullptr;
        if (!widget) return;
        if (object_) g_object_add_weak_pointer(G_OBJECT(object_), &object_);
        widget->add_destroy_notify_callback(this, [](sigc::notifiable* self) {
            auto* weak = static_cast<WeakWidget*>(self);
            weak->widget_ = nullptr;  // its callback list is being torn down: nothing to remove
            weak->forget();
        });
    }
    Gtk::Widget* get() const { return object_ && widget_ ? widget_ : nullptr; }

private:
    void forget() {
        if (object_) g_object_remove_weak_pointer(G_OBJECT(object_), &object_);
        object_ = nullptr;
        if (widget_) widget_->remove_destroy_notify_callback(this);
        widget_ = nullptr;
    }

    Gtk::Widget* widget_ = nullptr;
    gpointer object_ = nullptr;
};

}  // namespace quenmar
