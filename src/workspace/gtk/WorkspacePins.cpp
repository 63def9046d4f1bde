// Pinned-site tabs of a browser window: one tab per stored pin, first in the list and in pin order, kept
// in step with the other windows through "PinnedSitesDidChange".
#include "workspace/gtk/WorkspaceController.h"
#include "workspace/gtk/WorkspacePageState.h"

#include <algorithm>

#include "app/gtk/QuenmarApplication.h"
#include "data/SystemService.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/JsonConventions.h"

namespace quenmar {
namespace {
std::optional<std::string> pinsFolder() { return SystemService::dataDirectory("Data"); }

// A pins write that failed on the writer is told as a failed change always was.
void beepLater() {
    if (auto display = Gdk::Display::get_default()) display->beep();
}

}  // namespace

// Asked of the running application, which decided its mode at launch.
bool WorkspaceController::inGeneratedApp() {
    auto* application = g_application_get_default();
    if (!application) return false;
    // g_application_get_default lends its pointer, so false is passed to wrap it without adding a
    // reference.
    auto* browser = dynamic_cast<QuenmarApplication*>(Glib::wrap_auto(G_OBJECT(application), false));
    return browser && browser->isGeneratedApp();
}

// Brings the tabs in line with pinnedSites_, which must be up to date before the call. The plan is
// made once, then carried out by tab id, skipping ids that no longer have a tab. Unpinned tabs
// stay open as ordinary ones, dropped ones are closed, and a missing pin gets an unloaded tab. App
// and popup windows take no part.
void WorkspaceController::syncPinnedTabs() {
    if (isApp_ || isPopup_ || inGeneratedApp()) return;
    const auto plan = planPinnedTabs(tabList_.pinSlots(), pinnedSites_);
    for (const auto& id : plan.unpinned)
        if (auto* t = tab(id)) tabList_.setPinnedSiteID(*t, std::nullopt);
    // Copies of a pin's tab without a running page are merged into it; closing them loses nothing.
    for (const auto& id : plan.dropped) {
        if (auto* t = tab(id)) {
            tabList_.setPinnedSiteID(*t, std::nullopt);
            closeTab(id, false);
        }
    }
    for (const auto& pin : plan.missing) {
        auto& made = makeTab(std::nullopt, 0, true);
        tabList_.setPinnedSiteID(made, pin.id);
        made.address = pin.url.str();
        // The new tab shows the pin's address and title at once, while the load itself is left
        // pending.
        made.pendingURL = pin.url.str();
        made.restoredTitle = pin.title;
        made.favicon = nullptr;
        // A private tab stays without an icon, so the shared cache is not asked on its behalf.
        if (!made.isPrivate())
            made.favicon = cachedWorkspaceIcon(pin.url);
        tabList_.setUnloaded(made, true);
    }
    // Comes last, as the tabs just made have to be moved to their pins' places too.
    orderTabsByPins();
}

void WorkspaceController::orderTabsByPins() { tabList_.orderByPins(pinnedSites_); }

void WorkspaceController::togglePin(const std::string& tabID) {
    auto* t = tab(tabID);
    if (!t) return;
    // Unpinning comes before the window checks below, which only stop new pins from being made.
    if (t->pinnedSiteID) {
        unpin(*t->pinnedSiteID);
        return;
    }
    if (isApp_ || isPopup_ || inGeneratedApp()) return;
    const auto url = t->url();
    if (!canPinAddress(url)) return;
    // Both dereferences rely on canPinAddress having refused a missing or unreadable address.
    PinnedSite pin{makeUuid(), *Url::parse(*url), t->title()};
    auto updated = changePins(pinsFolder(), pinnedSites_, [pin](std::vector<PinnedSite>& list) {
        list.push_back(pin);
        return true;
    }, FileOperations::system(), beepLater);
    // No list back means the change was not made: the window keeps its old pins and tabs and only
    // beeps. The other pin changes below follow the same pattern.
    if (!updated) {
        beep();
        return;
    }
    pinnedSites_ = std::move(*updated);
    // The tab must carry the pin's id before pinsDidChange runs syncPinnedTabs, which would
    // otherwise find a pin without a tab and make a second one.
    tabList_.setPinnedSiteID(*t, pin.id);
    orderTabsByPins();
    pinsDidChange(std::nullopt);
}

// The pin goes but its tab stays open as an ordinary one; deletePin closes the tab as well.
void WorkspaceController::unpin(const std::string& pinID) {
    auto updated = changePins(pinsFolder(), pinnedSites_, [pinID](std::vector<PinnedSite>& list) { return removePin(list, pinID); },
                              FileOperations::system(), beepLater);
    if (!updated) {
        beep();
        return;
    }
    pinnedSites_ = std::move(*updated);
    if (auto index = tabForPin(tabList_.pinSlots(), pinID)) demoteTab(*tabs()[*index]);
    scheduleTicker().pinOpenSchedules().erase(pinID);
    pinsDidChange(std::nullopt);
}

void WorkspaceController::deletePin(const std::string& pinID) {
    auto updated = changePins(pinsFolder(), pinnedSites_, [pinID](std::vector<PinnedSite>& list) { return removePin(list, pinID); },
                              FileOperations::system(), beepLater);
    if (!updated) {
        beep();
        return;
    }
    pinnedSites_ = std::move(*updated);
    scheduleTicker().pinOpenSchedules().erase(pinID);
    if (auto index = tabForPin(tabList_.pinSlots(), pinID)) {
        auto& pinned = *tabs()[*index];
        // Copied because the string inside the tab would go away with the tab while closeTab is
        // still using it.
        const std::string id = pinned.id;
        demoteTab(pinned);
        closeTab(id, true);
    }
    // Naming the pin makes the other windows close their tabs for it; unpin names none.
    pinsDidChange(pinID);
}

void WorkspaceController::closeTabOrDeletePin(const std::string& tabID) {
    auto* t = tab(tabID);
    if (t && t->pinnedSiteID) deletePin(*t->pinnedSiteID);
    else closeTab(tabID, true);
}

// Inside the edit, quenmar::movePin is the free function that changes the list. Unqualified, the
// name would find this member instead.
void WorkspaceController::movePin(const std::string& pinID, long index) {
    auto updated = changePins(pinsFolder(), pinnedSites_,
                              [pinID, index](std::vector<PinnedSite>& list) { return quenmar::movePin(list, pinID, index); },
                              FileOperations::system(), beepLater);
    if (!updated) {
        beep();
        return;
    }
    pinnedSites_ = std::move(*updated);
    orderTabsByPins();
    pinsDidChange(std::nullopt);
}

void WorkspaceController::demoteTab(WorkspaceTab& demoted) { tabList_.demote(demoted.id); }

// The shared last step of a pin change made in this window; pinnedSites_ must already hold the new
// list. The window updates itself first, then tells the others.
void WorkspaceController::pinsDidChange(const std::optional<std::string>& removedPinID) {
    syncPinnedTabs();
    refreshPresentation(true);
    nlohmann::json info = nullptr;
    if (removedPinID) info = {{kRemovedPinIDKey, *removedPinID}};
    // Sent with this window as the object, by which pinsChangedElsewhere knows its own message and
    // ignores it.
    NotificationCenter::defaultCenter().post(kPinnedSitesDidChange, this, std::move(info));
}

void WorkspaceController::pinsChangedElsewhere(const Notification& notification) {
    if (notification.object == this || closing_) return;
    auto folder = pinsFolder();
    // The pins are read from the store again, not from the message; without a data folder the list
    // becomes empty.
    pinnedSites_ = folder ? PinnedSitesStore::forFolder(*folder).pins() : std::vector<PinnedSite>{};
    if (notification.userInfo.is_object()) {
        auto removed = notification.userInfo.find(kRemovedPinIDKey);
        if (removed != notification.userInfo.end() && removed->is_string()) {
            // Done before syncPinnedTabs, which would find the pin gone from the list and could
            // leave its tab open as an ordinary one.
            if (auto index = tabForPin(tabList_.pinSlots(), removed->get<std::string>())) {
                auto& pinned = *tabs()[*index];
                const std::string id = pinned.id;
                demoteTab(pinned);
                closeTab(id, false);  // only the window that deleted the pin remembers its tab
            }
        }
    }
    syncPinnedTabs();
    refreshPresentation(true);
}

void WorkspaceController::openPinnedSite(const std::string& pinID) {
    if (auto index = tabForPin(tabList_.pinSlots(), pinID)) {
        auto& pinned = *tabs()[*index];
        // Selecting the tab that is already selected would change nothing, so that one is asked to
        // show its page in case it is unloaded.
        if (&pinned != selectedTab()) selectTab(pinned);
        else showUnloadedTab(pinned.id);
        return;
    }
    auto pin = std::find_if(pinnedSites_.begin(), pinnedSites_.end(), [&](const PinnedSite& p) { return p.id == pinID; });
    // Reached when this window has no tab for the pin, as in a popup, which syncPinnedTabs skips.
    // An unknown pin id does nothing, and neither does an app window.
    if (pin != pinnedSites_.end() && !isApp_) open(pin->url.str(), true);
}

void WorkspaceController::beep() {
    if (auto display = Gdk::Display::get_default()) display->beep();
}

}  // namespace quenmar
