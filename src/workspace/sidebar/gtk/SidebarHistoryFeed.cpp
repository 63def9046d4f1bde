/*
 * Connects the panel's search to the history: a search change or history change leads to refresh,
 * which loads the history, has it grouped and hands the rows to the panel. One such pass runs at a
 * time, guarded by isWorking_, and requests made meanwhile collapse into needsAnother_. Both
 * answers check that the panel is still searching, since the search may end while they are under
 * way.
 */
#include "workspace/sidebar/gtk/SidebarHistoryFeed.h"

#include <glibmm/main.h>

#include <utility>

#include "data/gtk/FaviconServices.h"
#include "foundation/BackgroundWork.h"
#include "foundation/MainLoopStallLog.h"
#include "open/HistoryList.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

SidebarHistoryFeed::Rows SidebarHistoryFeed::standardRows() {
    Rows rows;
    // Parsing every address, grouping tens of thousands of visits and matching them take longer than a frame.
    rows.group = [](HistorySnapshot history, sidebar::SearchMatcher search, std::function<void(SidebarHistoryRows)> done) {
        runInBackground<SidebarHistoryRows>(
            [history = std::move(history), search = std::move(search)] {
                // Runs off the main thread, which works because listRows is static and reads only
                // the result passed to it. The history is dereferenced here, so it must not be
                // null; loaded sees to that.
                return SidebarHistorySection::listRows(sidebar::searchHistory(*history, search, SystemClock::shared().now()));
            },
            std::move(done));
    };
    rows.icon = [](const Url& url) -> WorkspaceImage { return favicons::cachedIcon(url); };
    return rows;
}

SidebarHistoryFeed::SidebarHistoryFeed(WorkspaceSidebarView& panel, HistorySource& history, Rows rows)
    : panel_(panel), history_(history), rows_(std::move(rows)) {
    const auto self = anchor_.ref();
    panel_.onSearchChange = self.bind([](SidebarHistoryFeed& feed) { feed.searchChanged(); });
    panel_.onDeleteHistoryURL = self.bind([](SidebarHistoryFeed& feed, const Url& url) { feed.history_.remove({url}); });
    const auto removeAll = self.bind([](SidebarHistoryFeed& feed, const std::vector<Url>& urls) { feed.history_.remove(urls); });
    panel_.onDeleteHistoryDomain = removeAll;
    panel_.onDeleteHistoryBelow = removeAll;
    panel_.onClearHistory = self.bind([](SidebarHistoryFeed& feed, std::optional<int> days) { feed.history_.clear(days); });
    panel_.historySection().iconLookup = rows_.icon;
    history_.addObserver(*this);
}

SidebarHistoryFeed::~SidebarHistoryFeed() {
    // Stops new notifications before the rest is torn down. The idle callback holds this directly
    // instead of going through anchor_, so it has to be disconnected too.
    history_.removeObserver(*this);
    anchor_.cut();
    pendingRefresh_.disconnect();
}

void SidebarHistoryFeed::searchChanged() {
    if (panel_.isSearching()) return refresh();
    // A pass already under way is not cancelled; loaded or grouped drops its result.
    pendingRefresh_.disconnect();
    // Nothing shows the visits until the next search, which reads the history again.
    if (std::exchange(showsHistory_, false)) panel_.applyHistory(SidebarHistoryRows());
}

void SidebarHistoryFeed::historyDidChange() {
    if (!panel_.isSearching() || pendingRefresh_.connected()) return;
    // A page load changes the history several times in a row (visit, title): one refresh takes them all.
    pendingRefresh_ = Glib::signal_idle().connect([this] {
        refresh();
        // Returning false removes the idle handler after one run.
        return false;
    });
}

void SidebarHistoryFeed::refresh() {
    pendingRefresh_.disconnect();
    if (isWorking_) {
        // Three keystrokes during a pass still cause just one more.
        needsAnother_ = true;
        return;
    }
    isWorking_ = true;
    // The panel lists nothing from a history it cannot read.
    history_.load(anchor_.ref().bind([](SidebarHistoryFeed& feed, HistorySnapshot history) { feed.loaded(std::move(history)); }));
}

void SidebarHistoryFeed::loaded(HistorySnapshot history) {
    if (!panel_.isSearching()) {
        // Without this reset every later refresh would only set needsAnother_ and never load.
        isWorking_ = needsAnother_ = false;
        return;
    }
    if (!history) history = std::make_shared<const HistoryList>();
    // The search is read now rather than when the load began, so text typed during the load is
    // already used.
    rows_.group(std::move(history), panel_.search(),
                anchor_.ref().bind([](SidebarHistoryFeed& feed, SidebarHistoryRows rows) { feed.grouped(std::move(rows)); }));
}

void SidebarHistoryFeed::grouped(SidebarHistoryRows rows) {
    const MainLoopSection section("sidebar-history-rows");
    // Must come before the refresh below, which would otherwise take the pass as still running.
    isWorking_ = false;
    if (!panel_.isSearching()) {
        needsAnother_ = false;
        return;
    }
    showsHistory_ = true;
    panel_.applyHistory(std::move(rows));
    if (std::exchange(needsAnother_, false)) refresh();
}

}  // namespace quenmar
