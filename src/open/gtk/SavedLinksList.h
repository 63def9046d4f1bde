#pragma once
// What the sidebar needs of the saved-links outline it embeds as its Saved section.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

class SavedLinksList {
public:
    virtual ~SavedLinksList() = default;
    // The scrollable outline the sidebar puts into its Saved section.
    virtual Gtk::Widget& outlineView() = 0;
    // Top-level entries as currently shown (after the search filter).
    virtual int rootCount() const = 0;
    // Rows the outline shows, open folders included.
    virtual int rowCount() const = 0;
    // The trimmed search text; an unchanged query does nothing.
    virtual void setQuery(const std::string& query) = 0;
    // Items for the context menu of the list's empty area; may be empty.
    virtual Glib::RefPtr<Gio::MenuModel> contextMenuForEmptyArea() = 0;
    // A new top-level folder, renamed inline once it has a row.
    virtual void createFolder() = 0;
    // The frame of a saved link's icon in the outline's coordinates; nothing when it has no row.
    virtual std::optional<Gdk::Rectangle> iconFrame(const std::string& linkID) = 0;

    // Called whenever the shown rows may have changed.
    std::function<void()> onContentChange;
};

// The Saved section while no saved-links list is plugged in: it holds nothing.
class EmptySavedLinksList : public SavedLinksList {
public:
    Gtk::Widget& outlineView() override { return view_; }
    int rootCount() const override { return 0; }
    int rowCount() const override { return 0; }
    void setQuery(const std::string&) override {}
    Glib::RefPtr<Gio::MenuModel> contextMenuForEmptyArea() override { return {}; }
    void createFolder() override {}
    std::optional<Gdk::Rectangle> iconFrame(const std::string&) override { return std::nullopt; }

private:
    Gtk::Box view_;
};

}  // namespace quenmar
