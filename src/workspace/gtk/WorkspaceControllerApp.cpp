// A workspace window turned into a single-site app window: no tab list, no quick open, no developer
// tools, the page under a hidden title bar with only the window buttons over it.
#include "data/gtk/CreateAppWindowController.h"
#include "workspace/gtk/WindowKeepAbove.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

void WorkspaceController::configureAsApp(const QMItemRef& item, const std::string& name) {
    isApp_ = true;
    appName_ = name;
    if (selectedTab()) selectedTab()->openedItem = item;
    tutorialLabel_.set_visible(false);
    hideQuickOpen();
    for (auto& tab : tabs()) {
        auto* settings = webkit_web_view_get_settings(tab->webView().view());
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        tab->extensionStore.reset();  // no store button in an app window; this also takes its script away
    }

    auto& shown = window();
    if (!appControls_) {
        // The title bar is gone; a small handle with the window buttons floats over the page's corner.
        auto* hidden = Gtk::make_managed<Gtk::Box>();
        hidden->set_visible(false);
        shown.set_titlebar(*hidden);
        auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
        auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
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
        auto& chrome = windowChrome_.view();
        if (chrome.get_parent() == &workspaceContent_) workspaceContent_.remove_overlay(chrome);
        chrome.set_valign(Gtk::Align::CENTER);
        corner->append(chrome);
        corner->append(*handle);
        workspaceContent_.add_overlay(*corner);
        appControls_ = handle;
        shown.add_css_class("app-window");
        shown.add_action("editApp", [weak = WeakRef<WorkspaceController>(anchor_.ref())] {
            if (auto* self = weak.get()) self->editApp();
        });
    }
    applySettings();
    layout_->setTabsVisible(false);
    restoreAppWindowFrame();
    // An app that asks to float stays above other windows.
    if (item && item->alwaysOnTop.value_or(false)) setKeepAbove(GTK_WINDOW(shown.gobj()), true);
}

void WorkspaceController::adoptAppIdentity(WorkspaceController& popup) const {
    // A page's popup in an app window is an app window of the same app.
    if (isApp_ && selectedTab() && selectedTab()->openedItem) popup.configureAsApp(selectedTab()->openedItem, appName_);
}

void WorkspaceController::editApp() {
    if (!isApp_ || !selectedTab() || !selectedTab()->openedItem) return;
    auto editor = CreateAppWindowController::create();
    editor->loadWindow();
    editor->registerAsOpen();
    editor->setItem(selectedTab()->openedItem);
    editor->configureForEditing(appName_);
    editor->onSave = [weak = WeakRef<WorkspaceController>(anchor_.ref())](const QMItemRef& item) {
        if (auto* self = weak.get()) self->appItemDidChange(item);
    };
    editor->showWindow();
}

void WorkspaceController::appItemDidChange(const QMItemRef& item) {
    if (!item) return;
    const bool addressChanged = !selectedTab() || !selectedTab()->openedItem || selectedTab()->openedItem->urlString() != item->urlString();
    if (selectedTab()) selectedTab()->openedItem = item;
    if (!addressChanged) return;
    configureAsApp(item, appName_);
    openTypedAddress(item, std::nullopt);
}

}  // namespace quenmar
