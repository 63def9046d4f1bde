#pragma once
// The downloads list of a browser window's downloads popover: every download, newest first, with its
// icon, name, status, progress and one action; a row menu; clearing finished downloads; the folder.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/gtk/MenuPerOpening.h"
#include "foundation/gtk/PopoverHost.h"
#include "web/DownloadsListContent.h"

namespace quenmar {

class DownloadRowView : public Gtk::Box {
public:
    explicit DownloadRowView(BrowserDownloads& downloads);
    void configure(const DownloadSnapshot& snapshot);
    const std::optional<DownloadSnapshot>& snapshot() const { return snapshot_; }
    Gtk::Label& status() { return status_; }
    Gtk::Button& action() { return action_; }
    Gtk::ProgressBar& progress() { return progress_; }

private:
    BrowserDownloads& downloads_;
    Gtk::Image icon_;
    Gtk::Label filename_;
    Gtk::Label status_;
    Gtk::ProgressBar progress_;
    Gtk::Button action_;
    std::optional<DownloadSnapshot> snapshot_;
    sigc::connection pulse_;
};

class DownloadsViewController : public Gtk::Box {
public:
    explicit DownloadsViewController(BrowserDownloads& downloads = BrowserDownloads::shared());
    ~DownloadsViewController() override;

    // Rebuilds the rows from the model, in place when the same downloads are shown.
    void reload();
    // The popover opened: everything shown counts as seen.
    void didAppear();

    const std::vector<DownloadSnapshot>& snapshots() const { return snapshots_; }
    std::vector<DownloadRowView*> rows() const;
    Gtk::Button& clearButton() { return clearButton_; }
    Gtk::Label& emptyLabel() { return emptyLabel_; }
    Gtk::ScrolledWindow& scrollView() { return scrollView_; }
    // The menu of the row, as the user would see it; nothing outside the rows.
    Glib::RefPtr<Gio::Menu> menuForRow(int row);

private:
    void performMenuAction(const std::string& action, const std::string& id);

    BrowserDownloads& downloads_;
    Gtk::Label title_;
    Gtk::Button clearButton_;
    Gtk::ScrolledWindow scrollView_;
    Gtk::ListBox table_;
    PopoverHost tableHost_{table_};  // the rows and their menu
    Gtk::Label emptyLabel_;
    Gtk::Button folderButton_;
    MenuPerOpening rowMenu_{{.quietsTooltips = true}};
    std::vector<DownloadSnapshot> snapshots_;
    ObserverToken observer_;
};

}  // namespace quenmar
