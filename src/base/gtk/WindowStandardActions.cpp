/*
 * Adds the edit, minimize and full-screen actions to a window and directs edit commands to the
 * text widget or web view that has the focus, or had it before a menu took it. A focus change
 * reaches setTarget(), which watches the new target's signals; those lead to validate(), which
 * switches the actions on or off, and run() carries out an activated one. Text widgets are asked
 * directly, while a page answers later, so its answer counts only if no newer validate() has
 * begun.
 */
#include "base/gtk/WindowStandardActions.h"

#include "base/gtk/PageKeyFence.h"

#include <webkit/webkit.h>

#include <cstring>

namespace quenmar {
namespace {

// GtkText is the inner widget of an entry and the one that takes the focus, so it is tested for
// here, not the entry.
bool isTextWidget(GtkWidget* widget) { return GTK_IS_TEXT(widget) || GTK_IS_TEXT_VIEW(widget); }

// A text view's buffer reports its own undo state. GtkEditable has no such query, so the caller's
// counts are used: 2 edits and 0 undos allow undo but not redo, if undo is enabled on the field.
TextFieldState textFieldState(GtkWidget* widget, int edits, int undos) {
    TextFieldState state;
    if (GTK_IS_TEXT_VIEW(widget)) {
        auto* view = GTK_TEXT_VIEW(widget);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
        state.isEditable = gtk_text_view_get_editable(view);
        state.hasSelection = gtk_text_buffer_get_has_selection(buffer);
        state.hasText = gtk_text_buffer_get_char_count(buffer) > 0;
        state.canUndo = gtk_text_buffer_get_can_undo(buffer);
        state.canRedo = gtk_text_buffer_get_can_redo(buffer);
    } else if (GTK_IS_EDITABLE(widget)) {
        auto* editable = GTK_EDITABLE(widget);
        const bool undoable = gtk_editable_get_enable_undo(editable);
        state.isEditable = gtk_editable_get_editable(editable);
        state.hasSelection = gtk_editable_get_selection_bounds(editable, nullptr, nullptr);
        const char* text = gtk_editable_get_text(editable);
        state.hasText = text && *text;
        state.canUndo = undoable && edits > 0;
        state.canRedo = undoable && undos > 0;
    }
    return state;
}

// What the page's editor state allows now; the page's own answer for a command must agree with it.
bool editorStateAllows(WebKitWebView* view, EditCommand command) {
    WebKitEditorState* state = webkit_web_view_get_editor_state(view);
    if (!state) return false;
    switch (command) {
        case EditCommand::undo: return webkit_editor_state_is_undo_available(state);
        case EditCommand::redo: return webkit_editor_state_is_redo_available(state);
        case EditCommand::cut: return webkit_editor_state_is_cut_available(state);
        case EditCommand::copy: return webkit_editor_state_is_copy_available(state);
        case EditCommand::paste:
        case EditCommand::pasteAsPlainText: return webkit_editor_state_is_paste_available(state);
        // The editor state has no flag for this, so the page's own answer decides.
        case EditCommand::selectAll: return true;
    }
    return false;
}

// Travels with one asynchronous question. The owner may be gone when the answer comes, so alive
// must be checked before owner is used.
struct EditQuestion {
    std::weak_ptr<bool> alive;
    WindowStandardActions* owner;
    unsigned generation;
    EditCommand command;
};

}  // namespace

WindowStandardActions::WindowStandardActions(Gtk::ApplicationWindow& window) : window_(window) {
    g_weak_ref_init(&target_, nullptr);
    // A destroyed window takes no more answers: its actions would report to an action group that is gone.
    window_.signal_destroy().connect([alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock()) *flag = false;
    });
    for (const auto& route : kEditCommandRoutes) {
        auto action = Gio::SimpleAction::create(std::string(route.action));
        action->set_enabled(false);
        // The handler keeps this address, so the route table must outlive the action.
        const EditCommandRoute* chosen = &route;
        action->signal_activate().connect([this, chosen](const Glib::VariantBase&) { run(*chosen); });
        window_.add_action(action);
        actions_[route.command] = action;
    }
    window_.add_action("performMiniaturize", [this] { window_.minimize(); });
    window_.add_action("toggleFullScreen", [this] {
        if (window_.is_fullscreen()) window_.unfullscreen();
        else window_.fullscreen();
    });
    // Only changes are followed; the target stays null until the first one.
    focusConnection_ = window_.property_focus_widget().signal_changed().connect([this] { focusChanged(); });
}

// Page answers still on their way find alive_ false or gone and return without touching this
// object. The signal handlers carry a bare this, so they are cut as well.
WindowStandardActions::~WindowStandardActions() {
    *alive_ = false;
    focusConnection_.disconnect();
    dropConnections();
    g_weak_ref_clear(&target_);
}

// Null when no target is set or the widget is gone. The pointer is borrowed, so fetch it anew for
// each use rather than storing it.
GtkWidget* WindowStandardActions::editTarget() const {
    auto* target = static_cast<GtkWidget*>(g_weak_ref_get(const_cast<GWeakRef*>(&target_)));
    if (target) g_object_unref(target);  // the widget tree holds it; only its address is wanted
    return target;
}

void WindowStandardActions::focusChanged() {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_.gobj()));
    // A menu, or a menu bar title, taking the focus keeps the target its commands are for.
    if (!focus || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR)) return;
    // Focus on another kind of widget, such as a button, clears the target, and run() then does
    // nothing.
    setTarget(WEBKIT_IS_WEB_VIEW(focus) || isTextWidget(focus) ? focus : nullptr);
}

void WindowStandardActions::setTarget(GtkWidget* widget) {
    // The same widget coming back, say after a menu closes, keeps its edit counts. A null target
    // goes on, so that old connections are dropped and the actions validated.
    if (widget == editTarget() && widget) return;
    dropConnections();
    g_weak_ref_set(&target_, widget);
    // The counts belong to one field, so a new target starts from zero.
    fieldEdits_ = 0;
    fieldUndos_ = 0;
    if (widget && WEBKIT_IS_WEB_VIEW(widget)) {
        auto* view = WEBKIT_WEB_VIEW(widget);
        watch(webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(targetChanged));
        watch(view, "load-changed", G_CALLBACK(targetChanged));
    } else if (widget && GTK_IS_TEXT_VIEW(widget)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
        for (const char* signal : {"changed", "notify::has-selection", "notify::can-undo", "notify::can-redo"})
            watch(buffer, signal, G_CALLBACK(targetChanged));
        watch(widget, "notify::editable", G_CALLBACK(targetChanged));
    } else if (widget && GTK_IS_EDITABLE(widget)) {
        // Text changes have their own handler because they also move the counts; the other signals
        // only validate.
        watch(widget, "changed", G_CALLBACK(fieldTextChanged));
        for (const char* signal : {"notify::selection-bound", "notify::cursor-position", "notify::editable"})
            watch(widget, signal, G_CALLBACK(targetChanged));
    }
    validate();
}

void WindowStandardActions::watch(gpointer object, const char* signal, GCallback callback) {
    // The object registers the address of its GWeakRef, so each record lives on the heap and stays
    // put while the vector grows.
    auto connection = std::make_unique<Connection>();
    g_weak_ref_init(&connection->object, object);
    // Swapped: the handler gets this first, whatever the signal passes besides.
    connection->id = g_signal_connect_swapped(object, signal, callback, this);
    connections_.push_back(std::move(connection));
}

void WindowStandardActions::dropConnections() {
    for (auto& connection : connections_) {
        // An object already gone took its handlers with it. For a living one this gives a strong
        // reference, released after the disconnect.
        if (gpointer object = g_weak_ref_get(&connection->object)) {
            g_signal_handler_disconnect(object, connection->id);
            g_object_unref(object);
        }
        g_weak_ref_clear(&connection->object);
    }
    connections_.clear();
}

void WindowStandardActions::targetChanged(gpointer self) { static_cast<WindowStandardActions*>(self)->validate(); }

void WindowStandardActions::fieldTextChanged(gpointer data) {
    auto* self = static_cast<WindowStandardActions*>(data);
    // Changes made by undo or redo are left out, because run() moves the counts for them. A fresh
    // edit clears the undo count, since there is then nothing to redo.
    if (!self->runningHistory_) {
        ++self->fieldEdits_;
        self->fieldUndos_ = 0;
    }
    self->validate();
}

void WindowStandardActions::setEnabled(EditCommand command, bool enabled) {
    auto& action = actions_[command];
    if (action->get_enabled() != enabled) action->set_enabled(enabled);
}

void WindowStandardActions::validate() {
    // Outdates questions still open: if those of generation 5 are waiting when a signal arrives,
    // the number becomes 6 and their answers are dropped. This also holds when the target has
    // changed from a page to a field.
    const unsigned generation = ++generation_;
    GtkWidget* target = editTarget();
    if (target && WEBKIT_IS_WEB_VIEW(target)) {
        // The page answers asynchronously; until it does, the commands keep their last state.
        for (const auto& route : kEditCommandRoutes) {
            // The callback takes ownership and frees it on either way out.
            auto* question = new EditQuestion{alive_, this, generation, route.command};
            webkit_web_view_can_execute_editing_command(
                WEBKIT_WEB_VIEW(target), route.webCommand.data(), nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<EditQuestion> asked(static_cast<EditQuestion*>(data));
                    const bool can = webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    auto alive = asked->alive.lock();
                    // The order matters: the owner's generation may be read only once alive shows
                    // that the owner still exists.
                    if (!alive || !*alive || asked->generation != asked->owner->generation_) return;
                    asked->owner->setEnabled(asked->command, can && editorStateAllows(WEBKIT_WEB_VIEW(source), asked->command));
                },
                question);
        }
        return;
    }
    const auto field = target ? textFieldState(target, fieldEdits_, fieldUndos_) : TextFieldState{};
    for (const auto& route : kEditCommandRoutes) setEnabled(route.command, isEditCommandEnabled(route.command, field));
}

void WindowStandardActions::run(const EditCommandRoute& route) {
    GtkWidget* target = editTarget();
    if (!target) return;
    if (WEBKIT_IS_WEB_VIEW(target)) {
        // After the keys typed before it, which the page may not have taken yet. The wait ends with the view.
        auto* view = WEBKIT_WEB_VIEW(target);
        // The command goes to WebKit as a C string, so the route's text must end in a null
        // character.
        afterPageKeys(view, [view, command = route.webCommand.data()] { webkit_web_view_execute_editing_command(view, command); });
        return;
    }
    const bool history = route.command == EditCommand::undo || route.command == EditCommand::redo;
    // Raised before the action because the field emits "changed" while it runs; fieldTextChanged()
    // would otherwise take an undo for new typing and clear the undo count.
    runningHistory_ = history;
    gtk_widget_activate_action(target, route.fieldAction.data(), nullptr);
    runningHistory_ = false;
    // Moves one step between the counts without going below zero: from 3 edits and 0 undos, undo
    // gives 2 and 1, and redo then gives 3 and 0.
    if (route.command == EditCommand::undo) {
        if (fieldEdits_ > 0) --fieldEdits_;
        ++fieldUndos_;
    } else if (route.command == EditCommand::redo) {
        if (fieldUndos_ > 0) --fieldUndos_;
        ++fieldEdits_;
    }
    // Needed again here, since a validation set off during the action still saw the old counts.
    validate();
}

}  // namespace quenmar
