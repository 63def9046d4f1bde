/*
 * Turns a workspace window into an app window and keeps its item and frame up to date. configure()
 * puts the item on the selected tab, builds the corner controls once and restores the frame; from
 * then on item() reads the item back from whichever tab is selected. Size changes lead to a
 * delayed saveFrame(), and the "editApp" action leads through edit() to itemDidChange(). Callbacks
 * that can arrive late are bound through the weak anchor.
 */
#include "workspace/gtk/AppWindowMode.h"

#include <webkit/webkit.h>

#include "base/BrowserSettings.h"
#include "data/gtk/CreateAppWindowController.h"
#include "workspace/gtk/WindowKeepAbove.h"

namespace quenmar {
namespace {
constexpr double kFrameSaveDelay = 0.5;
}  // namespace

AppWindowMode::AppWindowMode(WorkspaceWindowContext& window, WindowFrameMemory& frame, Gtk::Overlay& content)
    : window_(window), frame_(frame), content_(content) {}

QMItemRef AppWindowMode::item() const {
    auto* selected = window_.selectedTab();
    return window_.isAppWindow() && selected ? selected->openedItem : nullptr;
}

// The item goes to the selected tab, so a tab should be selected before this call; without one the
// item is used only for the keep-above choice.
void AppWindowMode::configure(const QMItemRef& item, const std::string& name, Gtk::ApplicationWindow& shown,
                              Gtk::Widget& cornerControls) {
    name_ = name;
    if (auto* selected = window_.selectedTab()) selected->openedItem = item;
    // No developer tools and no store button in an app (dropping the button also takes its script away).
    for (auto& tab : window_.tabList().tabs()) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(tab->webView().view()), FALSE);
        tab->extensionStore.reset();
    }
    // Built once, because a second run would add another corner to the overlay and connect the
    // resize handlers again.
    if (!windowButtons_) makeCornerControls(shown, cornerControls);
    restoreFrame();
    // An app that asks to float stays above other windows.
    if (item && item->alwaysOnTop.value_or(false)) setKeepAbove(GTK_WINDOW(shown.gobj()), true);
}

void AppWindowMode::makeCornerControls(Gtk::ApplicationWindow& shown, Gtk::Widget& cornerControls) {
    // The title bar is gone; a small handle with the window buttons floats over the page's corner.
    auto* hidden = Gtk::make_managed<Gtk::Box>();
    // A custom title bar replaces GTK's own, and an invisible one leaves no bar at all.
    hidden->set_visible(false);
    shown.set_titlebar(*hidden);
    auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
    auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
    // Names before the colon belong to the start side and names after it to the end side, so these
    // END controls show all three buttons whatever the desktop's layout setting is.
    controls->set_decoration_layout(":minimize,maximize,close");
    handle->set_child(*controls);
    handle->set_valign(Gtk::Align::CENTER);
    handle->set_margin(4);
    handle->set_name("app-window-controls");
    handle->add_css_class("osd");
    // The window buttons and the floating workspace controls share the corner side by side, so that
    // neither covers the other.
    auto* corner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    corner->set_name("app-window-corner");
    corner->set_halign(Gtk::Align::END);
    corner->set_valign(Gtk::Align::START);
    // A GTK widget has one parent at a time, so the controls leave the overlay before they join
    // the corner box.
    if (cornerControls.get_parent() == &content_) content_.remove_overlay(cornerControls);
    cornerControls.set_valign(Gtk::Align::CENTER);
    corner->append(cornerControls);
    corner->append(*handle);
    content_.add_overlay(*corner);
    windowButtons_ = handle;
    shown.add_css_class("app-window");
    shown.add_action("editApp", anchor_.ref().bind([](AppWindowMode& self) { self.edit(); }));
    // A resized app window stores its frame once the resize has ended.
    auto resized = anchor_.ref().bind([](AppWindowMode& self) {
        if (self.window_.isClosing()) return;
        self.frameSave_.schedule(kFrameSaveDelay, self.anchor_.ref().bind([](AppWindowMode& mode) { mode.saveFrame(); }));
    });
    shown.property_default_width().signal_changed().connect(resized);
    shown.property_default_height().signal_changed().connect(resized);
}

void AppWindowMode::edit() {
    const auto current = item();
    if (!current) return;
    auto editor = CreateAppWindowController::create();
    editor->loadWindow();
    editor->registerAsOpen();
    editor->setItem(current);
    editor->configureForEditing(name_);
    editor->onSave = anchor_.ref().bind([](AppWindowMode& self, const QMItemRef& edited) { self.itemDidChange(edited); });
    editor->showWindow();
}

// The old address is compared before the edited item replaces it. An edit that changes only the
// name keeps the page, while a changed address also calls addressChanged.
void AppWindowMode::itemDidChange(const QMItemRef& edited) {
    if (!edited) return;
    auto* selected = window_.selectedTab();
    const bool moved = !selected || !selected->openedItem || selected->openedItem->urlString() != edited->urlString();
    if (selected) selected->openedItem = edited;
    if (moved && addressChanged) addressChanged(edited);
}

void AppWindowMode::restoreFrame() {
    auto* shown = window_.hostWindow();
    if (!window_.isAppWindow() || !shown) return;
    if (const auto stored = BrowserSettings::shared().windowFrame()) frame_.restore(*shown, *stored);
}

// A direct call drops the waiting delayed save, as this one covers it. A full-screen window is
// skipped so that the stored frame stays that of the ordinary window.
void AppWindowMode::saveFrame() {
    frameSave_.cancel();
    auto* shown = window_.hostWindow();
    if (!window_.isAppWindow() || !shown || shown->is_fullscreen()) return;
    BrowserSettings::shared().setWindowFrame(rectToString(frame_.current(*shown)));
}

}  // namespace quenmar
