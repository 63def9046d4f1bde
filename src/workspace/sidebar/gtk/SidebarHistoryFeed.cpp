#include "workspace/sidebar/gtk/SidebarHistoryFeed.h"

#include <glibmm/main.h>

#include <utility>

#include "data/gtk/FaviconServices.h"
#include "foundation/BackgroundWork.h"
#include "foundation/MainLoopStallLog.h"
#include "open/HistoryList.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

SidebarHistoryFeed::Source SidebarHistoryFeed::sharedHistory() {
    Source source;
    source.load = [](std::function<void(HistorySnapshot)> done) {
        // The panel lists nothing from a history it cannot read.
        SystemService::loadHistoryInBackground(
            [done = std::move(done)](const Result<HistorySnapshot>& read) { done(SystemService::historyOrEmpty(read)); });
    };
    source.remove = [](const std::vector<Url>& urls) { SystemService::removeHistory(urls); };
    source.clear = [](std::optional<int> days) { history_list::clearSharedHistory(days); };
    // Parsing every address, grouping tens of thousands of visits and matching them take longer than a frame.
    source.group = [](HistorySnapshot history, sidebar::SearchMatcher search, std::function<void(SidebarHistoryRows)> done) {
        runInBackground<SidebarHistoryRows>(
            [history = std::move(history), search = std::move(search)] {
                return SidebarHistorySection::listRows(sidebar::searchHistory(*history, search, SystemClock::shared().now()));
            },
            std::move(done));
    };
    source.icon = [](const Url& url) -> WorkspaceImage { return favicons::cachedIcon(url); };
    return source;
}

SidebarHistoryFeed::SidebarHistoryFeed(WorkspaceSidebarView& panel, Source source, NotificationCenter& center)
    : panel_(panel), source_(std::move(source)) {
    const auto self = anchor_.ref();
    panel_.onSearchChange = self.bind([](SidebarHistoryFeed& feed) { feed.searchChanged(); });
    panel_.onDeleteHistoryURL = [remove = source_.remove](const Url& url) { remove({url}); };
    panel_.onDeleteHistoryDomain = source_.remove;
    panel_.onDeleteHistoryBelow = source_.remove;
    panel_.onClearHistory = source_.clear;
    panel_.historySection().iconLookup = source_.icon;
    historyObservation_ = center.addObserver(kSystemServiceHistoryDidChange,
                                             self.bind([](SidebarHistoryFeed& feed, const Notification&) { feed.historyChanged(); }));
}

SidebarHistoryFeed::~SidebarHistoryFeed() {
    anchor_.cut();
    pendingRefresh_.disconnect();
}

void SidebarHistoryFeed::searchChanged() {
    if (panel_.isSearching()) return refresh();
    pendingRefresh_.disconnect();
    // Nothing shows the visits until the next search, which reads the history again.
    if (std::exchange(showsHistory_, false)) panel_.applyHistory(SidebarHistoryRows());
}

void SidebarHistoryFeed::historyChanged() {
    if (!panel_.isSearching() || pendingRefresh_.connected()) return;
    // A page load changes the history several times in a row (visit, title): one refresh takes them all.
    pendingRefresh_ = Glib::signal_idle().connect([this] {
        refresh();
        return false;
    });
}

void SidebarHistoryFeed::refresh() {
    pendingRefresh_.disconnect();
    if (isWorking_) {
        needsAnother_ = true;
        return;
    }
    isWorking_ = true;
    source_.load(anchor_.ref().bind([](SidebarHistoryFeed& feed, HistorySnapshot history) { feed.loaded(std::move(history)); }));
}

void SidebarHistoryFeed::loaded(HistorySnapshot history) {
    if (!panel_.isSearching()) {
        isWorking_ = needsAnother_ = false;
        return;
    }
    if (!history) history = std::make_shared<const HistoryList>();
    source_.group(std::move(history), panel_.search(),
                  anchor_.ref().bind([](SidebarHistoryFeed& feed, SidebarHistoryRows rows) { feed.grouped(std::move(rows)); }));
}

void SidebarHistoryFeed::grouped(SidebarHistoryRows rows) {
    const MainLoopSection section("sidebar-history-rows");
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
