#pragma once
// A browser window's pinned-site tabs: one tab per stored pin, first in the list and in pin order, kept in
// step with the other windows through "PinnedSitesDidChange".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/PinnedSites.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class PinnedTabs {
public:
    explicit PinnedTabs(WorkspaceWindowContext& window);
    PinnedTabs(const PinnedTabs&) = delete;
    PinnedTabs& operator=(const PinnedTabs&) = delete;

    // Reads the stored pins and follows the other windows' changes from now on.
    void start();
    const std::vector<PinnedSite>& sites() const { return sites_; }
    const PinnedSite* site(const std::string& pinID) const;

    void sync();
    void orderTabs();
    void togglePin(const std::string& tabID);
    void unpin(const std::string& pinID);
    void deletePin(const std::string& pinID);
    void closeTabOrDeletePin(const std::string& tabID);
    void movePin(const std::string& pinID, long index);
    void openPinnedSite(const std::string& pinID);
    // This window changed the pins: its tabs follow, and the other windows hear of it.
    void pinsDidChange(const std::optional<std::string>& removedPinID);

    // Told of a pin that no longer exists (its open schedule goes with it).
    std::function<void(const std::string& pinID)> pinRemoved;

    // Asked of the running application, which decided its mode at launch.
    static bool inGeneratedApp();

private:
    bool keepsPins() const;
    bool applyChange(const std::function<bool(std::vector<PinnedSite>&)>& change);
    void changedElsewhere(const Notification& notification);
    void demoteAndClose(const std::string& pinID, bool remembersClosedTab);

    WorkspaceWindowContext& window_;
    std::vector<PinnedSite> sites_;
    ObserverToken observation_;
    WeakAnchor<PinnedTabs> anchor_{this};
};

}  // namespace quenmar
