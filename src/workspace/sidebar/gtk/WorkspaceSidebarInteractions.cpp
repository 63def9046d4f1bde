// The panel's pointer, key and menu behaviour outside its lists' own handling, and the wiring of a tab
// row's cell to the panel's callbacks.
#include <gdk/gdkkeysyms.h>

#include "base/BrowserShortcuts.h"

#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/TooltipText.h"
#include "base/gtk/ShortcutAccelerators.h"
#include "foundation/Localization.h"
#include "workspace/chrome/WorkspaceKeyMatching.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {
namespace {

// A cell closure that reports the tab through a callback of the panel. Cells may be bound before the
// owner sets its callbacks, so a closure looks for the callback when called; for a menu, which offers only
// what the owner handles, it is set only when the callback is.
template <typename... Args>
std::function<void(Args...)> reporting(const std::function<void(const std::string&, Args...)>& callback, const std::string& id,
                                      bool gated) {
    if (gated && !callback) return nullptr;
    return [&callback, id](Args... args) {
        if (callback) callback(id, args...);
    };
}
std::function<void()> calling(const std::function<void()>& callback, bool gated) {
    if (gated && !callback) return nullptr;
    return [&callback] {
        if (callback) callback();
    };
}

std::optional<Gdk::Rectangle> frameIn(Gtk::Widget& widget, Gtk::Widget& ancestor, const Gdk::Rectangle& rect) {
    double x = 0, y = 0;
    if (!widget.translate_coordinates(ancestor, rect.get_x(), rect.get_y(), x, y)) return std::nullopt;
    return Gdk::Rectangle(int(x), int(y), rect.get_width(), rect.get_height());
}

}  // namespace

void WorkspaceSidebarView::installInteractions() {
    // Keys reach the panel while the focus is inside it (the search field), before the window's own.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return handleKeyPress(keyval, state); }, false);
    add_controller(keys);
    // A row's own menu is asked first, so the panel looks at secondary presses on the way down.
    auto rowMenu = makeContextClick([this](double x, double y) { showCellMenu(x, y); },
                                    [this](double x, double y) { return menuCellAt(x, y) != nullptr; });
    rowMenu->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    add_controller(rowMenu);
    // What nothing below handled: the Saved heading's strip and empty space.
    add_controller(makeContextClick([this](double x, double y) { showPanelMenu(x, y); },
                                    [this](double x, double y) { return panelMenuAt(x, y) != nullptr; }));
}

bool WorkspaceSidebarView::handleKeyPress(guint keyval, Gdk::ModifierType state) {
    auto& shortcuts = BrowserShortcuts::shared();
    const WorkspaceKeyBindings bindings{[&shortcuts] { return shortcuts.isRecording; },
                                        [&shortcuts](const std::string& id) { return shortcuts.binding(id); }};
    WorkspaceKeyActions actions;
    if (onSelectTabNumber) actions.selectTab = [this](int number) { onSelectTabNumber(number); };
    // Back and Forward run as a click on their buttons would, and only while those are enabled.
    if (backButton_->get_sensitive()) actions.back = [this] { backButton_->activate(); };
    if (forwardButton_->get_sensitive()) actions.forward = [this] { forwardButton_->activate(); };
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    const bool textField = focus && (GTK_IS_EDITABLE(focus->gobj()) || GTK_IS_TEXT_VIEW(focus->gobj()));
    const auto pressed = shortcut_accelerators::shortcutFromKeyPress(keyval, static_cast<GdkModifierType>(state));
    return performWorkspaceKeyEquivalent(pressed, textField, bindings, actions);
}

void WorkspaceSidebarView::setDownloads(bool shown, std::optional<double> progress) {
    downloadsButton_->setProgress(progress);
    downloadsButton_->set_visible(shown);
}

void WorkspaceSidebarView::setUpdateOffer(const std::optional<std::string>& tooltip) {
    setTooltipText(*updateButton_, tooltip.value_or(""));
    updateButton_->set_visible(tooltip.has_value());
}

SidebarTabCell* WorkspaceSidebarView::menuCellAt(double x, double y) {
    for (Gtk::Widget* widget = pick(x, y); widget && widget != this; widget = widget->get_parent()) {
        if (widget == &savedScroll_) return nullptr;  // the saved-links outline has menus of its own
        if (auto* cell = dynamic_cast<SidebarTabCell*>(widget)) {
            // Wired for its menu first: a menu offers only what the window answers.
            if (const auto* tab = tabForKey(cell->representedKey())) wireTabCell(*cell, *tab, true);
            else if (const auto* pin = pinForKey(cell->representedKey())) wirePinCell(*cell, *pin, true);
            return cell->makeContextMenu() ? cell : nullptr;
        }
    }
    return nullptr;
}

bool WorkspaceSidebarView::showCellMenu(double x, double y) {
    auto* cell = menuCellAt(x, y);
    if (!cell) return false;
    double cx = 0, cy = 0;
    return translate_coordinates(*cell, x, y, cx, cy) && cell->showContextMenu(cx, cy);
}

Glib::RefPtr<Gio::MenuModel> WorkspaceSidebarView::panelMenuAt(double x, double y) {
    // The saved-links outline answers presses on its own rows on release: a claim here would cancel them.
    for (Gtk::Widget* widget = pick(x, y); widget && widget != this; widget = widget->get_parent())
        if (widget == &savedList_->outlineView()) return {};
    Glib::RefPtr<Gio::MenuModel> model;
    // The Saved heading's strip: the full width, from 5 below the heading, 28 high.
    const double up = get_height() - y, stripY = layout_.savedHeading.y - 5;
    if (layout_.savedHeadingShown && up >= stripY && up < stripY + 28) {
        model = savedList_->contextMenuForEmptyArea();
        if (model && model->get_n_items() == 0) model.reset();
    }
    if (!model && onMenuForEmptySpace) model = onMenuForEmptySpace();
    return model;
}

bool WorkspaceSidebarView::showPanelMenu(double x, double y) {
    auto model = panelMenuAt(x, y);
    if (!model) return false;
    popUpContextMenu(panelMenu_, *this, model, x, y);
    return true;
}

std::optional<Gdk::Rectangle> WorkspaceSidebarView::savedLinkIconFrame(const std::string& linkID) {
    if (!layout_.savedHeadingShown || !savedHeading_.get_child_visible()) return std::nullopt;
    const auto scrollFrame = frameIn(savedScroll_, *this, Gdk::Rectangle(0, 0, savedScroll_.get_width(), savedScroll_.get_height()));
    if (auto icon = savedList_->iconFrame(linkID); icon && scrollFrame)
        if (auto frame = frameIn(savedList_->outlineView(), *this, *icon); frame && frame->intersects(*scrollFrame)) return frame;
    return frameIn(savedHeading_, *this, Gdk::Rectangle(0, 0, savedHeading_.get_width(), savedHeading_.get_height()));
}

const WorkspaceTabSummary* WorkspaceSidebarView::tabForKey(const std::string& key) const {
    const std::string prefix = "tab:";
    if (key.rfind(prefix, 0) != 0) return nullptr;
    const std::string id = key.substr(prefix.size());
    for (const auto& pin : pins_)
        if (pin.tab && pin.tab->id == id) return &*pin.tab;
    for (const auto& tab : tabs_list_)
        if (tab.id == id) return &tab;
    return nullptr;
}

const WorkspacePinSummary* WorkspaceSidebarView::pinForKey(const std::string& key) const {
    const std::string prefix = "pin:";
    if (key.rfind(prefix, 0) != 0) return nullptr;
    for (const auto& pin : pins_)
        if (!pin.tab && pin.id == key.substr(prefix.size())) return &pin;
    return nullptr;
}

void WorkspaceSidebarView::wirePinCell(SidebarTabCell& cell, const WorkspacePinSummary& pin, bool forMenu) {
    const bool g = forMenu;
    cell.onClose = reporting(onUnpin, pin.id, g);
    cell.onPin = nullptr;
    cell.onOpenInNewTab = nullptr;
    cell.onShowVolume = cell.onHideVolume = cell.onTogglePictureInPicture = cell.onToggleCamera = cell.onToggleMicrophone = nullptr;
    cell.onChangeVolume = nullptr;
    SidebarCellMenuActions menu;
    menu.onScheduleOpen = reporting(onScheduleOpen, pin.id, g);
    if (onCopyURL || !g)
        menu.onCopyURL = [this, url = pin.url] {
            if (onCopyURL) onCopyURL(url);
        };
    cell.menuActions = std::move(menu);
}

void WorkspaceSidebarView::wireTabCell(SidebarTabCell& cell, const WorkspaceTabSummary& tab, bool forMenu) {
    const std::string id = tab.id;
    const bool g = forMenu;
    // The page address: the tab's own, else the address its detail shows; the page items need one.
    const auto address = tab.url ? tab.url : Url::parse(tab.detail);
    cell.onClose = reporting(onClose, id, g);
    cell.onPin = address ? reporting(onTogglePin, id, g) : nullptr;
    cell.onOpenInNewTab = nullptr;  // a middle click closes an open tab
    cell.onShowVolume = reporting(onShowVolume, id, g);
    cell.onHideVolume = reporting(onHideVolume, id, g);
    cell.onChangeVolume = reporting(onChangeVolume, id, g);
    cell.onTogglePictureInPicture = reporting(onTogglePictureInPicture, id, g);
    cell.onToggleCamera = reporting(onToggleCamera, id, g);
    cell.onToggleMicrophone = reporting(onToggleMicrophone, id, g);

    // Open tabs of pinned sites come first, as in the tab order.
    std::size_t count = 0;
    for (const auto& pin : allPins) count += pin.tab ? 1 : 0;
    std::size_t index = count;
    for (std::size_t i = 0; i < allTabs.size(); ++i)
        if (allTabs[i].id == id) index = count + i;
    count += allTabs.size();

    SidebarCellMenuActions menu;
    menu.onToggleMute = reporting(onToggleMute, id, g);
    menu.isSavedLink = tab.isSaved;
    if (address) {
        menu.onSaveLink = reporting(onToggleSaved, id, g);
        if (onCopyURL || !g)
            menu.onCopyURL = [this, url = *address] {
                if (onCopyURL) onCopyURL(url);
            };
        menu.onDuplicate = reporting(onDuplicateTab, id, g);
        menu.onMakeApp = reporting(onMakeAppFromTab, id, g);
        menu.onUnload = reporting(onUnloadTab, id, g);
        menu.onScheduleUnload = reporting(onScheduleUnload, id, g);
        menu.onReload = reporting(onReloadTab, id, g);
        menu.onClearCacheAndReload = reporting(onClearCacheAndReloadTab, id, g);
        menu.onClearAllAndReload = reporting(onClearAllAndReloadTab, id, g);
    }
    menu.onToggleCloseAfterUnload = calling(onToggleCloseAfterUnload, g);
    menu.closesAfterUnload = closesTabsAfterUnload;
    menu.onCloseAll = calling(onCloseAll, g);
    menu.onCloseOthers = reporting(onCloseOtherTabs, id, g);
    menu.onCloseBelow = reporting(onCloseTabsBelow, id, g);
    menu.canCloseOthers = count > 1;
    menu.canCloseBelow = index + 1 < count;
    menu.onMoveToNewWindow = reporting(onMoveTabToNewWindow, id, g);
    menu.canMoveToNewWindow = count > 1;
    if (tab.isInPictureInPicture) menu.pictureInPictureTitle = QM_TR("Exit Picture in Picture", "Workspace interface");
    else if (tab.canEnterPictureInPicture) menu.pictureInPictureTitle = QM_TR("Enter Picture in Picture", "Workspace interface");
    cell.menuActions = std::move(menu);
}

}  // namespace quenmar
