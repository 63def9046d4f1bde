#pragma once
// Window actions run by a window feature: each runs only while the feature lives, so an action sent to a
// window whose controller is going does nothing.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <type_traits>

#include "foundation/WeakReference.h"

namespace quenmar {

template <class Feature>
void addWindowAction(Gio::ActionMap& window, const char* name, WeakRef<Feature> feature,
                     std::type_identity_t<std::function<void(Feature&)>> body) {
    window.add_action(name, [feature, body] {
        if (auto* self = feature.get()) body(*self);
    });
}

// The action carries a tab's id; an id that names no tab is the body's to ignore.
template <class Feature>
void addTabAction(Gio::ActionMap& window, const char* name, WeakRef<Feature> feature,
                  std::type_identity_t<std::function<void(Feature&, const std::string&)>> body) {
    window.add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [feature, body](const Glib::VariantBase& value) {
        if (auto* self = feature.get()) body(*self, Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
}

template <class Feature>
void addNumberAction(Gio::ActionMap& window, const char* name, WeakRef<Feature> feature,
                     std::type_identity_t<std::function<void(Feature&, int)>> body) {
    window.add_action_with_parameter(name, Glib::VARIANT_TYPE_INT32, [feature, body](const Glib::VariantBase& value) {
        if (auto* self = feature.get()) body(*self, Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get());
    });
}

// Sets a stateful action's check state when it differs (menus show the check mark from it).
inline void setActionCheckState(Gio::ActionMap& window, const char* name, bool state) {
    auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window.lookup_action(name));
    if (!action) return;
    GVariant* current = g_action_get_state(G_ACTION(action->gobj()));
    const bool same = current && g_variant_is_of_type(current, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(current) == state;
    if (current) g_variant_unref(current);
    if (!same) action->set_state(Glib::Variant<bool>::create(state));
}

}  // namespace quenmar
