#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"

#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar {

SidebarWorkspaceLayout::SidebarWorkspaceLayout(std::unique_ptr<SavedLinksList> savedList) : panel_(std::move(savedList)) {
    root_.set_name("workspace-sidebar-layout");
    panel_.set_size_request(kSidebarWidth, -1);
    panel_.set_hexpand(false);
    panel_.set_vexpand(true);
    pageSlot_.set_hexpand(true);
    pageSlot_.set_vexpand(true);
    root_.append(panel_);
    root_.append(pageSlot_);
    const auto report = [this](void (WorkspaceLayoutActions::*action)(const std::string&)) {
        return [this, action](const std::string& id) {
            if (actions_) (actions_->*action)(id);
        };
    };
    panel_.onSelect = report(&WorkspaceLayoutActions::selectTab);
    panel_.onReselect = report(&WorkspaceLayoutActions::reselectTab);
    panel_.onClose = report(&WorkspaceLayoutActions::closeTab);
    panel_.onNewTab = [this] {
        if (actions_) actions_->newTab();
    };
    panel_.onShowExtensions = [this] {
        if (actions_) actions_->showExtensions();
    };
    panel_.onToggleSidebar = [this] { setTabsVisible(false); };
}

SidebarWorkspaceLayout::~SidebarWorkspaceLayout() {
    if (tabMenu_) tabMenu_->unparent();
}

void SidebarWorkspaceLayout::attach(Gtk::Widget& page) {
    detachPage();
    page_ = &page;
    page.set_hexpand(true);
    page.set_vexpand(true);
    pageSlot_.append(page);
}

void SidebarWorkspaceLayout::detachPage() {
    if (page_ && page_->get_parent() == &pageSlot_) pageSlot_.remove(*page_);
    page_ = nullptr;
}

void SidebarWorkspaceLayout::setTabsVisible(bool visible) {
    if (panel_.get_visible() == visible) return;
    panel_.set_visible(visible);
    if (actions_) actions_->tabsVisibilityChanged(visible);
}

void SidebarWorkspaceLayout::apply(const WorkspacePresentation& presentation) {
    presentation_ = presentation;
    panel_.allPins = presentation.pins;
    panel_.allTabs.clear();
    for (const auto& tab : presentation.tabs)
        if (!tab.isPinned) panel_.allTabs.push_back(tab);
    panel_.selectedTabID = presentation.selectedID.empty() ? std::nullopt : std::optional<std::string>(presentation.selectedID);
    panel_.applyPins();
    panel_.applyTabs();
}

void SidebarWorkspaceLayout::updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) {
    isFullScreen_ = isFullScreen;
    isBorderTransparent_ = isBorderTransparent;
    panel_.usesStableToolbarGeometry = isFullScreen || isTransitioning;
    panel_.queue_allocate();
    pageSlot_.set_margin(isBorderTransparent || isFullScreen ? 0 : 8);
}

LayoutSize SidebarWorkspaceLayout::windowContentSize(LayoutSize pageSize) const {
    LayoutSize size = pageSize;
    if (areTabsVisible()) size.width += kSidebarWidth;
    if (!isBorderTransparent_ && !isFullScreen_) {
        size.width += 16;
        size.height += 16;
    }
    return size;
}

void SidebarWorkspaceLayout::setShowsTabShortcutHints(bool shows) {
    if (panel_.showsTabShortcutHints == shows) return;
    panel_.showsTabShortcutHints = shows;
    panel_.applyPins();
    panel_.applyTabs();
}

std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::extensionsAnchor() const {
    auto& button = const_cast<WorkspaceSidebarView&>(panel_).extensionsButton();
    if (!areTabsVisible() || !button.get_mapped()) return std::nullopt;
    return WorkspaceAnchor{&button, Gdk::Rectangle(0, 0, button.get_width(), button.get_height())};
}

std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::iconAnchor(const std::string& tabID) const {
    auto& panel = const_cast<WorkspaceSidebarView&>(panel_);
    if (!areTabsVisible()) return std::nullopt;
    auto frame = panel.iconFrame(tabID);
    if (!frame) return std::nullopt;
    return WorkspaceAnchor{&panel, *frame};
}

bool SidebarWorkspaceLayout::showTabMenu(const std::string& id) {
    if (!actions_) return false;
    auto model = actions_->menuForTab(id);
    auto frame = panel_.iconFrame(id);
    if (!model || !frame) return false;
    if (!tabMenu_) {
        tabMenu_ = std::make_unique<Gtk::PopoverMenu>();
        tabMenu_->set_name("workspace-tab-menu");
        tabMenu_->set_has_arrow(false);
        tabMenu_->set_parent(panel_);
    }
    tabMenu_->set_menu_model(model);
    tabMenu_->set_pointing_to(*frame);
    tabMenu_->popup();
    return true;
}

}  // namespace quenmar
