#pragma once
// The History window: the pages visited in the browser, newest first under day headings, with a
// search field and a "Clear History" menu. Pages open in a browser window, their addresses can be
// copied, and they can be deleted from the history. One window per process, kept when closed. The list
// is made off the main thread; the window shows the latest one asked for.
#include <gtkmm.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/gtk/FrameAutosave.h"
#include "base/gtk/QMWindowController.h"
#include "data/HistorySource.h"
#include "foundation/NotificationCenter.h"
#include "open/HistoryWindowModel.h"
#include "open/gtk/HistoryTableView.h"

namespace quenmar {

class HistoryWindowController : public QMWindowController, private HistoryObserver {
public:
    static std::shared_ptr<HistoryWindowController> shared();
    // The application's Show History command.
    static void showHistory();
    ~HistoryWindowController() override;

    // The stored history is reached only through the source, the shared history unless set; the window
    // observes it while it is set up. The source outlives the window.
    void setHistory(HistorySource& history);
    std::function<void(const Url&)> onOpen;
    std::function<Glib::RefPtr<Gdk::Texture>(const Url&)> favicon;

    void reloadHistory();
    std::vector<Url> selectedURLs() const;
    // The pages of a click or a context menu on one row.
    std::vector<Url> urls(long row) const;
    Glib::RefPtr<Gio::MenuModel> menu(long row);

    void openPages(const std::vector<Url>& targets);
    void copy(const std::vector<Url>& targets);
    void deletePages(const std::vector<Url>& targets);
    void focusSearch();

    bool needsReload() const { return needsReload_; }
    // What the window shows.
    const HistoryListing& listing() const { return listing_; }
    // A list asked for (a reload, a search) is still being made.
    bool isListing() const { return shownGeneration_ != requestedGeneration_; }
    // Blocks until the lists asked for so far are made; their answers still wait for the main loop (tests).
    static void waitUntilListsAreMade();
    HistoryTableView& table() { return table_; }
    Gtk::SearchEntry& searchField() { return searchField_; }

protected:
    HistoryWindowController();
    std::unique_ptr<Gtk::Window> makeWindow() override;
    void setupWindow() override;

private:
    enum class Request { reload, search };
    std::string query() const;
    void fill(const HistorySnapshot& items);
    // Runs the work on the model off the main thread; its listing is shown unless a later one was asked for.
    void list(Request request, std::function<HistoryListing(HistoryWindowModel&)> work);
    void listed(Request request, std::uint64_t generation, std::optional<HistoryListing> listing);
    void show(HistoryListing listing);
    void historyDidChange() override;
    void searchChanged();
    bool searchKeyPressed(guint keyval, Gdk::ModifierType state);
    bool isMinimized();
    void watchMinimizing();
    void addActions(Gtk::Window& window);

    // Touched only by the work run off the main thread, one after another.
    std::shared_ptr<HistoryWindowModel> model_ = std::make_shared<HistoryWindowModel>();
    HistoryListing listing_;
    // The list the model was last given to read or follow.
    HistorySnapshot given_;
    std::uint64_t requestedGeneration_ = 0;
    std::uint64_t shownGeneration_ = 0;
    // The latest listing asked for, read by the work: a search asked for before it is skipped.
    std::shared_ptr<std::atomic<std::uint64_t>> latestRequest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t forgottenReloads_ = 0;
    HistoryTableView table_;
    Gtk::SearchEntry searchField_;
    Gtk::MenuButton clearButton_;
    HistorySource* history_;
    bool observesHistory_ = false;
    bool needsReload_ = false;
    // Only the answer of the latest reload fills the window.
    std::uint64_t reloadGeneration_ = 0;
    bool wasMinimized_ = false;
    sigc::connection surfaceState_;
    std::unique_ptr<FrameAutosave> frameAutosave_;
};

}  // namespace quenmar
