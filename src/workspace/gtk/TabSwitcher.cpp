/*
 * Floats a tab list over the page while a modifier is held, and selects tabs by number. A modifier
 * change updates the held flag, and updateSchedule then hides the panel or starts a one-shot timer
 * that ends in show. show makes the panel if needed, raises it and has relayout fill it from the
 * layout's presentation. Key presses take two routes: keyDown decides whether the panel stays,
 * while keyEquivalent runs the shortcuts. The callbacks given to the window, host and panel hold
 * weak references, so they do nothing once this object has gone.
 */
#include "workspace/gtk/TabSwitcher.h"

#include "base/BrowserShortcuts.h"
#include "base/gtk/QMWindow.h"
#include "base/gtk/ShortcutAccelerators.h"
#include "web/gtk/PageEditableFocus.h"
#include "workspace/PageActionRules.h"
#include "workspace/TabSwitcherRules.h"
#include "workspace/chrome/WorkspaceKeyMatching.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
constexpr int kSwitcherRowHeight = 40;

WorkspaceKeyBindings shortcutBindings() {
    auto& shortcuts = BrowserShortcuts::shared();
    return {[&shortcuts] { return shortcuts.isRecording; }, [&shortcuts](const std::string& id) { return shortcuts.binding(id); }};
}
}  // namespace

TabSwitcher::TabSwitcher(WorkspaceWindowContext& window, Gtk::Overlay& pageArea) : window_(window), pageArea_(pageArea) {}

// A sigc::connection does not disconnect by itself, so the timer would stay in the main loop until
// it fired.
TabSwitcher::~TabSwitcher() { showWork_.disconnect(); }

void TabSwitcher::install(Gtk::ApplicationWindow& w, WorkspaceHostView& host) {
    const auto weak = anchor_.ref();
    addNumberAction<TabSwitcher>(w, "selectTabNumber", weak, [](TabSwitcher& s, int number) { s.selectTabNumber(number); });
    // The switcher follows the held modifiers; any other key ends it.
    if (auto* qmWindow = dynamic_cast<QMWindow*>(&w)) {
        qmWindow->onModifierFlagsChanged = weak.bind([](TabSwitcher& s, unsigned flags) { s.modifierFlagsChanged(flags); });
        qmWindow->onKeyDown = weak.bind([](TabSwitcher& s, guint keyval, Gdk::ModifierType state) { s.keyDown(keyval, state); });
    }
    // The switcher keeps its place when the window is resized.
    auto relayout = weak.bind([](TabSwitcher& s) { s.relayout(); });
    // GTK writes the user's resizes into the default size, so these two properties serve as the
    // resize signal; relayout returns at once while the panel is hidden.
    w.property_default_width().signal_changed().connect(relayout);
    w.property_default_height().signal_changed().connect(relayout);
    host.onKeyEquivalent = [weak](const HostKeyEvent& event) {
        auto* self = weak.get();
        return self && self->keyEquivalent(event);
    };
}

void TabSwitcher::selectTabNumber(long long number) {
    auto& list = window_.tabList();
    if (auto index = tabIndexForNumber(number, list.size(), window_.isAppWindow())) window_.selectTab(list.at(*index));
}

// MARK: Keys

bool TabSwitcher::keyEquivalent(const HostKeyEvent& event) {
    auto* selected = window_.selectedTab();
    auto* w = window_.hostWindow();
    if (window_.isAppWindow() || !selected || !w) return false;
    WorkspaceKeyActions actions;
    actions.selectTab = [this](int number) { selectTabNumber(number); };
    auto* view = selected->webView().view();
    // Back and forward stay empty functions when the page has no history in that direction.
    if (webkit_web_view_can_go_back(view)) actions.back = [view] { webkit_web_view_go_back(view); };
    if (webkit_web_view_can_go_forward(view)) actions.forward = [view] { webkit_web_view_go_forward(view); };
    auto* focus = w->get_focus();
    // Inside a page the focused widget is the web view itself, so the page has to be asked whether
    // its own focus is in an editable field.
    const bool textField = focus && (GTK_IS_EDITABLE(focus->gobj()) || GTK_IS_TEXT_VIEW(focus->gobj()) ||
                                     (WEBKIT_IS_WEB_VIEW(focus->gobj()) && pageFocusIsEditable(WEBKIT_WEB_VIEW(focus->gobj()))));
    return performWorkspaceKeyEquivalent(event.shortcut, textField, shortcutBindings(), actions);
}

void TabSwitcher::keyDown(guint keyval, Gdk::ModifierType state) {
    switch (keyval) {
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: case GDK_KEY_Shift_L: case GDK_KEY_Shift_R:
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Caps_Lock:
            return;  // modifiers arrive through the modifier hook
        default:
            break;
    }
    const auto number =
        matchingTabNumber(shortcut_accelerators::shortcutFromKeyPress(keyval, static_cast<GdkModifierType>(state)), shortcutBindings());
    // A select-tab shortcut keeps a shown switcher; any other key ends it, pending or shown.
    if (number && isVisible()) return;
    // A select-tab shortcut pressed while the timer still runs ends up here too, since nothing is
    // visible yet, so a quick press does not flash the panel.
    hide();
}

// MARK: Switcher

void TabSwitcher::modifierFlagsChanged(unsigned flags) {
    isHoldingCommand_ = isHoldingCommandAlone(flags, window_.isAppWindow());
    window_.layout().setShowsTabShortcutHints(isHoldingCommand_);
    updateSchedule();
}

void TabSwitcher::updateSchedule() {
    // Dropping the old timer first means a repeated call restarts the delay and never leaves two
    // timers running.
    showWork_.disconnect();
    if (!isHoldingCommand_ || window_.layout().areTabsVisible() || window_.tabList().empty()) return hide();
    if (isVisible()) return;
    showWork_ = Glib::signal_timeout().connect(
        [weak = anchor_.ref()] {
            if (auto* self = weak.get()) self->show();
            return false;
        },
        static_cast<unsigned>(kTabSwitcherDelay * 1000));
}

void TabSwitcher::show() {
    showWork_.disconnect();
    // Checked again because the window can start closing or show its tabs during the delay. The
    // held flag is not checked: releasing the modifier cancels the timer through updateSchedule.
    if (!window_.hostWindow() || window_.isClosing() || window_.layout().areTabsVisible()) return;
    if (!panel_) makePanel();
    // Above the web views, which are added to the same overlay as tabs come.
    gtk_widget_insert_before(GTK_WIDGET(panel_->gobj()), GTK_WIDGET(pageArea_.gobj()), nullptr);
    // Visibility comes first because relayout returns early for a hidden panel, and the refresh
    // precedes relayout so that the rows are current.
    panel_->set_visible(true);
    window_.refreshPresentation(false);
    relayout();
}

void TabSwitcher::makePanel() {
    auto* panel = Gtk::make_managed<WorkspaceTabSwitcherView>();
    panel->set_halign(Gtk::Align::CENTER);
    panel->set_valign(Gtk::Align::CENTER);
    panel->onSelect = anchor_.ref().bind([](TabSwitcher& s, const std::string& id) {
        if (auto* tab = s.window_.tabList().find(id)) s.window_.selectTab(*tab);
    });
    panel->onClose = anchor_.ref().bind([](TabSwitcher& s, const std::string& id) { s.window_.closeTab(id, true); });
    pageArea_.add_overlay(*panel);
    panel_ = panel;
}

void TabSwitcher::hide() {
    showWork_.disconnect();
    if (panel_) panel_->set_visible(false);
}

void TabSwitcher::relayout() {
    auto* w = window_.hostWindow();
    if (!isVisible() || !w) return;
    const auto& presentation = window_.layout().presentation();
    panel_->update(presentation.tabs, presentation.selectedID.empty() ? std::nullopt : std::optional(presentation.selectedID));
    // The page area measures 0 until it is laid out; the window's size stands in, each dimension
    // on its own.
    const int width = pageArea_.get_width() > 0 ? pageArea_.get_width() : w->get_width();
    const int height = pageArea_.get_height() > 0 ? pageArea_.get_height() : w->get_height();
    const auto frame = tabSwitcherFrame(width, height, kSwitcherRowHeight, presentation.tabs.size());
    // Only the size of the frame is used, since the overlay places the panel by its centre
    // alignment.
    panel_->set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

}  // namespace quenmar
