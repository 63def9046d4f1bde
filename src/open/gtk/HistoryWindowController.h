#pragma once
// The History window: the pages visited in the browser, newest first under day headings, with a
// search field and a "Clear History" menu. Pages open in a browser window, their addresses can be
// copied, and they can be deleted from the history. One window per process, kept when closed.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/gtk/FrameAutosave.h"
#include "base/gtk/QMWindowController.h"
#include "data/HistoryStore.h"
#include "foundation/NotificationCenter.h"
#include "open/HistoryWindowModel.h"
#include "open/gtk/HistoryTableView.h"

namespace quenmar {

class HistoryWindowController : public QMWindowController {
public:
    static std::shared_ptr<HistoryWindowController> shared();
    // The application's Show History command.
    static void showHistory();
    ~HistoryWindowController() override;

    // The stored history is reached only through these. loadItems answers through its callback, at once
    // or later on the main loop; the window fills when the answer arrives.
    std::function<void(std::function<void(HistorySnapshot)>)> loadItems;
    // The changes from a list loadItems gave to its latest; nothing when unknown (the list is read whole).
    std::function<std::optional<HistoryChanges>(const HistorySnapshot&)> loadChanges;
    std::function<void(const std::vector<Url>&)> deleteURLs;
    std::function<void(std::optional<int> days)> clearHistory;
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
    const HistoryWindowModel& model() const { return model_; }
    HistoryTableView& table() { return table_; }
    Gtk::SearchEntry& searchField() { return searchField_; }

protected:
    HistoryWindowController();
    std::unique_ptr<Gtk::Window> makeWindow() override;
    void setupWindow() override;

private:
    std::string query() const;
    void fill(const HistorySnapshot& items);
    void show(const HistoryWindowModel::Applied& applied);
    void searchChanged();
    bool searchKeyPressed(guint keyval, Gdk::ModifierType state);
    bool isMinimized();
    void watchMinimizing();
    void addActions(Gtk::Window& window);

    HistoryWindowModel model_;
    // The list the model shows.
    HistorySnapshot shown_;
    HistoryTableView table_;
    Gtk::SearchEntry searchField_;
    Gtk::MenuButton clearButton_;
    ObserverToken historyObservation_;
    bool needsReload_ = false;
    // Only the answer of the latest reload fills the window.
    std::uint64_t reloadGeneration_ = 0;
    bool wasMinimized_ = false;
    sigc::connection surfaceState_;
    std::unique_ptr<FrameAutosave> frameAutosave_;
};

}  // namespace quenmar
