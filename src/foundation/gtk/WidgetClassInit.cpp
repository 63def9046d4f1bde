/*
 * Passes a traits object through glibmm's class setup hook, so its values are applied to the GTK
 * class itself.
 */
#include "foundation/gtk/WidgetClassInit.h"

namespace quenmar {

namespace {

void initWidgetClass(void* klass, void* data) {
    const auto* traits = static_cast<const WidgetClassTraits*>(data);
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    // A null name keeps the CSS node name inherited from the parent class.
    if (traits->cssName) gtk_widget_class_set_css_name(widgetClass, traits->cssName);
    gtk_widget_class_set_accessible_role(widgetClass, traits->role);
}

}  // namespace

WidgetClassInit::WidgetClassInit(const WidgetClassTraits& traits)
    : Glib::ExtraClassInit(initWidgetClass, const_cast<WidgetClassTraits*>(&traits)) {}

}  // namespace quenmar
