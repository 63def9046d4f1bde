// A browser window's tab context menu (a menu model whose items send window actions with the tab's id),
// the select-tab shortcuts, and the tab switcher shown while the primary modifier alone is held and the
// window shows no tab list.
#include <gtkmm.h>

#include "app/BrowserSettings.h"
#include "app/BrowserShortcuts.h"
#include "app/gtk/QMWindow.h"
#include "app/gtk/ShortcutAccelerators.h"
#include "app/gtk/SymbolImages.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/Localization.h"
#include "workspace/PageActionRules.h"
#include "workspace/TabMenuItems.h"
#include "workspace/TabSwitcherRules.h"
#include "workspace/chrome/gtk/WorkspaceTabContextMenu.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {
// Used both for each row's requested height and for the switcher's computed frame, so the two stay
// in step.
constexpr int kSwitcherRowHeight = 40;

// Translates the engine's state into the menu's own type. A state other than active or muted,
// including no capture, becomes none.
CaptureState captureState(WebKitMediaCaptureState state) {
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE) return CaptureState::active;
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_MUTED) return CaptureState::muted;
    return CaptureState::none;
}

}  // namespace

// Runs as part of installPageActions, on the same window and with the same weak reference pattern.
// The context menu's items send these actions with the id of the tab that was clicked, which need
// not be the selected one.
void WorkspaceController::installTabMenuActions() {
    auto& w = window();
    auto weak = anchor_.ref();
    auto addForTab = [&](const char* name, std::function<void(WorkspaceController&, const std::string&)> body) {
        w.add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [weak, body](const Glib::VariantBase& value) {
            auto* self = weak.get();
            if (!self) return;
            body(*self, Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
        });
    };
    addForTab("duplicateTab", [](WorkspaceController& c, const std::string& id) { c.duplicateTab(id); });
    addForTab("moveTabToNewWindow", [](WorkspaceController& c, const std::string& id) { c.moveTabToNewWindow(id); });
    // The pins' own close (deleting a pin) takes precedence when it is installed.
    if (!w.lookup_action("closeTabOrDeletePin"))
        addForTab("closeTabOrDeletePin", [](WorkspaceController& c, const std::string& id) { c.closeTab(id, true); });
    // The flag limits the closing to the tabs after the named one: false closes the others on both
    // sides, true just those below.
    addForTab("closeOtherTabs", [](WorkspaceController& c, const std::string& id) { c.closeOtherTabs(id, false); });
    addForTab("closeTabsBelow", [](WorkspaceController& c, const std::string& id) { c.closeOtherTabs(id, true); });
    addForTab("copyTabURL", [](WorkspaceController& c, const std::string& id) {
        // Copies nothing when the tab has no url, which leaves the clipboard as it was. The
        // window's copyURL falls back to the stored address instead.
        if (auto* t = c.tab(id); t && t->url()) c.window().get_clipboard()->set_text(*t->url());
    });
    addForTab("makeAppFromTab", [](WorkspaceController& c, const std::string& id) {
        auto* t = c.tab(id);
        if (!t || !t->url()) return;
        // A tab opened from an item passes that same item on. Otherwise a new url item is made
        // with a fresh id.
        auto item = t->openedItem ? t->openedItem : std::make_shared<QMItem>(makeUuid(), "url", *t->url());
        CreateAppWindowController::show(item);
    });
    w.add_action("closeAllTabs", [weak] {
        auto* self = weak.get();
        if (!self) return;
        auto& c = *self;
        std::vector<std::string> ids;
        // The ids are collected first because closing a tab can change the list, which would break
        // a loop running over it.
        for (const auto& t : c.tabs()) ids.push_back(t->id);
        for (const auto& id : ids) c.closeTab(id, true);
    });
    // The action carries a state so that the menu can show a tick. It starts from the stored
    // setting.
    auto closeAfterUnload = Gio::SimpleAction::create_bool("toggleCloseTabAfterUnload", BrowserSettings::shared().closeTabAfterUnload());
    // A plain pointer is captured, since a counted one held by the action's own signal would keep
    // the action alive for ever. The handler runs as part of the action, so the pointer is valid
    // then.
    closeAfterUnload->signal_activate().connect([action = closeAfterUnload.get()](const Glib::VariantBase&) {
        // Flips the stored setting and not the action's state, which may be out of date if another
        // window changed it. With the setting on, this stores off and then sets the state to off.
        const bool value = !BrowserSettings::shared().closeTabAfterUnload();
        BrowserSettings::shared().setCloseTabAfterUnload(value);
        action->set_state(Glib::Variant<bool>::create(value));
    });
    w.add_action(closeAfterUnload);
    w.add_action_with_parameter("selectTabNumber", Glib::VARIANT_TYPE_INT32, [weak](const Glib::VariantBase& value) {
        if (auto* self = weak.get())
            self->selectTabNumber(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get());
    });
}

// Gathers plain facts about the tab, has makeTabContextMenuFlags turn them into flags, and builds
// the menu model from the entries those give. An unknown id returns a null menu, which the caller
// has to expect. The menu is a snapshot: later changes to the tab need a new one.
Glib::RefPtr<Gio::Menu> WorkspaceController::makeTabContextMenu(const std::string& tabID) {
    auto* target = tab(tabID);
    if (!target) return {};
    TabMenuFacts facts;
    facts.tabID = tabID;
    facts.hasURL = target->url().has_value();
    facts.isPinned = target->isPinned();
    facts.tabCount = tabs().size();
    facts.index = tabList_.indexOf(*target);
    facts.isSidebarLayout = true;  // the plain tab list is a column beside the page
    facts.hasUnloadSchedule = target->unloadSchedule.has_value();
    facts.unloadsWhenSoundEnds = target->unloadsWhenSoundEnds;
    facts.isPlayingAudio = target->isPlayingAudio;
    facts.mediaProgress = target->mediaProgress;
    facts.mutesAudio = target->mutesAudio;
    facts.volume = target->volume;
    facts.isUnloaded = target->isUnloaded;
    facts.closesAfterUnload = BrowserSettings::shared().closeTabAfterUnload();
    // Without an observer the picture in picture facts keep their defaults.
    if (auto& observer = target->pictureInPictureObserver) {
        facts.hasPictureInPictureObserver = true;
        facts.isInPictureInPicture = observer->isActive();
        facts.hasVideo = observer->hasVideo();
    }
    facts.camera = captureState(webkit_web_view_get_camera_capture_state(target->webView().view()));
    facts.microphone = captureState(webkit_web_view_get_microphone_capture_state(target->webView().view()));
    // The time is passed in, so the rules do not read the clock themselves.
    const auto flags = makeTabContextMenuFlags(facts, SystemClock::shared().now());
    // Each window has its own copy of this action while the setting is shared, so the tick is
    // brought up to date just before the menu is built.
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window().lookup_action("toggleCloseTabAfterUnload")))
        action->set_state(Glib::Variant<bool>::create(flags.closesAfterUnload));
    return makeTabContextMenuModel(tabContextMenuEntries(flags), tabID);
}

void WorkspaceController::selectTabNumber(long long number) {
    // The rules turn the number into an index for the current count of tabs, or into nothing, in
    // which case the selection stays.
    if (auto index = tabIndexForNumber(number, tabs().size(), isApp_)) selectTab(*tabs()[*index]);
}

// MARK: Keys

bool WorkspaceController::workspaceKeyEquivalent(const HostKeyEvent& event) {
    // False means the key was not taken. App windows and windows without a tab leave their keys
    // alone.
    if (isApp_ || !selectedTab()) return false;
    auto& shortcuts = BrowserShortcuts::shared();
    // The bindings are functions, so the rules see the recording state and the current shortcuts
    // when they ask. The references stay valid because the object is used within this call.
    const WorkspaceKeyBindings bindings{[&shortcuts] { return shortcuts.isRecording; },
                                        [&shortcuts](const std::string& id) { return shortcuts.binding(id); }};
    WorkspaceKeyActions actions;
    actions.selectTab = [this](int number) { selectTabNumber(number); };
    auto* view = webView();
    // Back and forward are left empty when the engine has no page in that direction, so the rules
    // can tell that there is nothing to perform.
    if (view && webkit_web_view_can_go_back(view)) actions.back = [view] { webkit_web_view_go_back(view); };
    if (view && webkit_web_view_can_go_forward(view)) actions.forward = [view] { webkit_web_view_go_forward(view); };
    auto* focus = window().get_focus();
    // Lets the rules know that the user is in a text field, where some keys belong to editing. The
    // inner text widget of a GTK entry is itself editable, so entries are covered.
    const bool textField = focus && (GTK_IS_EDITABLE(focus->gobj()) || GTK_IS_TEXT_VIEW(focus->gobj()));
    return performWorkspaceKeyEquivalent(event.shortcut, textField, bindings, actions);
}

void WorkspaceController::tabSwitcherKeyDown(guint keyval, Gdk::ModifierType state) {
    switch (keyval) {
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: case GDK_KEY_Shift_L: case GDK_KEY_Shift_R:
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Caps_Lock:
            return;  // modifiers arrive through the modifier hook
        default:
            break;
    }
    auto& shortcuts = BrowserShortcuts::shared();
    const auto number = matchingTabNumber(shortcut_accelerators::shortcutFromKeyPress(keyval, static_cast<GdkModifierType>(state)),
                                          {[&shortcuts] { return shortcuts.isRecording; },
                                           [&shortcuts](const std::string& id) { return shortcuts.binding(id); }});
    // A select-tab shortcut keeps a shown switcher; any other key ends it, pending or shown.
    if (number && isTabSwitcherVisible()) return;
    // A select-tab shortcut pressed while the switcher is still pending ends up here as well. The
    // timer is cancelled, so a quick shortcut changes tabs without the switcher appearing.
    hideTabSwitcher();
}

// MARK: Tab switcher

void WorkspaceController::modifierFlagsChanged(unsigned flags) {
    // The flag is set before the schedule is updated, because updateTabSwitcherSchedule reads it.
    // Adding a second modifier makes it false, which hides a shown switcher.
    pageState_.isHoldingCommand = isHoldingCommandAlone(flags, isApp_);
    layout_->setShowsTabShortcutHints(pageState_.isHoldingCommand);
    updateTabSwitcherSchedule();
}

bool WorkspaceController::isTabSwitcherVisible() const { return pageState_.switcher && pageState_.switcher->get_visible(); }

void WorkspaceController::updateTabSwitcherSchedule() {
    // The old timer goes first, so at most one is pending and each modifier change starts the
    // delay anew.
    pageState_.switcherWork.disconnect();
    if (!pageState_.isHoldingCommand || layout_->areTabsVisible() || tabs().empty()) return hideTabSwitcher();
    if (isTabSwitcherVisible()) return;
    auto weak = anchor_.ref();
    // The delay is in seconds and the timer takes milliseconds, so 0.5 would become 500. Returning
    // false makes the timer fire once.
    pageState_.switcherWork = Glib::signal_timeout().connect(
        [weak] {
            if (auto* self = weak.get()) self->showTabSwitcher();
            return false;
        },
        static_cast<unsigned>(kTabSwitcherDelay * 1000));
}

void WorkspaceController::showTabSwitcher() {
    pageState_.switcherWork.disconnect();
    // Checked again because the tab list may have appeared during the delay.
    if (!isWindowLoaded() || layout_->areTabsVisible()) return;
    if (!pageState_.switcher) {
        // Built on first use and then just shown and hidden. The overlay owns the managed widgets,
        // and pageState_ keeps plain pointers to them, so they must not be removed from the
        // overlay while those pointers are in use.
        auto* frame = Gtk::make_managed<Gtk::Frame>();
        frame->set_name("workspace-tab-switcher");
        frame->set_halign(Gtk::Align::CENTER);
        frame->set_valign(Gtk::Align::CENTER);
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        auto* list = Gtk::make_managed<Gtk::ListBox>();
        list->set_selection_mode(Gtk::SelectionMode::SINGLE);
        list->set_margin(8);
        auto weak = anchor_.ref();
        list->signal_row_activated().connect([weak](Gtk::ListBoxRow* row) {
            auto* self = weak.get();
            if (!self || !row) return;
            auto& c = *self;
            // The row's position is checked against the tabs it was built from.
            if (auto index = validTabIndex(row->get_index(), c.tabs().size())) c.selectTab(*c.tabs()[*index]);
        });
        scroller->set_child(*list);
        frame->set_child(*scroller);
        workspaceContent_.add_overlay(*frame);
        pageState_.switcher = frame;
        pageState_.switcherList = list;
    }
    // Made visible before the layout, since layoutTabSwitcher returns early for a hidden switcher
    // and the rows would stay as they were.
    pageState_.switcher->set_visible(true);
    refreshPresentation(false);
    layoutTabSwitcher();
}

// Cancels a pending switcher as well as hiding a shown one, so callers need not know which of the
// two it is.
void WorkspaceController::hideTabSwitcher() {
    pageState_.switcherWork.disconnect();
    if (pageState_.switcher) pageState_.switcher->set_visible(false);
}

// Rebuilds the rows from the current tabs on each call, in the same order. Row activation relies
// on that order, as it uses the row's index as the tab's index.
void WorkspaceController::layoutTabSwitcher() {
    if (!isTabSwitcherVisible()) return;
    auto* list = pageState_.switcherList;
    while (auto* row = list->get_row_at_index(0)) list->remove(*row);
    auto weak = anchor_.ref();
    for (const auto& t : tabs()) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_text(t->title());  // plain text, never markup
        title->set_use_markup(false);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        title->set_xalign(0);
        title->set_hexpand(true);
        box->append(*title);
        auto* close = makeSymbolButton("xmark", QM_TR("Close Tab", "Workspace interface"));
        // The button keeps the tab's id and not a pointer, since the tab may be gone by the time
        // it is clicked.
        close->signal_clicked().connect([weak, id = t->id] {
            if (auto* self = weak.get()) self->closeTab(id, true);
        });
        box->append(*close);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*box);
        // The width of -1 leaves the row's natural width; just the height is fixed.
        row->set_size_request(-1, kSwitcherRowHeight);
        list->append(*row);
        // Selecting a row in code does not activate it, so this marks the current tab without
        // calling selectTab.
        if (t.get() == selectedTab()) list->select_row(*row);
    }
    // Before the content has been laid out its size is 0, and the window's size is used instead: a
    // content width of 0 in a window 1200 wide gives 1200.
    const int width = workspaceContent_.get_width() > 0 ? workspaceContent_.get_width() : window().get_width();
    const int height = workspaceContent_.get_height() > 0 ? workspaceContent_.get_height() : window().get_height();
    const auto frame = tabSwitcherFrame(width, height, kSwitcherRowHeight, tabs().size());
    pageState_.switcher->set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

}  // namespace quenmar
