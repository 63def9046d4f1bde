#include "workspace/gtk/WindowMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "base/BrowserSettings.h"
#include "base/LaunchMode.h"
#include "base/gtk/MenuItemLabels.h"
#include "base/gtk/QMWindow.h"
#include "base/gtk/ShortcutMenus.h"
#include "data/AppStorage.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WindowActions.h"
#include "workspace/gtk/WindowKeepAbove.h"
#include "workspace/gtk/WindowSizeMenu.h"

namespace quenmar {
namespace {
constexpr const char* kCheckedTabsToggle = "showTabs";

// Through the window's frame lock, so that its first showing keeps the new size: a size asked for here
// wins over the one a window not yet shown was built with, which the lock otherwise keeps.
void resizeWindow(Gtk::Window& window, int width, int height) {
    auto* framed = dynamic_cast<QMWindow*>(&window);
    if (!framed) return window.set_default_size(width, height);
    const bool locked = framed->frameLock().isLocked();
    framed->frameLock().setLocked(false);
    framed->setFrameSize(width, height);
    framed->frameLock().setLocked(locked);
}

// The height of the window's menu bar at that width; none without one.
int menuBarHeight(Gtk::Window& window, int width) {
    for (auto* child = window.get_first_child(); child; child = child->get_next_sibling()) {
        if (!GTK_IS_POPOVER_MENU_BAR(child->gobj()) || !child->get_visible()) continue;
        int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
        child->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline, naturalBaseline);
        return natural;
    }
    return 0;
}
}  // namespace

Glib::RefPtr<Gio::Menu> makeTabPlacementMenu() {
    auto menu = Gio::Menu::create();
    for (const auto& [title, value] : {std::pair{QM_TR("Top", "Tab placement menu"), "top"}, std::pair{QM_TR("Left", "Tab placement menu"), "sidebar"}}) {
        auto item = Gio::MenuItem::create(title, "");
        item->set_action_and_target("app.changeTabPlacement", Glib::Variant<Glib::ustring>::create(value));
        menu->append_item(item);
    }
    return menu;
}

Glib::RefPtr<Gio::Menu> makeWindowSizeMenu() {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : windowSizeMenuEntries()) {
        if (entry.isSeparator) {
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        auto item = Gio::MenuItem::create(entry.title, "");
        // The tag as text, like every other menu target.
        item->set_action_and_target("win.changeScreenSize", Glib::Variant<Glib::ustring>::create(std::to_string(entry.tag)));
        section->append_item(item);
    }
    menu->append_section(section);
    return menu;
}

WindowMenu::WindowMenu(WorkspaceWindowContext& window, Gtk::Overlay& pageArea, WorkspaceWindowChrome& chrome)
    : window_(window), pageArea_(pageArea), chrome_(chrome) {}

void WindowMenu::install(Gtk::ApplicationWindow& w) {
    pageArea_.add_overlay(chrome_.view());
    const auto weak = anchor_.ref();
    chrome_.onMenu = weak.bind([](WindowMenu& m) { m.showWorkspaceMenu(); });
    chrome_.onMenuClosed = weak.bind([](WindowMenu& m) { m.window_.layout().setWorkspaceMenuOpen(false); });
    auto size = Gio::SimpleAction::create("changeScreenSize", Glib::VARIANT_TYPE_STRING);
    size->signal_activate().connect(weak.bind([](WindowMenu& m, const Glib::VariantBase& value) {
        const std::string text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        char* end = nullptr;
        const long tag = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && *end == '\0') m.changeScreenSize(static_cast<int>(tag));
    }));
    w.add_action(size);
    // Stateful, so that menus show the check mark.
    auto onTop = Gio::SimpleAction::create_bool("alwaysOnTopAction", isAlwaysOnTop());
    onTop->signal_activate().connect(weak.bind([](WindowMenu& m, const Glib::VariantBase&) { m.alwaysOnTopAction(); }));
    w.add_action(onTop);
    // The menu bar's item is stateless, since its title says what it will do ("Hide Sidebar"); the workspace
    // menu's "Show Tabs" keeps its title and shows a check mark, so it goes through a stateful twin.
    addWindowAction<WindowMenu>(w, "toggleTabSidebar", weak, [](WindowMenu& m) { m.toggleTabSidebar(); });
    auto showTabs = Gio::SimpleAction::create_bool(kCheckedTabsToggle, window_.layout().areTabsVisible());
    showTabs->signal_activate().connect(weak.bind([](WindowMenu& m, const Glib::VariantBase&) { m.toggleTabSidebar(); }));
    w.add_action(showTabs);
    w.property_is_active().signal_changed().connect(weak.bind([](WindowMenu& m) { m.updateTabsToggleTitle(); }));
    addWindowAction<WindowMenu>(w, "showWorkspaceMenu", weak, [](WindowMenu& m) { m.showWorkspaceMenu(); });
    if (!window_.isAppWindow() && isAlwaysOnTop()) setKeepAbove(GTK_WINDOW(w.gobj()), true);
}

// MARK: Workspace menu

Glib::RefPtr<Gio::Menu> WindowMenu::makeWorkspaceMenu() {
    auto* w = window_.hostWindow();
    if (!w) return {};
    WorkspaceMenuInput input;
    input.isApp = window_.isAppWindow();
    input.hasTabPlacement = !input.isApp && !window_.isPopupWindow() && !isGeneratedApp();
    input.areTabsVisible = window_.layout().areTabsVisible();
    input.isBorderTransparent = BrowserSettings::shared().transparentBorder();
    input.canReload = window_.selectedTab() && window_.selectedTab()->url().has_value();
    input.isAlwaysOnTop = isAlwaysOnTop();
    setActionCheckState(*w, "alwaysOnTopAction", input.isAlwaysOnTop);

    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : workspaceMenuEntries(input)) {
        switch (entry.kind) {
        case WorkspaceMenuEntry::Kind::separator:
            menu->append_section(section);
            section = Gio::Menu::create();
            break;
        case WorkspaceMenuEntry::Kind::tabPlacement:
            section->append_submenu(entry.title, makeTabPlacementMenu());
            break;
        case WorkspaceMenuEntry::Kind::windowSize:
            section->append_submenu(entry.title, makeWindowSizeMenu());
            break;
        case WorkspaceMenuEntry::Kind::item: {
            // The application answers what works without a window; the rest is the window's.
            const std::string name = entry.action == "toggleTabSidebar" ? kCheckedTabsToggle : entry.action;
            std::string action;
            if (entry.isEnabled) action = (name == "makeApp" || name == "showSettings" ? "app." : "win.") + name;
            auto item = Gio::MenuItem::create(entry.title, action);  // no action: shown disabled
            if (entry.state && !action.empty()) setActionCheckState(*w, name.c_str(), *entry.state);  // the check mark
            shortcut_menus::bind(item, entry.commandID);
            section->append_item(item);
            break;
        }
        }
    }
    menu->append_section(section);
    return menu;
}

void WindowMenu::showWorkspaceMenu() {
    if (!window_.hostWindow()) return;
    auto& layout = window_.layout();
    if (const auto anchor = layout.menuAnchor(); anchor && anchor->widget) {
        chrome_.showMenu(makeWorkspaceMenu(), *anchor->widget, anchor->rect);
        layout.setWorkspaceMenuOpen(true);
    } else if (layout.hasOwnMenuButton()) {
        // The tabs show, and no button floats over the page: the menu hangs from the page's top-right corner.
        chrome_.showMenu(makeWorkspaceMenu(), pageArea_, Gdk::Rectangle(std::max(0, pageArea_.get_width() - 1), 0, 1, 1));
    } else {
        chrome_.showMenu(makeWorkspaceMenu());
    }
}

void WindowMenu::toggleTabSidebar() {
    if (window_.isAppWindow()) return;
    window_.layout().setTabsVisible(!window_.layout().areTabsVisible());
}

std::string WindowMenu::tabsToggleTitle() {
    // The plain tab list is a sidebar.
    return quenmar::tabsToggleTitle(true, !window_.layout().showsTabsInColumn(), window_.layout().areTabsVisible());
}

void WindowMenu::updateTabsToggleTitle() {
    auto* w = window_.hostWindow();
    auto application = w ? w->get_application() : nullptr;
    if (!application || application->get_active_window() != w) return;
    if (auto menubar = application->get_menubar()) setMenuItemLabel(menubar->gobj(), "win.toggleTabSidebar", tabsToggleTitle());
}

// MARK: Window size

bool WindowMenu::setPageSize(double width, double height) {
    auto* w = window_.hostWindow();
    if (!isUsablePageSize({width, height}) || !w) return false;
    if (pageArea_.get_width() > 0 && pageArea_.get_height() > 0) {
        // Laid out: what surrounds the page area now (tab list, borders, a menu bar) stays as it is.
        const int aroundWidth = w->get_width() - pageArea_.get_width();
        const int aroundHeight = w->get_height() - pageArea_.get_height();
        resizeWindow(*w, static_cast<int>(std::lround(width)) + aroundWidth, static_cast<int>(std::lround(height)) + aroundHeight);
        return true;
    }
    // Not shown yet: the layout knows what it adds around the page, and the menu bar lies above it all. A
    // window shown smaller than it becomes was placed by the window manager for that size, and its grown
    // part could lie past the screen's edge.
    const auto content = window_.layout().windowContentSize({width, height});
    const int contentWidth = static_cast<int>(std::lround(content.width));
    const int contentHeight = static_cast<int>(std::lround(content.height));
    resizeWindow(*w, contentWidth, contentHeight + menuBarHeight(*w, contentWidth));
    if (!w->get_realized()) {
        // The application window makes its menu bar as it is realized, still before it is shown.
        auto once = std::make_shared<sigc::connection>();
        *once = w->signal_realize().connect(
            [w, contentWidth, contentHeight, once] {
                once->disconnect();
                resizeWindow(*w, contentWidth, contentHeight + menuBarHeight(*w, contentWidth));
            },
            true);
    }
    // Checked again once laid out, since the layout's own numbers are only its estimate.
    pageArea_.add_tick_callback([width, height, menu = anchor_.ref()](const Glib::RefPtr<Gdk::FrameClock>&) {
        auto* m = menu.get();
        if (!m || m->window_.isClosing()) return false;
        if (m->pageArea_.get_width() <= 0) return true;
        if (std::lround(width) != m->pageArea_.get_width() || std::lround(height) != m->pageArea_.get_height()) m->setPageSize(width, height);
        return false;
    });
    return true;
}

void WindowMenu::changeScreenSize(int tag) {
    if (auto prompt = customSizePrompt(tag)) {
        auto* w = window_.hostWindow();
        if (!w) return;
        TextPromptRequest request;
        request.title = prompt->title;
        request.detail = prompt->detail;
        request.parent = w;
        Dialogs::shared().promptText(request, anchor_.ref().bind([tag](WindowMenu& m, std::optional<std::string> text) {
            auto value = text ? parseCustomSize(*text) : std::nullopt;
            if (!value || m.window_.isClosing()) return;
            const PageSize current{static_cast<double>(m.pageArea_.get_width()), static_cast<double>(m.pageArea_.get_height())};
            if (auto size = customPageSize(tag, *value, current)) m.setPageSize(size->width, size->height);
        }));
        return;
    }
    if (tag < 0) return;
    if (auto preset = windowSizePreset(tag)) setPageSize(preset->width, preset->height);
}

// MARK: Always on top

bool WindowMenu::isAlwaysOnTop() {
    auto* selected = window_.selectedTab();
    if (window_.isAppWindow()) return selected && selected->openedItem && selected->openedItem->alwaysOnTop.value_or(false);
    return BrowserSettings::alwaysOnTop();
}

void WindowMenu::alwaysOnTopAction() {
    const bool wasOn = isAlwaysOnTop();
    auto* selected = window_.selectedTab();
    if (window_.isAppWindow()) {
        if (selected && selected->openedItem) {
            selected->openedItem->alwaysOnTop = !wasOn;
            if (auto saved = SystemService::saveApp(*selected->openedItem, window_.appName()); !saved)
                Logger::error("Unable to save the app: " + saved.error().message, "alwaysOnTopAction()", __LINE__);
        }
    } else {
        BrowserSettings::setAlwaysOnTop(!wasOn);
    }
    if (auto* w = window_.hostWindow()) {
        setKeepAbove(GTK_WINDOW(w->gobj()), !wasOn);
        setActionCheckState(*w, "alwaysOnTopAction", isAlwaysOnTop());
    }
}

}  // namespace quenmar
