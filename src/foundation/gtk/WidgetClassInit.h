#pragma once
// What GTK keeps per widget class rather than per widget: the CSS node name (so that theme rules for
// "row" or "listview" apply to a widget of our own) and the accessible role. A custom widget lists this
// before its toolkit base and passes a traits object that lives as long as the program.
#include <glibmm/extraclassinit.h>
#include <gtkmm.h>

namespace quenmar {

struct WidgetClassTraits {
    const char* cssName;
    GtkAccessibleRole role;
};

class WidgetClassInit : public Glib::ExtraClassInit {
protected:
    explicit WidgetClassInit(const WidgetClassTraits& traits);
};

}  // namespace quenmar
