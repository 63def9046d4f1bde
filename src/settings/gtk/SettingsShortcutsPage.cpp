// The Shortcuts page: every rebindable command, grouped and filtered by the search field, with a recorder
// that takes the next key combination pressed in the settings window.
#include "base/gtk/ShortcutAccelerators.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/Localization.h"
#include "foundation/gtk/WidgetChildren.h"
#include "settings/gtk/SettingsShortcutRecorderButton.h"
#include "settings/gtk/SettingsWindowController.h"

namespace quenmar {
namespace {

// Lock and level-shift keys count as modifiers too, so pressing Caps Lock while recording is
// neither an attempt nor an error.
bool isModifierKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
        case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Hyper_L: case GDK_KEY_Hyper_R:
        case GDK_KEY_Caps_Lock: case GDK_KEY_Num_Lock: case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_ISO_Level5_Shift:
        case GDK_KEY_Mode_switch:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Places the long-lived search field in a fresh page, so showCurrentPage must already have
// detached it from the previous one. The groups box is stored before the final call because
// rebuildShortcutGroups does nothing without it.
void SettingsWindowController::buildShortcutsPage(Gtk::Box& stack) {
    stack.append(*settingsDetailLabel(QM_TR("Click a shortcut, then press a new key combination. Press Delete to clear or Escape to cancel.",
                                            "Shortcut recorder instructions")));
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    bar->append(shortcutSearch_);
    auto* restore = Gtk::make_managed<SettingsActionButton>(QM_TR("Restore Defaults", "Shortcut settings"),
                                                            anchor_.ref().bind([](SettingsWindowController& self) { self.restoreDefaultShortcuts(); }));
    restore->set_name("restore-shortcut-defaults");
    setAccessibleLabel(*restore, QM_TR("Restore all default shortcuts", "Shortcut accessibility"));
    bar->append(*restore);
    // Not owned: the button goes away with the page, and showCurrentPage nulls this pointer and
    // shortcutGroups_ before it replaces the page.
    restoreShortcutsButton_ = restore;
    stack.append(*bar);
    auto* groups = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    groups->set_name("shortcut-groups");
    stack.append(*groups);
    shortcutGroups_ = groups;
    rebuildShortcutGroups();
}

// Replaces all rows, on each page build and on each change of the search text. The maps from
// command ID to widget therefore hold just the rows that pass the filter.
void SettingsWindowController::rebuildShortcutGroups() {
    // The search field outlives the page, so its signal can arrive while there is no box to fill.
    if (!shortcutGroups_) return;
    // Has to come before the removal: stopping looks up the row's error label and refreshes every
    // recorder through the maps, so those widgets must still exist. It also resets the recording
    // ID, so a focus loss caused by removing the row finds nothing to stop.
    stopShortcutRecording();
    removeEachChild(*shortcutGroups_, [this](Gtk::Widget& child) { shortcutGroups_->remove(child); });
    shortcutRecorders_.clear();
    shortcutResets_.clear();
    shortcutErrors_.clear();
    const auto matches = matchingShortcutCommands(BrowserShortcutCommand::all(), shortcutSearch_.get_text());
    // Sections follow the first appearance of each group among the matches. Commands with groups
    // A, B, A give the sections A and B, and the third command joins the first section.
    std::vector<std::string> groupOrder;
    for (const auto* command : matches) {
        if (std::find(groupOrder.begin(), groupOrder.end(), command->group) == groupOrder.end()) groupOrder.push_back(command->group);
    }
    for (const auto& group : groupOrder) {
        std::vector<Gtk::Widget*> rows;
        for (const auto* command : matches) {
            if (command->group == group) rows.push_back(makeShortcutRow(*command));
        }
        shortcutGroups_->append(*settingsSection(group, rows));
    }
    if (matches.empty()) {
        auto* none = settingsDetailLabel(QM_TR("No matching shortcuts.", "Shortcut settings"));
        none->set_name("shortcut-no-results");
        shortcutGroups_->append(*none);
    }
    // The rows are made without binding text or button states; this fills both in.
    refreshShortcutRecorders();
}

// Builds one row and registers its recorder, reset button and error label under the command's ID.
// The callbacks hold a copy of the ID and look the widgets up again when they run, so they keep no
// pointers to a row that a later search may have removed.
Gtk::Widget* SettingsWindowController::makeShortcutRow(const BrowserShortcutCommand& command) {
    const std::string id = command.id;
    auto weak = anchor_.ref();
    auto* recorder = Gtk::make_managed<SettingsShortcutRecorderButton>(
        weak.bind([id](SettingsWindowController& self) { self.startShortcutRecording(id); }),
        weak.bind([id](SettingsWindowController& self) {
            // Only the row being recorded may end the recording. When it moves from row A to row
            // B, the ID is already B by the time grab_focus takes the focus from A, so A's late
            // focus loss leaves B's recording alone.
            if (self.recordingShortcutID_ == id) self.stopShortcutRecording();
        }));
    recorder->set_name("shortcut-record-" + id);
    setAccessibleLabel(*recorder, fillObjectPlaceholders(QM_TR("Shortcut for %@", "Shortcut accessibility"), {command.title}));
    const auto help = QM_TR("Press to record a shortcut. Delete clears it and Escape cancels.", "Shortcut accessibility");
    gtk_accessible_update_property(GTK_ACCESSIBLE(recorder->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, help.c_str(), -1);
    recorder->set_size_request(132, -1);
    shortcutRecorders_[id] = recorder;

    auto* reset = Gtk::make_managed<SettingsActionButton>(QM_TR("Reset", "Shortcut settings"),
                                                          weak.bind([id](SettingsWindowController& self) { self.resetShortcut(id); }));
    reset->set_name("shortcut-reset-" + id);
    setAccessibleLabel(*reset, fillObjectPlaceholders(QM_TR("Reset shortcut for %@", "Shortcut accessibility"), {command.title}));
    shortcutResets_[id] = reset;

    auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    controls->append(*reset);
    controls->append(*recorder);

    auto* error = settingsDetailLabel("");
    error->add_css_class("settings-error-text");
    error->set_name("shortcut-error-" + id);
    error->set_visible(false);
    shortcutErrors_[id] = error;

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    row->append(*settingsRow(command.title, std::nullopt, nullptr, *controls));
    row->append(*error);
    return row;
}

// Makes every visible row agree with the store and with recordingShortcutID_. It goes through
// show(), so changing a button's pressed state here doesn't start or cancel a recording.
void SettingsWindowController::refreshShortcutRecorders() {
    auto& store = shortcuts();
    const auto& overrides = store.overrides();
    for (auto& [id, recorder] : shortcutRecorders_) {
        if (recordingShortcutID_ == id) {
            recorder->show(QM_TR("Type shortcut…", "Shortcut recorder"), true);
            continue;
        }
        const auto binding = store.binding(id);
        recorder->show(binding ? binding->displayString() : QM_TR("Not Set", "Shortcut recorder"), false);
    }
    // Reset depends on whether an override entry exists, not on whether its binding differs from
    // the default.
    for (auto& [id, reset] : shortcutResets_) reset->set_sensitive(overrides.count(id) > 0);
    if (restoreShortcutsButton_) {
        bool any = false;
        // Checks all commands rather than the visible rows, so the button stays enabled when the
        // search hides the only changed one.
        for (const auto& command : BrowserShortcutCommand::all()) any = any || overrides.count(command.id) > 0;
        restoreShortcutsButton_->set_sensitive(any);
    }
}

void SettingsWindowController::clearShortcutErrors() {
    for (auto& [id, label] : shortcutErrors_) {
        label->set_text("");
        label->set_visible(false);
    }
}

// A command whose row is filtered out, or whose page isn't shown, has no label, and the message is
// dropped.
void SettingsWindowController::showShortcutError(const std::string& message, const std::string& commandID) {
    const auto found = shortcutErrors_.find(commandID);
    if (found == shortcutErrors_.end()) return;
    found->second->set_text(message);
    setAccessibleLabel(*found->second, message);
    found->second->set_visible(true);
}

// Null when the command has no row at the moment, because another page is shown or the search
// hides it. The two lookups below follow the same rule.
SettingsShortcutRecorderButton* SettingsWindowController::shortcutRecorder(const std::string& commandID) const {
    const auto found = shortcutRecorders_.find(commandID);
    return found == shortcutRecorders_.end() ? nullptr : found->second;
}

Gtk::Button* SettingsWindowController::shortcutReset(const std::string& commandID) const {
    const auto found = shortcutResets_.find(commandID);
    return found == shortcutResets_.end() ? nullptr : found->second;
}

Gtk::Label* SettingsWindowController::shortcutError(const std::string& commandID) const {
    const auto found = shortcutErrors_.find(commandID);
    return found == shortcutErrors_.end() ? nullptr : found->second;
}

// Moves the recording to this command: any earlier one is stopped first, then the ID, the store's
// flag, the focus and the key controller are set up. Only one command can be recording at a time.
void SettingsWindowController::startShortcutRecording(const std::string& commandID) {
    auto* recorder = shortcutRecorder(commandID);
    if (currentPage_ != SettingsPage::shortcuts || !recorder) return;
    if (recordingShortcutID_ == commandID) {
        // A second click cancels.
        stopShortcutRecording();
        clearShortcutErrors();
        return;
    }
    stopShortcutRecording();
    clearShortcutErrors();
    recordingShortcutID_ = commandID;
    // Stays true for as long as an ID is set; stopShortcutRecording and the destructor both lower
    // it.
    shortcuts().isRecording = true;
    // The recorder needs the focus because losing it is what ends the recording. The ID must be
    // set before this line, so that the previous recorder's focus loss is not taken for the end of
    // the new recording.
    recorder->grab_focus();
    refreshShortcutRecorders();
    // Ahead of every other key handling of the window, the application's shortcuts included.
    shortcutKeyMonitor_ = Gtk::EventControllerKey::create();
    shortcutKeyMonitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Keycode of the non-modifier key that is down, or 0 for none, shared by both handlers and
    // kept alive by them. If a key with keycode 45 is held, the first press stores 45 and is
    // handled, and each repeat matches 45 and is swallowed until the release puts back 0.
    auto held = std::make_shared<guint>(0);
    shortcutKeyMonitor_->signal_key_pressed().connect(
        [this, held](guint keyval, guint keycode, Gdk::ModifierType state) {
            // Holding a key down gives one attempt; the repeats are swallowed.
            if (*held == keycode && !isModifierKey(keyval)) return true;
            if (!isModifierKey(keyval)) *held = keycode;
            return handleRecordingKeyDown(keyval, keycode, state);
        },
        false);
    shortcutKeyMonitor_->signal_key_released().connect([held](guint, guint keycode, Gdk::ModifierType) {
        // Releasing Ctrl while the letter is still down doesn't match, so the letter's repeats
        // stay swallowed.
        if (*held == keycode) *held = 0;
    });
    window_.add_controller(shortcutKeyMonitor_);
}

// Ends the recording without touching the binding. It may be called when nothing is being
// recorded, and then merely refreshes the rows. Since it wipes the recorded row's error text, a
// caller that wants to show an error must do so afterwards or leave the recording running.
void SettingsWindowController::stopShortcutRecording() {
    if (shortcutKeyMonitor_) {
        window_.remove_controller(shortcutKeyMonitor_);
        shortcutKeyMonitor_.reset();
    }
    if (recordingShortcutID_) {
        shortcuts().isRecording = false;
        if (auto* error = shortcutError(*recordingShortcutID_)) {
            error->set_text("");
            error->set_visible(false);
        }
    }
    // Reset before the refresh, which would otherwise show the row as still recording.
    recordingShortcutID_.reset();
    refreshShortcutRecorders();
}

// Returns true to consume the key and false to let it travel on to the rest of the window. A
// refused combination shows its reason and keeps the recording going, so the next key press is a
// new try; an accepted one, or Escape, ends it.
bool SettingsWindowController::handleRecordingKeyDown(guint keyval, guint, Gdk::ModifierType state) {
    if (!recordingShortcutID_) return false;
    if (!window_.is_active()) {
        stopShortcutRecording();
        return false;
    }
    // A modifier on its own is part of the combination still being pressed.
    if (isModifierKey(keyval)) return true;
    // Drops lock and pointer button bits from the state. With Caps Lock on, Escape still has no
    // modifiers left and cancels as usual.
    const auto modifiers = state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                    Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK);
    const bool plain = modifiers == Gdk::ModifierType(0);
    const std::string id = *recordingShortcutID_;
    if (plain && keyval == GDK_KEY_Escape) {
        stopShortcutRecording();
        return true;
    }
    std::optional<BrowserShortcut> binding;
    // Delete or Backspace alone leaves the binding empty, and that empty value is what reaches
    // setBinding to clear the shortcut. Ctrl+Delete is not plain, so it is converted and validated
    // like other combinations.
    if (!(plain && (keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete))) {
        binding = shortcut_accelerators::shortcutFromKeyPress(keyval, static_cast<GdkModifierType>(modifiers));
        if (!binding) {
            showShortcutError(QM_TR("Choose a key with Ctrl or Super, or a function key.", "Invalid shortcut"), id);
            return true;
        }
        if (auto message = binding->validationMessage()) {
            showShortcutError(*message, id);
            return true;
        }
    }
    if (auto status = shortcuts().setBinding(binding, id); !status) {
        showShortcutError(status.error().message, id);
        return true;
    }
    stopShortcutRecording();
    return true;
}

// Stopping comes first because it would erase an error shown here. Its refresh runs before the
// store changes, hence the second one at the end.
void SettingsWindowController::resetShortcut(const std::string& commandID) {
    stopShortcutRecording();
    clearShortcutErrors();
    if (auto status = shortcuts().resetBinding(commandID); !status) {
        showShortcutError(status.error().message, commandID);
        return;
    }
    refreshShortcutRecorders();
}

void SettingsWindowController::restoreDefaultShortcuts() {
    stopShortcutRecording();
    clearShortcutErrors();
    // The empty set isn't limited by the search, so overrides of hidden commands are dropped from
    // it as well.
    shortcuts().saveOverrides({});
    refreshShortcutRecorders();
}

}  // namespace quenmar
