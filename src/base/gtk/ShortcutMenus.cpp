#include "base/gtk/ShortcutMenus.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/gtk/ShortcutAccelerators.h"

namespace quenmar::shortcut_menus {

std::optional<std::string> stringAttribute(GMenuModel* model, int index, const char* name) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return std::nullopt;
    std::string text = value;
    g_free(value);
    return text;
}
namespace {

std::optional<std::string> effectiveAccelerator(const std::string& commandID, BrowserShortcuts& shortcuts) {
    const auto binding = shortcuts.binding(commandID);
    return binding ? shortcut_accelerators::accelerator(*binding) : std::nullopt;
}

// A symbol key also answers with Shift held, since that types its partner on the same key ("=" and "+"):
// the accelerator of that press, unless another command has it.
std::optional<std::string> shiftedTwinAccelerator(const std::string& commandID, BrowserShortcuts& shortcuts) {
    const auto binding = shortcuts.binding(commandID);
    if (!binding || binding->has(modifier::shift) || binding->key().size() != 1 || g_ascii_isalnum(binding->key()[0])) return std::nullopt;
    const BrowserShortcut twin(binding->key(), binding->modifierValue() | modifier::shift);
    if (twin.keyEquivalent() == binding->key() || !shortcuts.checkConflict(twin, commandID)) return std::nullopt;
    return shortcut_accelerators::accelerator(twin);
}

// The keys of a command: its binding, then the shifted twin.
std::vector<Glib::ustring> commandAccelerators(const std::string& commandID, BrowserShortcuts& shortcuts) {
    std::vector<Glib::ustring> list;
    for (const auto& accel : {effectiveAccelerator(commandID, shortcuts), shiftedTwinAccelerator(commandID, shortcuts)})
        if (accel) list.push_back(*accel);
    return list;
}

// Commands the browser window matches itself, so that a focused text field keeps Ctrl+Left and Ctrl+Right.
bool isMatchedByWindow(const std::string& commandID) { return commandID == "goBackAlternate" || commandID == "goForwardAlternate"; }

void setBinding(GMenuItem* item, const std::string& commandID, const std::optional<std::string>& accel) {
    g_menu_item_set_attribute(item, kIdentifierAttribute, "s", (kShortcutMenuIdentifierPrefix + commandID).c_str());
    if (accel) g_menu_item_set_attribute(item, "accel", "s", accel->c_str());
    else g_menu_item_set_attribute_value(item, "accel", nullptr);  // drops a key given at build time
}

std::string detailedAction(GMenuModel* model, int index, const std::string& action) {
    GVariant* target = g_menu_model_get_item_attribute_value(model, index, "target", nullptr);
    if (!target) return action;
    gchar* detailed = g_action_print_detailed_name(action.c_str(), target);
    std::string text = detailed;
    g_free(detailed);
    g_variant_unref(target);
    return text;
}

using Accelerators = std::map<std::string, std::vector<Glib::ustring>>;

struct Walked {
    Accelerators accelerators;
    std::set<std::string> boundCommands;
    // The first item's action for each action selector, by which commands without an item are reached.
    std::map<std::string, std::string> actionForSelector;
};

void walk(GMenu* menu, BrowserShortcuts& shortcuts, Walked& walked) {
    auto* model = G_MENU_MODEL(menu);
    const int count = g_menu_model_get_n_items(model);
    for (int index = 0; index < count; ++index) {
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            if (GMenuModel* child = g_menu_model_get_item_link(model, index, link)) {
                if (G_IS_MENU(child)) walk(G_MENU(child), shortcuts, walked);
                g_object_unref(child);
            }
        }
        const auto identifier = stringAttribute(model, index, kIdentifierAttribute);
        const auto action = stringAttribute(model, index, G_MENU_ATTRIBUTE_ACTION);
        const auto accel = stringAttribute(model, index, "accel");
        const auto current = accel ? shortcut_accelerators::shortcutFromAccelerator(*accel) : std::nullopt;
        const auto selector = action ? selectorForAction(*action) : std::nullopt;
        const auto commandID = BrowserShortcuts::commandForMenuItem(identifier, selector, current);
        const auto wanted = commandID ? effectiveAccelerator(*commandID, shortcuts) : std::nullopt;
        const bool upToDate = commandID && identifier == kShortcutMenuIdentifierPrefix + *commandID && accel == wanted;
        if (commandID && !upToDate) {
            // Menu items cannot change in place: the item is replaced by a copy with the new attributes.
            GMenuItem* item = g_menu_item_new_from_model(model, index);
            setBinding(item, *commandID, wanted);
            g_menu_remove(menu, index);
            g_menu_insert_item(menu, index, item);
            g_object_unref(item);
        }
        if (!action) continue;
        const auto detailed = detailedAction(model, index, *action);
        auto& list = walked.accelerators[detailed];
        if (commandID) {
            walked.boundCommands.insert(*commandID);
            for (const auto& accel : commandAccelerators(*commandID, shortcuts)) list.push_back(accel);
        } else if (const auto shown = stringAttribute(model, index, "accel")) {
            list.push_back(*shown);
        }
        if (selector) walked.actionForSelector.emplace(*selector, detailed);
    }
}

// Holds a GObject weakly; the observer of an installed menu must neither keep it alive nor outlive it.
class WeakObject {
public:
    explicit WeakObject(gpointer object) { g_weak_ref_init(&ref_, object); }
    ~WeakObject() { g_weak_ref_clear(&ref_); }
    WeakObject(const WeakObject&) = delete;
    WeakObject& operator=(const WeakObject&) = delete;
    // A strong reference or nullptr; the caller unrefs it.
    gpointer get() { return g_weak_ref_get(&ref_); }

private:
    GWeakRef ref_;
};
bool sameAccelerator(const Glib::ustring& a, const char* b) {
    guint keyA = 0, keyB = 0;
    GdkModifierType modsA{}, modsB{};
    return gtk_accelerator_parse(a.c_str(), &keyA, &modsA) && gtk_accelerator_parse(b, &keyB, &modsB) &&
           gdk_keyval_to_lower(keyA) == gdk_keyval_to_lower(keyB) && modsA == modsB;
}

// The navigation keys every browser on this desktop answers, beside the table's own: they are not
// the commands' bindings, so neither the menus nor the Settings page show them. A key that any action
// already has (a binding the user recorded) stays that action's.
void addDesktopAlternates(Walked& walked) {
    static const std::pair<const char*, const char*> alternates[] = {
        {"goBack:", "<Alt>Left"}, {"goForward:", "<Alt>Right"}, {"reloadURL:", "F5"}};
    for (const auto& [selector, accel] : alternates) {
        const auto action = walked.actionForSelector.find(selector);
        if (action == walked.actionForSelector.end()) continue;
        bool taken = false;
        for (const auto& [name, list] : walked.accelerators)
            for (const auto& other : list) taken = taken || sameAccelerator(other, accel);
        if (!taken) walked.accelerators[action->second].push_back(accel);
    }
}
}  // namespace

std::optional<std::string> selectorForAction(const std::string& actionName) {
    std::string name = actionName;
    if (const auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    if (name.empty()) return std::nullopt;
    for (const auto& command : BrowserShortcutCommand::all()) {
        if (command.action && actionNameForSelector(*command.action) == name) return command.action;
    }
    return name + ":";
}

void bind(const Glib::RefPtr<Gio::MenuItem>& item, const std::string& commandID, BrowserShortcuts& shortcuts) {
    if (!item || !BrowserShortcutCommand::find(commandID)) return;
    setBinding(item->gobj(), commandID, effectiveAccelerator(commandID, shortcuts));
}

void apply(const Glib::RefPtr<Gio::Menu>& menu, Gtk::Application& application, BrowserShortcuts& shortcuts) {
    if (!menu) return;
    Walked walked;
    walk(menu->gobj(), shortcuts, walked);
    // A command without an item of its own ("Open Tabs and History") works by its key through the action
    // of an item that shares its selector.
    for (const auto& command : BrowserShortcutCommand::all()) {
        if (!command.action || walked.boundCommands.count(command.id) || isMatchedByWindow(command.id)) continue;
        const auto action = walked.actionForSelector.find(*command.action);
        if (action == walked.actionForSelector.end()) continue;
        auto& list = walked.accelerators[action->second];
        for (const auto& accel : commandAccelerators(command.id, shortcuts)) list.push_back(accel);
    }
    addDesktopAlternates(walked);
    for (const auto& [action, list] : walked.accelerators) application.set_accels_for_action(action, list);
}

void install(const Glib::RefPtr<Gio::Menu>& menu, Gtk::Application& application, BrowserShortcuts& shortcuts) {
    if (!menu) return;
    apply(menu, application, shortcuts);
    auto weakMenu = std::make_shared<WeakObject>(menu->gobj());
    auto weakApplication = std::make_shared<WeakObject>(application.gobj());
    // The token lives in the store, so the store outlives the observer.
    auto* store = &shortcuts;
    shortcuts.addMenuObserver(NotificationCenter::defaultCenter().addObserver(
        kBrowserShortcutsDidChange,
        [store, weakMenu, weakApplication](const Notification&) {
            auto* menuObject = static_cast<GMenu*>(weakMenu->get());
            auto* applicationObject = static_cast<GtkApplication*>(weakApplication->get());
            if (menuObject && applicationObject) {
                auto menuRef = Glib::wrap(menuObject);                // takes the reference from get()
                auto applicationRef = Glib::wrap(applicationObject);  // likewise
                apply(menuRef, *applicationRef, *store);
                return;
            }
            if (menuObject) g_object_unref(menuObject);
            if (applicationObject) g_object_unref(applicationObject);
        },
        store));
}

}  // namespace quenmar::shortcut_menus
