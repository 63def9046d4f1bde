/*
 * Makes a tab item usable from the keyboard and by assistive technology. The constructor sets the
 * role, makes the "toptab" action group and binds keys to it. The actions lead to the item's own
 * callbacks, and the item's context menu names some of them too. Each update() then refreshes the
 * spoken texts, the selected state and which actions are enabled.
 */
#include "workspace/toptabs/gtk/TopTabItemAccess.h"

#include "foundation/Localization.h"
#include "workspace/sidebar/SidebarRowContent.h"
#include "workspace/toptabs/gtk/TopTabItem.h"

namespace quenmar {
namespace {


void setText(TopTabItem& item, GtkAccessibleProperty property, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(item.gobj()), property, text.c_str(), -1);
}

}  // namespace

TopTabItemAccess::TopTabItemAccess(TopTabItem& item) : item_(item), actions_(Gio::SimpleActionGroup::create()) {
    // Set during construction because GTK refuses a new role once the accessible context is
    // realized.
    g_object_set(item.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_TAB, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(item.gobj()), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
    // Reached with Tab; a click still leaves the focus where it was (the page keeps typing).
    item.set_focusable(true);
    item.set_focus_on_click(false);

    // Holds a pointer to the member, not a copy of the callback. The callbacks are still empty at
    // this point, and one set or replaced later is found when the action runs.
    const auto call = [&item](std::function<void()> TopTabItem::*closure) {
        return [&item, closure] {
            if (item.*closure) (item.*closure)();
        };
    };
    actions_->add_action("select", call(&TopTabItem::onSelect));
    actions_->add_action("close", [&item] {
        // Asked again here, as the answer may have changed since the last update().
        if (item.offersClose()) item.onClose();
    });
    actions_->add_action("menu", [&item] { item.showMenu(); });
    actions_->add_action("toggle-pin", call(&TopTabItem::onTogglePin));
    actions_->add_action("camera", call(&TopTabItem::onToggleCamera));
    actions_->add_action("microphone", call(&TopTabItem::onToggleMicrophone));
    actions_->add_action("volume", call(&TopTabItem::onShowVolume));
    actions_->add_action("picture-in-picture", call(&TopTabItem::onTogglePictureInPicture));
    item.insert_action_group("toptab", actions_);

    auto keys = Gtk::ShortcutController::create();
    // The bar in a trigger separates alternatives. The controller keeps its default local scope,
    // so the keys work only while the focus is on the item or inside it.
    const auto bind = [&keys](const char* trigger, const char* action) {
        keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger), Gtk::NamedAction::create(action)));
    };
    bind("Return|KP_Enter|space", "toptab.select");
    bind("<Shift>F10|Menu", "toptab.menu");
    item.add_controller(keys);
}

void TopTabItemAccess::update(const WorkspaceTabSummary& summary, bool isSelected) {
    setText(item_, GTK_ACCESSIBLE_PROPERTY_LABEL, summary.title);
    std::string help;
    if (summary.isPinned) help = workspaceText("Pinned");
    // A tab that is both pinned and private reads "Pinned, Private tab".
    if (summary.isPrivate) help += (help.empty() ? "" : ", ") + workspaceText("Private tab");
    setText(item_, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, help);
    gtk_accessible_update_state(GTK_ACCESSIBLE(item_.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(isSelected), -1);

    // Disabled actions are left out of what assistive technology lists.
    enable("select", bool(item_.onSelect));
    enable("close", item_.offersClose());
    enable("toggle-pin", bool(item_.onTogglePin));
    const auto content = sidebar::tabRowContent(summary);
    // Needs both a capture in progress and a handler. A handler set later counts only from the
    // next update().
    enable("camera", content.cameraState != WorkspaceCaptureState::off && item_.onToggleCamera);
    enable("microphone", content.microphoneState != WorkspaceCaptureState::off && item_.onToggleMicrophone);
    enable("volume", content.showsAudio && item_.onShowVolume);
    enable("picture-in-picture", content.showsPictureInPicture && item_.onTogglePictureInPicture);
}

// A name that is not in the group is ignored.
void TopTabItemAccess::enable(const char* name, bool enabled) {
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name))) action->set_enabled(enabled);
}

}  // namespace quenmar
