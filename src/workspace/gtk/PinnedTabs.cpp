/*
 * Keeps a window's pinned tabs in step with the stored pins, of which sites_ is this window's
 * copy. A change goes through applyChange, which replaces the copy only on success; pinsDidChange
 * then syncs the tabs and posts a notification. The other windows' PinnedTabs answer it by reading
 * the store again and syncing too. start() has to run first, since it reads the pins and
 * subscribes to that notification.
 */
#include "workspace/gtk/PinnedTabs.h"

#include <algorithm>

#include "base/gtk/ApplicationRole.h"
#include "data/SystemService.h"
#include "foundation/JsonConventions.h"
#include "workspace/PinnedTabRules.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {
std::optional<std::string> pinsFolder() { return SystemService::dataDirectory("Data"); }

// A pins write that failed on the writer is told as a failed change always was.
void beepLater() {
    if (auto display = Gdk::Display::get_default()) display->beep();
}

}  // namespace

PinnedTabs::PinnedTabs(WorkspaceWindowContext& window) : window_(window) {}

bool PinnedTabs::inGeneratedApp() {
    const auto* role = ApplicationRole::ofDefaultApplication();
    return role && role->isGeneratedApp();
}

// Windows that keep no pins are left alone by sync, and togglePin adds no pin from them.
bool PinnedTabs::keepsPins() const { return !window_.isAppWindow() && !window_.isPopupWindow() && !inGeneratedApp(); }

void PinnedTabs::start() {
    // Pins that cannot be read leave the window without pinned tabs; the file stays as it is.
    if (auto folder = pinsFolder()) sites_ = pinsOrNone(PinnedSitesStore::forFolder(*folder).pins());
    observation_ = NotificationCenter::defaultCenter().addObserver(
        kPinnedSitesDidChange, anchor_.ref().bind([](PinnedTabs& pins, const Notification& n) { pins.changedElsewhere(n); }));
}

// The pointer leads into sites_ and is valid only until that list is next replaced; an unknown id
// gives null.
const PinnedSite* PinnedTabs::site(const std::string& pinID) const {
    auto pin = std::find_if(sites_.begin(), sites_.end(), [&](const PinnedSite& p) { return p.id == pinID; });
    return pin == sites_.end() ? nullptr : &*pin;
}

// Compares the tabs' pin slots with sites_ and carries out the plan: tabs without a valid pin
// become ordinary, surplus copies are closed, and pins without a tab get one.
void PinnedTabs::sync() {
    if (!keepsPins()) return;
    auto& list = window_.tabList();
    const auto plan = planPinnedTabs(list.pinSlots(), sites_);
    for (const auto& id : plan.unpinned)
        if (auto* t = list.find(id)) list.setPinnedSiteID(*t, std::nullopt);
    // Copies of a pin's tab without a running page are merged into it; closing them loses nothing.
    for (const auto& id : plan.dropped) {
        if (auto* t = list.find(id)) {
            // The link to the pin goes first, so the tab being closed no longer claims it.
            list.setPinnedSiteID(*t, std::nullopt);
            window_.closeTab(id, false);
        }
    }
    for (const auto& pin : plan.missing) {
        // The new tab only carries the pin's address, title and icon and is marked unloaded, so no
        // page is loaded here. A private tab goes without the cached icon.
        auto& made = window_.addTab(std::nullopt, 0, true);
        list.setPinnedSiteID(made, pin.id);
        made.address = pin.url.str();
        made.pendingURL = pin.url.str();
        made.restoredTitle = pin.title;
        made.favicon = nullptr;
        if (!made.isPrivate()) made.favicon = cachedWorkspaceIcon(pin.url);
        list.setUnloaded(made, true);
    }
    // Comes last, so that the tabs just made are put in pin order as well.
    orderTabs();
}

void PinnedTabs::orderTabs() { window_.tabList().orderByPins(sites_); }

// The change edits a list of pins and returns false to refuse. If no new list comes back, sites_
// stays as it was, the window beeps and the caller must stop.
bool PinnedTabs::applyChange(const std::function<bool(std::vector<PinnedSite>&)>& change) {
    auto updated = changePins(pinsFolder(), sites_, change, FileOperations::system(), beepLater);
    if (!updated) {
        window_.beep();
        return false;
    }
    sites_ = std::move(*updated);
    return true;
}

void PinnedTabs::togglePin(const std::string& tabID) {
    auto* t = window_.tab(tabID);
    if (!t) return;
    // Asked before keepsPins, so a tab that has a pin can be unpinned in any window.
    if (t->pinnedSiteID) {
        unpin(*t->pinnedSiteID);
        return;
    }
    if (!keepsPins()) return;
    const auto url = t->url();
    // Has to come before the two dereferences below, which need an address that is present and
    // parses.
    if (!canPinAddress(url)) return;
    PinnedSite pin{makeUuid(), *Url::parse(*url), t->title()};
    if (!applyChange([pin](std::vector<PinnedSite>& list) {
            list.push_back(pin);
            return true;
        }))
        return;
    // The tab must carry the pin's id before pinsDidChange syncs, or the new pin would seem to
    // have no tab and get a second one.
    window_.tabList().setPinnedSiteID(*t, pin.id);
    orderTabs();
    pinsDidChange(std::nullopt);
}

// The tab stays open as an ordinary one, whereas deletePin closes it.
void PinnedTabs::unpin(const std::string& pinID) {
    if (!applyChange([pinID](std::vector<PinnedSite>& list) { return removePin(list, pinID); })) return;
    auto& list = window_.tabList();
    if (auto index = tabForPin(list.pinSlots(), pinID)) list.demote(list.at(*index).id);
    if (pinRemoved) pinRemoved(pinID);
    pinsDidChange(std::nullopt);
}

void PinnedTabs::deletePin(const std::string& pinID) {
    if (!applyChange([pinID](std::vector<PinnedSite>& list) { return removePin(list, pinID); })) return;
    if (pinRemoved) pinRemoved(pinID);
    // Must run before pinsDidChange, whose sync would merely unpin the tab and leave it open.
    demoteAndClose(pinID, true);
    pinsDidChange(pinID);
}

void PinnedTabs::demoteAndClose(const std::string& pinID, bool remembersClosedTab) {
    auto& list = window_.tabList();
    auto index = tabForPin(list.pinSlots(), pinID);
    if (!index) return;
    // Closing goes by id, so it does not depend on where the tab stands after demote.
    const std::string id = list.at(*index).id;
    list.demote(id);
    window_.closeTab(id, remembersClosedTab);
}

void PinnedTabs::closeTabOrDeletePin(const std::string& tabID) {
    auto* t = window_.tab(tabID);
    if (t && t->pinnedSiteID) deletePin(*t->pinnedSiteID);
    else window_.closeTab(tabID, true);
}

void PinnedTabs::movePin(const std::string& pinID, long index) {
    // The qualified name is needed because this member hides the free function movePin.
    if (!applyChange([pinID, index](std::vector<PinnedSite>& list) { return quenmar::movePin(list, pinID, index); })) return;
    orderTabs();
    pinsDidChange(std::nullopt);
}

void PinnedTabs::pinsDidChange(const std::optional<std::string>& removedPinID) {
    sync();
    window_.refreshPresentation(true);
    // Stays null unless a pin was deleted; receivers look for the removed id only in an object.
    nlohmann::json info = nullptr;
    if (removedPinID) info = {{kRemovedPinIDKey, *removedPinID}};
    NotificationCenter::defaultCenter().post(kPinnedSitesDidChange, this, std::move(info));
}

void PinnedTabs::changedElsewhere(const Notification& notification) {
    // The sender has synced already and skips its own notification, recognised by the object it
    // was posted with.
    if (notification.object == this || window_.isClosing()) return;
    auto folder = pinsFolder();
    sites_ = folder ? pinsOrNone(PinnedSitesStore::forFolder(*folder).pins()) : std::vector<PinnedSite>{};
    if (notification.userInfo.is_object()) {
        auto removed = notification.userInfo.find(kRemovedPinIDKey);
        // Only the window that deleted the pin remembers its tab.
        if (removed != notification.userInfo.end() && removed->is_string()) demoteAndClose(removed->get<std::string>(), false);
    }
    sync();
    window_.refreshPresentation(true);
}

void PinnedTabs::openPinnedSite(const std::string& pinID) {
    auto& list = window_.tabList();
    // A pin's tab that is not selected gets selected, a selected but unloaded one is shown again,
    // and a selected loaded one is left as it is.
    if (auto index = tabForPin(list.pinSlots(), pinID)) {
        auto& pinned = list.at(*index);
        if (&pinned != list.selected()) window_.selectTab(pinned);
        else if (pinned.isUnloaded) window_.showSelectedTab(pinned);
        return;
    }
    auto* pin = site(pinID);
    // Reached when the pin has no tab here: its address is opened instead. An unknown pin or an
    // app window opens nothing.
    if (pin && !window_.isAppWindow()) window_.open(pin->url.str(), true);
}

}  // namespace quenmar
