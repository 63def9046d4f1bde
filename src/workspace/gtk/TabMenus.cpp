/*
 * Builds a tab's context menu and carries out the tab actions behind it. makeContextMenu gathers
 * the tab's present state into plain facts, turns them into flags and entries, and returns a menu
 * model whose items carry the tab's id. Choosing an item activates a window action, which finds
 * the tab again by that id, so a tab closed in the meantime is simply not found. installActions
 * therefore has to run on the window before the items can do anything.
 */
#include "workspace/gtk/TabMenus.h"

#include <algorithm>

#include "base/BrowserSettings.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"
#include "open/SavedLinkLibrary.h"
#include "workspace/TabMenuItems.h"
#include "workspace/WorkspaceRules.h"
#include "workspace/chrome/gtk/WorkspaceTabContextMenu.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
// Any engine state other than active or muted counts as no capture.
CaptureState captureState(WebKitMediaCaptureState state) {
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE) return CaptureState::active;
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_MUTED) return CaptureState::muted;
    return CaptureState::none;
}
}  // namespace

TabMenus::TabMenus(WorkspaceWindowContext& window) : window_(window) {}

void TabMenus::installActions(Gtk::ApplicationWindow& w) {
    const auto weak = anchor_.ref();
    auto addForTab = [&](const char* name, std::function<void(TabMenus&, const std::string&)> body) {
        addTabAction<TabMenus>(w, name, weak, body);
    };
    addForTab("duplicateTab", [](TabMenus& m, const std::string& id) { m.window_.duplicateTab(id); });
    addForTab("moveTabToNewWindow", [](TabMenus& m, const std::string& id) { m.window_.moveTabToNewWindow(id); });
    addForTab("closeOtherTabs", [](TabMenus& m, const std::string& id) { m.closeOtherTabs(id, false); });
    // The true flag limits closing to the tabs below the kept one.
    addForTab("closeTabsBelow", [](TabMenus& m, const std::string& id) { m.closeOtherTabs(id, true); });
    addForTab("copyTabURL", [](TabMenus& m, const std::string& id) { m.copyTabURL(id); });
    addForTab("makeAppFromTab", [](TabMenus& m, const std::string& id) { m.makeAppFromTab(id); });
    addWindowAction<TabMenus>(w, "closeAllTabs", weak, [](TabMenus& m) { m.closeAllTabs(); });
    // The action's state only mirrors the shared setting, so that the menu item can show a check
    // mark.
    auto closeAfterUnload = Gio::SimpleAction::create_bool("toggleCloseTabAfterUnload", BrowserSettings::shared().closeTabAfterUnload());
    // The handler holds a plain pointer because a counted reference to the action inside its own
    // signal would keep it alive for good. The handler cannot outlive the action, so the pointer
    // stays valid.
    closeAfterUnload->signal_activate().connect([action = closeAfterUnload.get()](const Glib::VariantBase&) {
        const bool value = !BrowserSettings::shared().closeTabAfterUnload();
        BrowserSettings::shared().setCloseTabAfterUnload(value);
        action->set_state(Glib::Variant<bool>::create(value));
    });
    w.add_action(closeAfterUnload);
}

Glib::RefPtr<Gio::Menu> TabMenus::makeContextMenu(const std::string& tabID) {
    auto* target = window_.tab(tabID);
    if (!target) return {};
    auto& list = window_.tabList();
    TabMenuFacts facts;
    facts.tabID = tabID;
    facts.hasURL = target->url().has_value();
    facts.offersSavedLinks = !window_.isAppWindow();
    // An address that does not parse still counts as present above, but it is never looked up
    // among the saved links.
    if (auto url = target->url() ? Url::parse(*target->url()) : std::nullopt) facts.isSavedLink = SavedLinkLibrary::shared().contains(*url);
    facts.isPinned = target->isPinned();
    facts.tabCount = list.size();
    facts.index = list.indexOf(*target);
    facts.isSidebarLayout = window_.layout().showsTabsInColumn();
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
    const auto flags = makeTabContextMenuFlags(facts, SystemClock::shared().now());
    // The check mark comes from this window's action, while the setting is shared and may have
    // been changed through another window. The state is therefore brought up to date each time a
    // menu is made.
    if (auto* w = window_.hostWindow()) setActionCheckState(*w, "toggleCloseTabAfterUnload", flags.closesAfterUnload);
    return makeTabContextMenuModel(tabContextMenuEntries(flags), tabID);
}

void TabMenus::closeOtherTabs(const std::string& keptID, bool below) {
    if (window_.isAppWindow()) return;
    auto* kept = window_.tab(keptID);
    if (!kept) return;
    auto& list = window_.tabList();
    // Ids are collected before anything closes, since closing a tab shifts the indexes that
    // closeOtherVictims returned.
    std::vector<std::string> victims;
    for (auto index : closeOtherVictims(list.size(), list.indexOf(*kept), below)) victims.push_back(list.at(index).id);
    auto* selected = window_.selectedTab();
    // If the selected tab is about to close, the kept one is selected first, so the selection does
    // not wander through tabs that are closing too.
    if (selected && std::find(victims.begin(), victims.end(), selected->id) != victims.end()) window_.selectTab(*kept);
    for (const auto& id : victims) window_.closeTab(id, true);
}

void TabMenus::closeAllTabs() {
    // The ids are copied first because closing tabs changes the list being walked.
    std::vector<std::string> ids;
    for (const auto& tab : window_.tabList().tabs()) ids.push_back(tab->id);
    for (const auto& id : ids) window_.closeTab(id, true);
}

void TabMenus::copyTabURL(const std::string& tabID) {
    auto* tab = window_.tab(tabID);
    // The clipboard is reached through the host window, so without one nothing is copied.
    auto* w = window_.hostWindow();
    if (tab && tab->url() && w) w->get_clipboard()->set_text(*tab->url());
}

QMItemRef TabMenus::appItemForTab(const WorkspaceTab& tab) {
    // A tab still waiting for its page offers the address it was given.
    const auto address = Url::parse(tab.url().value_or(tab.address));
    // Without an address that parses there is no item, even if the tab was opened from one.
    if (!address) return nullptr;
    // The tab's own item is reused; otherwise each call makes a new link item with a fresh id.
    return tab.openedItem ? tab.openedItem : std::make_shared<QMItem>(makeUuid(), "url", address->str());
}

void TabMenus::makeAppFromTab(const std::string& tabID) {
    auto* tab = window_.tab(tabID);
    if (auto item = tab ? appItemForTab(*tab) : nullptr) CreateAppWindowController::show(item);
}

}  // namespace quenmar
