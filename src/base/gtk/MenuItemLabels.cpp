#include "base/gtk/MenuItemLabels.h"

namespace quenmar {
namespace {
std::string itemText(GMenuModel* menu, int index, const char* attribute) {
    gchar* text = nullptr;
    if (!g_menu_model_get_item_attribute(menu, index, attribute, "s", &text)) return {};
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The menu (or section) and position of the item that performs the action, searched depth first.
bool findItem(GMenuModel* menu, const std::string& action, GMenu*& owner, int& position) {
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
        if (itemText(menu, i, G_MENU_ATTRIBUTE_ACTION) == action) {
            if (!G_IS_MENU(menu)) return false;
            owner = G_MENU(menu);
            position = i;
            return true;
        }
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            GMenuModel* child = g_menu_model_get_item_link(menu, i, link);
            if (!child) continue;
            const bool found = findItem(child, action, owner, position);
            g_object_unref(child);
            if (found) return true;
        }
    }
    return false;
}
}  // namespace

bool setMenuItemLabel(GMenuModel* menu, const std::string& action, const std::string& label) {
    GMenu* owner = nullptr;
    int position = 0;
    if (!menu || !findItem(menu, action, owner, position)) return false;
    if (itemText(G_MENU_MODEL(owner), position, G_MENU_ATTRIBUTE_LABEL) == label) return true;
    // Items cannot change: the item is replaced by a copy with the new title.
    GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(owner), position);
    g_menu_item_set_label(item, label.c_str());
    g_menu_remove(owner, position);
    g_menu_insert_item(owner, position, item);
    g_object_unref(item);
    return true;
}

}  // namespace quenmar
