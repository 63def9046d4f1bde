/*
 * Builds a Gio menu model from a list of entries by walking it once. Items gather in an open
 * section, which goes into the menu at each separator and once more at the end. A submenu is
 * filled by the same routine calling itself with the same target and prefix, so nested items act
 * on the same row. The model only names actions; whoever shows it must have a group with those
 * actions under the prefix.
 */
#include "workspace/chrome/gtk/WorkspaceTabContextMenu.h"

#include "base/gtk/ShortcutMenus.h"

namespace quenmar {
namespace {

void appendEntries(const Glib::RefPtr<Gio::Menu>& menu, const std::vector<TabMenuEntry>& entries, const std::string& targetID,
                   const std::string& prefix) {
    auto section = Gio::Menu::create();
    auto flush = [&] {
        // Empty sections are dropped, so a leading, trailing or doubled separator leaves no blank
        // group: item, separator, separator, item gives two sections.
        if (section->get_n_items() > 0) menu->append_section(section);
        section = Gio::Menu::create();
    };
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case TabMenuEntry::Kind::separator:
                flush();
                break;
            case TabMenuEntry::Kind::submenu: {
                auto child = Gio::Menu::create();
                appendEntries(child, entry.children, targetID, prefix);
                section->append_submenu(entry.title, child);
                break;
            }
            case TabMenuEntry::Kind::item: {
                auto item = Gio::MenuItem::create(entry.title, "");
                const std::string action = prefix + "." + entry.action;
                if (entry.target == TabMenuEntry::Target::tabID) {
                    item->set_action_and_target(action, Glib::Variant<Glib::ustring>::create(targetID));
                } else if (entry.target == TabMenuEntry::Target::tabIDAndTag) {
                    // The target's type has to match the action's parameter (a string and int pair
                    // here, a lone string for tabID), or GTK shows the item disabled.
                    auto target = Glib::VariantContainerBase::create_tuple(
                        {Glib::Variant<Glib::ustring>::create(targetID), Glib::Variant<int>::create(entry.tag)});
                    item->set_action_and_target(action, target);
                } else {
                    item->set_action(action);
                }
                if (!entry.commandID.empty()) shortcut_menus::bind(item, entry.commandID);
                section->append_item(item);
                break;
            }
        }
    }
    flush();
}
}  // namespace

Glib::RefPtr<Gio::Menu> makeTabContextMenuModel(const std::vector<TabMenuEntry>& entries, const std::string& targetID,
                                                const std::string& prefix) {
    auto menu = Gio::Menu::create();
    appendEntries(menu, entries, targetID, prefix);
    return menu;
}

}  // namespace quenmar
