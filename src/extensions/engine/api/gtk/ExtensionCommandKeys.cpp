/*
 * Keeps the application's accelerators in step with the extension command table. All commands
 * share one action whose string parameter carries the record id and command name; activating it
 * splits the two and calls run_. Table and browser shortcut changes lead to one idle apply(),
 * which rebinds everything, while changes of the active window switch the action on or off. The
 * table calls back into this object, so the destructor must detach from it, and the table has to
 * live at least that long.
 */
#include "extensions/engine/api/gtk/ExtensionCommandKeys.h"

#include "base/BrowserShortcuts.h"
#include "base/gtk/ShortcutAccelerators.h"
#include "extensions/engine/gtk/ExtensionWindowHost.h"

namespace quenmar {
namespace {

constexpr const char* kActionName = "extensionCommand";
// The same action as seen through the application, whose actions carry the "app." prefix; the two
// names must change together.
constexpr const char* kDetailedPrefix = "app.extensionCommand";
// Record ids are UUIDs, so the first tab ends the id.
constexpr char kSeparator = '\t';

// Builds the name GTK binds a key to. For id "r1" and command "toggle" the target is the two
// joined by a tab, printed in parentheses after the prefix, so each command gets a distinct name
// although the action is shared.
std::string detailedAction(const std::string& recordId, const std::string& name) {
    // A new variant is floating; sinking it gives this function a reference of its own to release
    // below.
    GVariant* target = g_variant_ref_sink(g_variant_new_string((recordId + kSeparator + name).c_str()));
    gchar* detailed = g_action_print_detailed_name(kDetailedPrefix, target);
    std::string text = detailed;
    g_free(detailed);
    g_variant_unref(target);
    return text;
}

}  // namespace

ExtensionCommandKeys::ExtensionCommandKeys(ExtensionCommandTable& table, std::function<void(const std::string&, const std::string&)> run)
    : table_(table), run_(std::move(run)) {
    table_.setBrowserKeys([this](const BrowserShortcut& shortcut) { return browserHasKey(shortcut); });
    table_.changed = [this] { scheduleApply(); };
    auto* application = g_application_get_default();
    // Without a GTK application nothing is bound: application_ stays null, scheduleApply() does
    // nothing, and browserHasKey() consults the shortcut table alone.
    if (!application || !GTK_IS_APPLICATION(application)) return;
    application_ = GTK_APPLICATION(application);
    g_weak_ref_set(&liveApplication_, application_);
    action_ = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kActionName, G_VARIANT_TYPE_STRING));
    g_signal_connect(action_.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
        const std::string value = g_variant_get_string(parameter, nullptr);
        // Splits at the first tab, so "r1\ttoggle" runs "toggle" of "r1", and a name containing
        // further tabs stays whole.
        const auto split = value.find(kSeparator);
        if (split == std::string::npos) return;
        static_cast<ExtensionCommandKeys*>(self)->run_(value.substr(0, split), value.substr(split + 1));
    }), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_.get()));
    activeWindow_ = SignalConnection(application_, g_signal_connect_swapped(application_, "notify::active-window", G_CALLBACK(+[](gpointer self) {
        auto* keys = static_cast<ExtensionCommandKeys*>(self);
        keys->followActiveWindow();
        // A new window becomes active before it is listed among the browser windows.
        if (!keys->pendingFollow_)
            keys->pendingFollow_ = g_idle_add(+[](gpointer self) -> gboolean {
                auto* keys = static_cast<ExtensionCommandKeys*>(self);
                keys->pendingFollow_ = 0;
                keys->followActiveWindow();
                return G_SOURCE_REMOVE;
            }, keys);
    }), this));
    followActiveWindow();
    // After the menus have taken the change in, so the browser's keys are current.
    shortcutsChanged_ = NotificationCenter::defaultCenter().addObserver(kBrowserShortcutsDidChange, [this](const Notification&) { scheduleApply(); });
    scheduleApply();
}

ExtensionCommandKeys::~ExtensionCommandKeys() {
    table_.changed = nullptr;
    table_.setBrowserKeys(nullptr);
    // A source left pending would run with a pointer to the destroyed object.
    if (pendingApply_) g_source_remove(pendingApply_);
    if (pendingFollow_) g_source_remove(pendingFollow_);
    activeWindow_.disconnect();
    // At quit the application may already be on its way out, taking its actions with it.
    auto* live = static_cast<GtkApplication*>(g_weak_ref_get(&liveApplication_));
    g_weak_ref_clear(&liveApplication_);
    if (!live) return;
    const char* none[] = {nullptr};
    for (const auto& action : boundActions_) gtk_application_set_accels_for_action(live, action.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(live), kActionName);
    g_object_unref(live);
}

// Tells the table whether a key is taken. Accelerators of the extension action don't count;
// otherwise a command already bound by apply() would make its own key look occupied.
bool ExtensionCommandKeys::browserHasKey(const BrowserShortcut& shortcut) const {
    if (!BrowserShortcuts::shared().checkConflict(shortcut, "")) return true;
    if (!application_) return false;
    const auto accel = shortcut_accelerators::accelerator(shortcut);
    if (!accel) return false;
    gchar** actions = gtk_application_get_actions_for_accel(application_, accel->c_str());
    bool taken = false;
    for (gchar** action = actions; action && *action; ++action)
        if (std::string(*action).rfind(kDetailedPrefix, 0) != 0) taken = true;
    g_strfreev(actions);
    return taken;
}

// Changes arriving before the idle callback runs share a single apply().
void ExtensionCommandKeys::scheduleApply() {
    if (!application_ || pendingApply_) return;
    pendingApply_ = g_idle_add(+[](gpointer self) -> gboolean {
        auto* keys = static_cast<ExtensionCommandKeys*>(self);
        // Cleared first, as the source ends with this callback: the destructor must not remove it
        // again, and a later change must be able to schedule a new one.
        keys->pendingApply_ = 0;
        keys->apply();
        return G_SOURCE_REMOVE;
    }, this);
}

void ExtensionCommandKeys::apply() {
    const char* none[] = {nullptr};
    // An empty list takes the keys away. All old bindings go first, so commands that have left the
    // table don't keep theirs.
    for (const auto& action : boundActions_) gtk_application_set_accels_for_action(application_, action.c_str(), none);
    boundActions_.clear();
    for (const auto& binding : table_.bindings()) {
        const auto accel = shortcut_accelerators::accelerator(binding.shortcut);
        // A shortcut GTK can't express is left unbound and so isn't recorded in boundActions_.
        if (!accel) continue;
        const auto action = detailedAction(binding.recordId, binding.name);
        const char* accels[] = {accel->c_str(), nullptr};
        gtk_application_set_accels_for_action(application_, action.c_str(), accels);
        boundActions_.insert(action);
    }
}

// With no active window, no installed host or a window that isn't a browser window, the action is
// disabled. Needs application_ and action_, so it is called only once the constructor has set
// both.
void ExtensionCommandKeys::followActiveWindow() {
    auto* active = gtk_application_get_active_window(application_);
    auto* host = ExtensionWindowHost::installed();
    g_simple_action_set_enabled(action_.get(), active && host && host->isBrowserWindow(active));
}

}  // namespace quenmar
