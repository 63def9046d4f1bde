#pragma once
// Feeds the sidebar panel's History section from the browser's history while the panel's search is
// active, and takes the section's deletions and its Clear menu to the history. A long history is
// summarised and grouped off the main thread; changes that arrive in a burst are taken once.
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "data/HistorySource.h"
#include "foundation/WeakReference.h"
#include "open/StoreHistorySource.h"
#include "workspace/sidebar/SidebarHistory.h"
#include "workspace/sidebar/gtk/SidebarHistorySection.h"

namespace quenmar {

class WorkspaceSidebarView;

class SidebarHistoryFeed final : private HistoryObserver {
public:
    // How the feed makes and draws the section's rows.
    struct Rows {
        // Summarises, groups and finds the search's rows on another thread; answers on the main loop.
        std::function<void(HistorySnapshot, sidebar::SearchMatcher, std::function<void(SidebarHistoryRows)>)> group;
        std::function<WorkspaceImage(const Url&)> icon;
    };
    // Grouped off the main thread, with the cached favicons.
    static Rows standardRows();

    // Sets the panel's history callbacks and observes the history; the panel and the history outlive the feed.
    explicit SidebarHistoryFeed(WorkspaceSidebarView& panel, HistorySource& history = StoreHistorySource::shared(),
                                Rows rows = standardRows());
    ~SidebarHistoryFeed();
    SidebarHistoryFeed(const SidebarHistoryFeed&) = delete;
    SidebarHistoryFeed& operator=(const SidebarHistoryFeed&) = delete;

private:
    void searchChanged();
    void historyDidChange() override;
    void refresh();
    void loaded(HistorySnapshot history);
    void grouped(SidebarHistoryRows rows);

    WorkspaceSidebarView& panel_;
    HistorySource& history_;
    Rows rows_;
    sigc::connection pendingRefresh_;
    // One load and grouping at a time; a change meanwhile asks for another once it is done.
    bool isWorking_ = false;
    bool needsAnother_ = false;
    bool showsHistory_ = false;
    WeakAnchor<SidebarHistoryFeed> anchor_{this};
};

}  // namespace quenmar
