#pragma once
// Feeds the sidebar panel's History section from the browser's history while the panel's search is
// active, and takes the section's deletions and its Clear menu to the history. A long history is
// summarised and grouped off the main thread; changes that arrive in a burst are taken once.
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "data/HistoryStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "workspace/sidebar/SidebarHistory.h"
#include "workspace/sidebar/gtk/SidebarHistorySection.h"

namespace quenmar {

class WorkspaceSidebarView;

class SidebarHistoryFeed {
public:
    // The history the feed reads and changes.
    struct Source {
        // Answers on the main loop, at once or later.
        std::function<void(std::function<void(HistorySnapshot)>)> load;
        std::function<void(const std::vector<Url>&)> remove;
        // Older than the days; all of it without.
        std::function<void(std::optional<int> days)> clear;
        // Summarises, groups and finds the search's rows on another thread; answers on the main loop.
        std::function<void(HistorySnapshot, sidebar::SearchMatcher, std::function<void(SidebarHistoryRows)>)> group;
        std::function<WorkspaceImage(const Url&)> icon;
    };
    // The process's shared history.
    static Source sharedHistory();

    // Sets the panel's history callbacks; the panel outlives the feed.
    explicit SidebarHistoryFeed(WorkspaceSidebarView& panel, Source source = sharedHistory(),
                                NotificationCenter& center = NotificationCenter::defaultCenter());
    ~SidebarHistoryFeed();
    SidebarHistoryFeed(const SidebarHistoryFeed&) = delete;
    SidebarHistoryFeed& operator=(const SidebarHistoryFeed&) = delete;

private:
    void searchChanged();
    void historyChanged();
    void refresh();
    void loaded(HistorySnapshot history);
    void grouped(SidebarHistoryRows rows);

    WorkspaceSidebarView& panel_;
    Source source_;
    ObserverToken historyObservation_;
    sigc::connection pendingRefresh_;
    // One load and grouping at a time; a change meanwhile asks for another once it is done.
    bool isWorking_ = false;
    bool needsAnother_ = false;
    bool showsHistory_ = false;
    WeakAnchor<SidebarHistoryFeed> anchor_{this};
};

}  // namespace quenmar
