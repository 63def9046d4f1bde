/*
 * Adds extension items to the context menus of web views and reports the chosen one. For each
 * attached view a script reports the selection and frame address on a right-click; reported()
 * stores them, and opening() joins them with WebKit's hit test into a target, collects the
 * matching items and appends them. Picking an item leads to choose(), which updates the item
 * through the environment's items and passes the click on. attach() and forget() pair up: the
 * signals carry a pointer to the Tab, so they must be disconnected before it is freed.
 */
#include "extensions/engine/api/gtk/ExtensionContextMenus.h"

#include <jsc/jsc.h>

namespace quenmar {
namespace {

// A script world of its own keeps the handler out of reach of the page's scripts. Registration,
// script and removal must all name the same world.
constexpr const char* kWorld = "quenmar-context-menus";
// The script below spells this name out in its postMessage call, so the two have to change
// together.
constexpr const char* kHandler = "quenmarContextMenu";

// Runs in every frame before the menu is asked for; the report reaches the browser ahead of the menu.
constexpr const char* kReportScript = R"JS(
addEventListener("contextmenu", () => {
  let selection = String(getSelection() || "");
  const field = document.activeElement;
  if (!selection && field && typeof field.value === "string" && typeof field.selectionStart === "number")
    selection = field.value.substring(field.selectionStart, field.selectionEnd);
  webkit.messageHandlers.quenmarContextMenu.postMessage(JSON.stringify({
    selection, frameUrl: window === window.top ? "" : location.href }));
}, true);
)JS";

// Menu labels take "_" as a mnemonic mark.
std::string label(const std::string& title) {
    // Doubling keeps the mark visible: "a_b" becomes "a__b", which the menu shows as "a_b".
    std::string out;
    for (char c : title) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Puts the callback on the heap so that a plain signal data pointer can carry it.
struct Choice {
    std::function<void()> run;
};

// An item whose action runs `run`; checkbox and radio items show whether they are checked.
WebKitContextMenuItem* actionItem(const ContextMenuEntry& entry, std::function<void()> run) {
    // The menu keeps its actions by name: each item needs one of its own.
    static unsigned serial = 0;
    const auto name = "quenmar-extension-item-" + std::to_string(++serial);
    // The page menu takes only actions with a boolean state: a radio item shows as checked or not.
    GSimpleAction* action = entry.type == "checkbox" || entry.type == "radio"
                                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(entry.checked))
                                : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, entry.enabled);
    // The closure owns the Choice: the notify function deletes it when the handler is dropped,
    // whether or not the item was ever picked.
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { static_cast<Choice*>(data)->run(); }),
        new Choice{std::move(run)}, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
    auto* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label(entry.title).c_str(), nullptr);
    // The item holds its own reference to the action, so the one from creation is given up.
    g_object_unref(action);
    return item;
}

}  // namespace

// Lives in a unique_ptr, so its address, which the signal handlers hold, stays the same when the
// map changes.
struct ExtensionContextMenus::Tab {
    ExtensionContextMenus* owner = nullptr;
    WebKitWebView* view = nullptr;
    bool isPrivate = false;
    // Retained because forget() still needs the manager to take the script and handler back out.
    GObjectPtr<WebKitUserContentManager> manager;
    // Stays null when the message handler could not be registered, which tells forget() there is
    // nothing to remove.
    WebKitUserScript* script = nullptr;
    SignalConnection menu;
    SignalConnection report;
    // What the page said about the last right-click; used once.
    std::string selection;
    // Empty for the top frame; otherwise the address of the frame that was clicked.
    std::string frameUrl;
    // Set by reported() and cleared by opening(), so one right-click's report can't be applied to
    // a later menu.
    bool reportedOnce = false;
};

ExtensionContextMenus::ExtensionContextMenus(Environment environment) : environment_(std::move(environment)) {}

// Each forget() erases one entry, which is what ends the loop.
ExtensionContextMenus::~ExtensionContextMenus() {
    while (!tabs_.empty()) forget(tabs_.begin()->first);
}

void ExtensionContextMenus::attach(WebKitWebView* view, bool isPrivate) {
    // A second attach would connect the signals twice and add every item twice.
    if (tabs_.count(view)) return;
    auto tab = std::make_unique<Tab>();
    tab->owner = this;
    tab->view = view;
    tab->isPrivate = isPrivate;
    auto* manager = webkit_web_view_get_user_content_manager(view);
    tab->manager = GObjectPtr<WebKitUserContentManager>::retain(manager);
    // If this fails the menu signal is still connected, so items appear, only without selection
    // text or a frame address.
    if (webkit_user_content_manager_register_script_message_handler(manager, kHandler, kWorld)) {
        // Injected at document start with a capturing listener on the window, the script reports
        // even when a handler further down the page stops the event.
        tab->script = webkit_user_script_new_for_world(kReportScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, tab->script);
        tab->report = SignalConnection(manager, g_signal_connect(manager, (std::string("script-message-received::") + kHandler).c_str(),
                                                                 G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                                                                     auto* tab = static_cast<Tab*>(data);
                                                                     tab->owner->reported(*tab, value);
                                                                 }),
                                                                 tab.get()));
    }
    tab->menu = SignalConnection(view, g_signal_connect(view, "context-menu",
                                                        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) -> gboolean {
                                                            auto* tab = static_cast<Tab*>(data);
                                                            tab->owner->opening(*tab, menu, hit);
                                                            // FALSE lets WebKit go on to show the menu with the
                                                            // added items; TRUE would suppress it.
                                                            return FALSE;
                                                        }),
                                                        tab.get()));
    tabs_[view] = std::move(tab);
}

// Undoes attach() and does nothing for an unknown view. Signals go first, since their handlers use
// the Tab that the final erase frees.
void ExtensionContextMenus::forget(WebKitWebView* view) {
    auto found = tabs_.find(view);
    if (found == tabs_.end()) return;
    auto& tab = *found->second;
    tab.menu.disconnect();
    tab.report.disconnect();
    if (tab.script) {
        webkit_user_content_manager_remove_script(tab.manager.get(), tab.script);
        webkit_user_script_unref(tab.script);
        webkit_user_content_manager_unregister_script_message_handler(tab.manager.get(), kHandler, kWorld);
    }
    tabs_.erase(found);
}

void ExtensionContextMenus::reported(Tab& tab, JSCValue* value) {
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // Parsing without exceptions: malformed text gives a discarded value, which the object check
    // below turns away, leaving the previous state untouched.
    const auto report = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!report.is_object()) return;
    tab.selection = report.value("selection", std::string());
    tab.frameUrl = report.value("frameUrl", std::string());
    tab.reportedOnce = true;
}

// Runs while WebKit is building the menu, so whatever is to appear must be appended before it
// returns.
void ExtensionContextMenus::opening(Tab& tab, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    ContextMenuTarget target;
    const char* page = webkit_web_view_get_uri(tab.view);
    target.pageUrl = page ? page : "";
    if (webkit_hit_test_result_context_is_link(hit)) target.linkUrl = webkit_hit_test_result_get_link_uri(hit);
    if (webkit_hit_test_result_context_is_image(hit)) {
        target.mediaType = "image";
        if (const char* source = webkit_hit_test_result_get_image_uri(hit)) target.srcUrl = source;
    }
    target.editable = webkit_hit_test_result_context_is_editable(hit);
    // Reads and clears the flag in one step. Without a fresh report the selection and frame
    // address stay empty, whatever the Tab still holds.
    if (std::exchange(tab.reportedOnce, false)) {
        // The page's word on the selection counts only where the engine also sees one.
        if (webkit_hit_test_result_context_is_selection(hit) || target.editable) target.selectionText = tab.selection;
        target.frameUrl = tab.frameUrl;
    }
    auto* items = environment_.items ? environment_.items() : nullptr;
    if (!items) return;
    std::vector<ExtensionMenuEntries> extensions;
    for (const auto& recordId : items->recordIds()) {
        // In a private tab only extensions allowed there contribute items, so the others never
        // learn of the click.
        if (tab.isPrivate && !environment_.allowedInPrivate(recordId)) continue;
        extensions.push_back({recordId, environment_.name(recordId), contextMenuEntries(items->items(recordId), target)});
    }
    const auto sections = arrangeContextMenu(std::move(extensions));
    // Leaves before the separator is added, so a menu without extension items looks untouched.
    if (sections.empty()) return;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    auto* view = tab.view;
    // A std::function because it calls itself for nested entries. Capturing by reference is fine
    // here, as it is used only within this call.
    std::function<void(WebKitContextMenu*, const std::string&, const std::vector<ContextMenuEntry>&)> add =
        [&](WebKitContextMenu* into, const std::string& recordId, const std::vector<ContextMenuEntry>& entries) {
            for (const auto& entry : entries) {
                if (entry.type == "separator") {
                    webkit_context_menu_append(into, webkit_context_menu_item_new_separator());
                } else if (!entry.children.empty()) {
                    auto* submenu = webkit_context_menu_new();
                    add(submenu, recordId, entry.children);
                    webkit_context_menu_append(into, webkit_context_menu_item_new_with_submenu(label(entry.title).c_str(), submenu));
                } else {
                    // The choice comes after opening() has returned, so it holds copies of the ids
                    // and the target. The weak pointer turns it into nothing once this object is
                    // gone, and the view is only a raw pointer that choose() looks up before use.
                    webkit_context_menu_append(into, actionItem(entry, [alive = std::weak_ptr<int>(alive_), this, recordId, id = entry.id, target, view] {
                                                   if (alive.lock()) choose(recordId, id, target, view);
                                               }));
                }
            }
        };
    for (const auto& section : sections) {
        // A section without a title puts its entries straight into the page menu; a titled one
        // gets a submenu of that name.
        if (section.submenuTitle.empty()) {
            add(menu, section.recordId, section.entries);
            continue;
        }
        auto* submenu = webkit_context_menu_new();
        add(submenu, section.recordId, section.entries);
        webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu(label(section.submenuTitle).c_str(), submenu));
    }
}

// Asks for the items afresh, since the pointer seen while the menu was built may no longer hold.
// The click is reported only if the items accept the id and return its details.
void ExtensionContextMenus::choose(const std::string& recordId, const nlohmann::json& id, const ContextMenuTarget& target, WebKitWebView* view) {
    auto* items = environment_.items ? environment_.items() : nullptr;
    // The tab may have closed while its menu was open.
    if (!items || !tabs_.count(view)) return;
    auto info = items->choose(recordId, id, target);
    if (info && environment_.clicked) environment_.clicked(recordId, view, *info);
}

}  // namespace quenmar
