#pragma once
// The saved links as an outline of folders and links, for the sidebar's Saved section and the saved
// popover. It never edits the links itself: every request leaves through a closure its owner sets, and
// the new tree comes back through setLinks(). Which folders are open is shared by all lists through
// the settings.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/gtk/MenuPerOpening.h"
#include "foundation/gtk/PopoverHost.h"
#include "open/SavedLinkOutline.h"
#include "open/gtk/SavedLinksList.h"

namespace quenmar {

class SavedLinkCell;

class SavedLinksOutline : public SavedLinksList {
public:
    SavedLinksOutline();
    ~SavedLinksOutline() override;

    std::function<void(const Url&)> onOpen;
    std::function<void(const Url&)> onOpenInNewTab;
    std::function<void(const Url&)> onCopyURL;
    std::function<void(const std::string& id, const std::optional<std::string>& parent, std::size_t index)> onMove;
    std::function<void(const std::string& id, const std::string& title)> onRename;
    std::function<void(const std::string& id)> onDelete;
    // Returns the new folder's id, or nothing when it could not be made.
    std::function<std::optional<std::string>(const std::optional<std::string>& parent)> onNewFolder;
    // The cached site icon of an address, if any.
    std::function<Glib::RefPtr<Gdk::Paintable>(const Url&)> faviconProvider;

    const SavedLinkTree& links() const { return links_; }
    // A changed tree rebuilds the rows; the same tree only refreshes the icons.
    void setLinks(const SavedLinkTree& links);
    void reload();
    void refreshIcons();
    // Only the rows of links whose address passes the test take their icons again.
    void refreshIcons(const std::function<bool(const Url&)>& affected);
    const std::string& query() const { return query_; }
    const std::vector<SavedLinkRow>& rows() const { return rows_; }
    std::optional<std::string> renamingID() const { return renamingID_; }

    // Row gestures, also reachable without a pointer.
    void clickRow(int row, bool newTab);
    void middleClickRow(int row);
    void startRenaming(const std::string& id);
    void createFolder(const std::optional<std::string>& parent);
    void deleteEntry(const SavedLink& entry);
    // The menu items for a row (none: the empty area); the actions are in actionGroup() as "savedlist.*".
    Glib::RefPtr<Gio::MenuModel> contextMenu(std::optional<int> row);
    Glib::RefPtr<Gio::ActionGroup> actionGroup() const { return actions_; }

    Gtk::Widget& outlineView() override;
    int rootCount() const override;
    int rowCount() const override;
    void setQuery(const std::string& query) override;
    Glib::RefPtr<Gio::MenuModel> contextMenuForEmptyArea() override;
    void createFolder() override { createFolder(std::nullopt); }
    std::optional<Gdk::Rectangle> iconFrame(const std::string& linkID) override;

private:
    void rebuildRows();
    void toggleFolder(const std::string& id);
    void finishRenaming(bool commit);
    void showMenu(std::optional<int> row, double x, double y);
    void runMenuAction(const std::string& name);
    void installGestures();
    void installDrops();
    int rowAt(double y) const;
    Glib::RefPtr<Gdk::Paintable> iconFor(const SavedLink& link) const;

    Gtk::ListBox list_;
    PopoverHost view_{list_};  // the list and its menu
    std::vector<SavedLinkCell*> cells_;  // owned by the list box
    SavedLinkTree links_;
    std::string query_;
    std::vector<SavedLinkRow> rows_;
    std::optional<std::string> renamingID_;
    std::optional<std::string> pendingRenameID_;
    std::optional<SavedLinkRow> menuRow_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    MenuPerOpening menu_{{.quietsTooltips = true}};
    std::string dragPrefix_;
    ObserverToken expansionObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenmar
