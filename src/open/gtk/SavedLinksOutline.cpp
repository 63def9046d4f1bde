/*
 * Shows a tree of saved links as a flat list and turns clicks, drags, menu choices and inline
 * title editing into calls to its owner. rebuildRows derives rows_ from the tree, the search text
 * and the stored set of open folders, and makes cells_ along with it, so that one index serves
 * both. The outline never edits the tree: it reports a rename, move, deletion or new folder, and
 * shows the outcome once setLinks brings a new tree. Work put off to an idle or dialog callback
 * first checks through alive_ that the outline still exists.
 */
#include "open/gtk/SavedLinksOutline.h"

#include "base/BrowserSettings.h"
#include "base/SymbolIcons.h"
#include "base/UrlText.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/PopoverTooltips.h"
#include "foundation/gtk/WidgetChildren.h"

namespace quenmar {

namespace {

constexpr int kRowHeight = 30;
constexpr int kIndentation = 16;
// The private drag text: this outline's tag, then the dragged entry's id.
constexpr const char* kDragPrefix = "quenmar-saved-link:";
// Counts the outlines made in this process, so that each one can tell its own drags from those of
// another.
int nextOutlineTag = 0;

std::string iconName(std::string_view symbol) { return std::string(symbolIconName(symbol).value_or("image-missing")); }

// Puts the argument in place of the first %@ only; a format without one comes back unchanged.
std::string fill(std::string format, const std::string& argument) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, argument);
    return format;
}

}  // namespace

// One row: indentation, icon, title (an entry while renamed) and, for folders, the chevron.
class SavedLinkCell : public Gtk::Box {
public:
    // The label and the entry both stay in the box for good; renaming only switches which of them
    // is visible.
    SavedLinkCell() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
        set_size_request(-1, kRowHeight);
        PopoverTooltips::quietWhilePopoverOpen(*this);
        icon.set_pixel_size(16);
        icon.set_margin_start(10);
        icon.set_margin_end(8);
        title.set_xalign(0);
        title.set_hexpand(true);
        title.set_ellipsize(Pango::EllipsizeMode::END);
        title.set_single_line_mode(true);
        editor.set_hexpand(true);
        editor.set_visible(false);
        editor.set_name("saved-link-title-editor");
        chevron.set_pixel_size(12);
        chevron.set_margin_start(4);
        chevron.set_margin_end(10);
        append(icon);
        append(title);
        append(editor);
        append(chevron);
    }

    void configure(const SavedLinkRow& row, const Glib::RefPtr<Gdk::Paintable>& favicon) {
        link = row.link;
        // Each level indents by 16 pixels, so a link two folders deep starts at 32. A negative
        // level counts as 0.
        set_margin_start(std::max(0, kIndentation * row.level));
        // An open editor keeps its state: the label is left alone until endEditing sets it.
        if (!isEditing) title.set_text(row.link.title);
        if (row.link.url && !row.link.isFolder()) set_tooltip_text(row.link.url->str());
        else set_has_tooltip(false);
        setIcon(favicon);
        chevron.set_visible(row.link.isFolder());
        chevron.set_from_icon_name(iconName(row.expanded ? "chevron.down" : "chevron.right"));
        // Only folders report an expanded state to assistive technology; the -1 ends the argument
        // list.
        if (row.link.isFolder()) gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_EXPANDED, row.expanded ? TRUE : FALSE, -1);
    }

    void setIcon(const Glib::RefPtr<Gdk::Paintable>& favicon) {
        if (favicon) icon.set(favicon);
        else icon.set_from_icon_name(iconName(link.isFolder() ? "folder" : "globe"));
    }

    void beginEditing() {
        isEditing = true;
        editor.set_text(link.title);
        title.set_visible(false);
        editor.set_visible(true);
        // The entry can take the focus only once it is visible, so this follows the switch above.
        // Selecting the whole title then lets typing replace it.
        editor.grab_focus();
        editor.select_region(0, -1);
    }

    void endEditing(const std::string& shownTitle) {
        // Cleared before the editor is hidden: hiding it moves the focus away, and the leave
        // handler would otherwise finish the rename a second time.
        isEditing = false;
        title.set_text(shownTitle);
        editor.set_visible(false);
        title.set_visible(true);
    }

    SavedLink link;
    bool isEditing = false;
    Gtk::Image icon;
    Gtk::Label title;
    Gtk::Entry editor;
    Gtk::Image chevron;
};

// The first outline gets the prefix "quenmar-saved-link:1:". The closing colon keeps tag 1 from
// matching a drag that comes from outline 12.
SavedLinksOutline::SavedLinksOutline()
    : actions_(Gio::SimpleActionGroup::create()), dragPrefix_(kDragPrefix + std::to_string(++nextOutlineTag) + ":") {
    list_.set_name("saved-links-outline");
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_focus_on_click(false);
    list_.add_css_class("qm-saved-links");
    gtk_accessible_update_property(GTK_ACCESSIBLE(list_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, workspaceText("Saved").c_str(), -1);
    for (const char* name : {"open-in-new-tab", "copy-url", "rename", "new-folder", "delete"}) {
        actions_->add_action(name, [this, name = std::string(name)] { runMenuAction(name); });
    }
    // The group name must match the "savedlist." prefix of the actions that contextMenu puts on
    // its items.
    view_.insert_action_group("savedlist", actions_);
    installGestures();
    installDrops();
    std::weak_ptr<bool> alive = alive_;
    expansionObservation_ = NotificationCenter::defaultCenter().addObserver(kSavedFoldersExpansionDidChange, [this, alive](const Notification& note) {
        // A change this outline posted itself has already been shown by toggleFolder. During a
        // search the note is passed over; the stored set is read again with the reload that
        // follows when the query changes.
        if (!alive.lock() || note.object == this || !query_.empty()) return;
        rebuildRows();
        if (onContentChange) onContentChange();
    });
}

SavedLinksOutline::~SavedLinksOutline() {
    *alive_ = false;
}

Gtk::Widget& SavedLinksOutline::outlineView() { return view_; }

int SavedLinksOutline::rootCount() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const SavedLinkRow& row) { return row.level == 0; }));
}

int SavedLinksOutline::rowCount() const { return static_cast<int>(rows_.size()); }

void SavedLinksOutline::setLinks(const SavedLinkTree& links) {
    // An equal tree keeps the rows, and with them an open title editor; only the icons are looked
    // up again.
    if (links == links_) {
        refreshIcons();
        return;
    }
    links_ = links;
    reload();
}

void SavedLinksOutline::setQuery(const std::string& query) {
    const auto trimmed = url_text::trimmed(query);
    // Compared after trimming, so a space typed at the end neither remakes the rows nor ends a
    // rename.
    if (trimmed == query_) return;
    query_ = trimmed;
    reload();
}

void SavedLinksOutline::reload() {
    rebuildRows();
    if (onContentChange) onContentChange();
    if (pendingRenameID_) {
        // Copied, because the reset below destroys the string inside the optional.
        const auto id = *pendingRenameID_;
        // The id stays pending through reloads that do not show its row, for instance while a
        // search filters it out.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const SavedLinkRow& row) { return row.link.id == id; })) {
            pendingRenameID_.reset();
            startRenaming(id);
        }
    }
}

void SavedLinksOutline::rebuildRows() {
    // The editor is about to go with its cell, so a rename still open is dropped without being
    // reported.
    if (renamingID_) finishRenaming(false);
    rows_ = savedLinkRows(links_, query_, BrowserSettings::shared().openSavedFolders());
    // Trees are small: rows are remade whole.
    removeAllRows(list_);
    // The managed cells went with their rows, so the old pointers must not be used again.
    cells_.clear();
    for (const auto& row : rows_) {
        auto* cell = Gtk::make_managed<SavedLinkCell>();
        cell->configure(row, iconFor(row.link));
        cell->editor.signal_activate().connect([this] { finishRenaming(true); });
        auto keys = Gtk::EventControllerKey::create();
        // In the capture phase Escape arrives here before the entry handles it. Returning true
        // stops it, so that it ends the rename and nothing around the outline reacts to it.
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                finishRenaming(false);
                return true;
            },
            false);
        cell->editor.add_controller(keys);
        auto focus = Gtk::EventControllerFocus::create();
        // Moving the focus elsewhere commits, as Return does. The check skips the leave that comes
        // from endEditing hiding the editor.
        focus->signal_leave().connect([this, cell] {
            if (cell->isEditing) finishRenaming(true);
        });
        cell->editor.add_controller(focus);
        // The list box wraps each cell in a row of its own, added in the order of rows_, so a list
        // index is also the index into rows_ and cells_.
        list_.append(*cell);
        cells_.push_back(cell);
    }
}

// Answers nothing for folders, for links without an address and while no provider is set; the cell
// then falls back to its folder or globe symbol.
Glib::RefPtr<Gdk::Paintable> SavedLinksOutline::iconFor(const SavedLink& link) const {
    if (link.isFolder() || !link.url || !faviconProvider) return {};
    return faviconProvider(*link.url);
}

// Changes the images in place, without remaking rows, so a rename in progress is not disturbed.
void SavedLinksOutline::refreshIcons() {
    for (auto* cell : cells_) cell->setIcon(iconFor(cell->link));
}

void SavedLinksOutline::refreshIcons(const std::function<bool(const Url&)>& affected) {
    for (auto* cell : cells_)
        if (cell->link.url && !cell->link.isFolder() && affected(*cell->link.url)) cell->setIcon(iconFor(cell->link));
}

// Expects y in the coordinates of list_, to which the gestures and drag controllers are attached.
// Below the last row the answer is -1, which callers must check before indexing rows_.
int SavedLinksOutline::rowAt(double y) const {
    auto* row = const_cast<Gtk::ListBox&>(list_).get_row_at_y(static_cast<int>(y));
    return row ? row->get_index() : -1;
}

void SavedLinksOutline::installGestures() {
    auto click = Gtk::GestureClick::create();
    // Button 0 lets one gesture see all buttons; the handler then sorts out primary and middle,
    // while the context click has a controller of its own.
    click->set_button(0);
    click->signal_released().connect([this, click](int, double, double y) {
        const auto button = click->get_current_button();
        const int row = rowAt(y);
        if (button == GDK_BUTTON_PRIMARY) {
            const auto state = click->get_current_event_state();
            clickRow(row, (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK);
        } else if (button == GDK_BUTTON_MIDDLE) {
            middleClickRow(row);
        }
    });
    list_.add_controller(click);
    list_.add_controller(makeContextClick([this](double x, double y) {
        const int row = rowAt(y);
        // A point below the last row becomes "no row", which brings up the menu of the empty area.
        showMenu(row >= 0 ? std::optional<int>(row) : std::nullopt, x, y);
    }));
}

void SavedLinksOutline::clickRow(int row, bool newTab) {
    // During a rename a click neither opens a link nor toggles a folder.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || renamingID_) return;
    // A copy, since toggling a folder or a callback to the owner can remake rows_ while the link
    // is still in use.
    const auto link = rows_[row].link;
    if (link.isFolder()) {
        toggleFolder(link.id);
    } else if (link.url) {
        const auto url = *link.url;
        if (newTab) {
            if (onOpenInNewTab) onOpenInNewTab(url);
        } else if (onOpen) {
            onOpen(url);
        }
    }
}

void SavedLinksOutline::middleClickRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || renamingID_) return;
    const auto& link = rows_[row].link;
    if (!link.isFolder() && link.url && onOpenInNewTab) onOpenInNewTab(*link.url);
}

void SavedLinksOutline::toggleFolder(const std::string& id) {
    auto& settings = BrowserSettings::shared();
    auto open = settings.openSavedFolders();
    // erase answers how many ids it removed: 0 means the folder was closed, so it is opened
    // instead.
    if (!open.erase(id)) open.insert(id);
    // Stored before the rebuild, because rebuildRows reads the open folders back from the
    // settings.
    settings.setOpenSavedFolders(open);
    rebuildRows();
    if (onContentChange) onContentChange();
    // For the other outlines; the observer in the constructor recognises this one as the sender
    // and skips it.
    NotificationCenter::defaultCenter().post(kSavedFoldersExpansionDidChange, this);
}

// Does nothing when the entry has no row at the moment, for example inside a closed folder.
void SavedLinksOutline::startRenaming(const std::string& id) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].link.id != id) continue;
        // One rename at a time: the earlier one is dropped, not committed. That leaves rows_ and
        // cells_ untouched, so i still stands for the same entry in both.
        if (renamingID_) finishRenaming(false);
        renamingID_ = id;
        cells_[i]->beginEditing();
        return;
    }
}

void SavedLinksOutline::finishRenaming(bool commit) {
    if (!renamingID_) return;
    const auto id = *renamingID_;
    // Cleared first, so that a further call set off by closing the editor returns at once. The id
    // was copied above because this destroys it.
    renamingID_.reset();
    for (auto* cell : cells_) {
        if (!cell->isEditing || cell->link.id != id) continue;
        const auto text = url_text::trimmed(std::string(cell->editor.get_text()));
        // Reported only for a real change: with the title "News", entering " News " trims to the
        // same text and counts as none, and an empty field restores the old title.
        const bool renames = commit && !text.empty() && text != cell->link.title;
        // The entered title stays until the new tree arrives.
        cell->endEditing(renames ? text : cell->link.title);
        // Told once the editor's own signal (Return, or the focus moving away) is done: the renamed tree
        // remakes the rows, this editor among them, and GTK was still walking the focus through it.
        if (renames && onRename) {
            std::weak_ptr<bool> alive = alive_;
            Glib::signal_idle().connect_once([this, alive, id, text] {
                if (alive.lock() && onRename) onRename(id, text);
            });
        }
        return;
    }
}

void SavedLinksOutline::createFolder(const std::optional<std::string>& parent) {
    if (parent) {
        // The parent opens with the reload the new tree brings.
        auto& settings = BrowserSettings::shared();
        auto open = settings.openSavedFolders();
        open.insert(*parent);
        settings.setOpenSavedFolders(open);
    }
    if (!onNewFolder) return;
    const auto id = onNewFolder(parent);
    if (!id) return;
    // The owner may have passed in the new tree before onNewFolder returned; then the row is there
    // and can be renamed now. Otherwise reload picks the id up when the row appears.
    if (std::any_of(rows_.begin(), rows_.end(), [&](const SavedLinkRow& row) { return row.link.id == *id; })) startRenaming(*id);
    else pendingRenameID_ = *id;
}

void SavedLinksOutline::deleteEntry(const SavedLink& entry) {
    // Holds its own copy of the entry, because the alert is answered after this method has
    // returned and the rows may be different by then.
    auto remove = [this, entry] {
        auto& settings = BrowserSettings::shared();
        auto open = settings.openSavedFolders();
        // Folders that go with the entry also leave the stored open set, which would otherwise
        // keep ids of folders that no longer exist.
        for (const auto& folder : foldersGoneWith(entry)) open.erase(folder);
        settings.setOpenSavedFolders(open);
        if (onDelete) onDelete(entry.id);
    };
    if (!deletionNeedsConfirmation(entry)) {
        remove();
        return;
    }
    AlertRequest request;
    request.title = fill(workspaceText("Delete \u201C%@\u201D and everything in it?"), entry.title);
    // The order matters: the answer handler takes button 0 as Delete.
    request.buttons = {workspaceText("Delete"), workspaceText("Cancel")};
    request.style = AlertStyle::warning;
    request.parent = list_.get_root() ? dynamic_cast<Gtk::Window*>(list_.get_root()) : nullptr;
    std::weak_ptr<bool> alive = alive_;
    Dialogs::shared().showAlert(request, [alive, remove](int button) {
        if (alive.lock() && button == 0) remove();
    });
}

Glib::RefPtr<Gio::MenuModel> SavedLinksOutline::contextMenu(std::optional<int> row) {
    const SavedLinkRow* node = row && *row >= 0 && *row < static_cast<int>(rows_.size()) ? &rows_[*row] : nullptr;
    // Keeps a copy of the row rather than its index, so that the chosen action still concerns the
    // entry the menu was opened on if the rows are remade meanwhile.
    menuRow_ = node ? std::optional<SavedLinkRow>(*node) : std::nullopt;
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    menu->append_section(section);
    for (auto item : savedLinkMenu(node, !query_.empty(), static_cast<bool>(onNewFolder))) {
        switch (item) {
        case SavedLinkMenuItem::openInNewTab: section->append(workspaceText("Open in New Tab"), "savedlist.open-in-new-tab"); break;
        case SavedLinkMenuItem::copyURL: section->append(workspaceText("Copy URL"), "savedlist.copy-url"); break;
        case SavedLinkMenuItem::rename: section->append(workspaceText("Rename"), "savedlist.rename"); break;
        case SavedLinkMenuItem::newFolder: section->append(workspaceText("New Folder"), "savedlist.new-folder"); break;
        case SavedLinkMenuItem::deleteEntry: section->append(workspaceText("Delete"), "savedlist.delete"); break;
        case SavedLinkMenuItem::separator:
            // A separator is expressed by starting a new section, between which GTK draws the
            // dividing line.
            section = Gio::Menu::create();
            menu->append_section(section);
            break;
        }
    }
    return menu;
}

Glib::RefPtr<Gio::MenuModel> SavedLinksOutline::contextMenuForEmptyArea() { return contextMenu(std::nullopt); }

void SavedLinksOutline::showMenu(std::optional<int> row, double x, double y) {
    const SavedLinkRow* node = row ? &rows_[*row] : nullptr;
    // Asked before building the menu, so that a menu without items does not pop up empty.
    if (savedLinkMenu(node, !query_.empty(), static_cast<bool>(onNewFolder)).empty()) return;
    menu_.popup(view_, contextMenu(row), Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
}

void SavedLinksOutline::runMenuAction(const std::string& name) {
    const auto row = menuRow_;
    // New Folder and Rename open a name editor once the menu has gone: the focus the closing menu hands back
    // would end it at once. Delete remakes the rows then too: remade while the menu closed, the popover around
    // the list let its next click go by.
    const auto onceMenuHasGone = [this](std::function<void()> work) {
        // The outline can be destroyed before the idle callback runs; the work uses this and may
        // run only while the flag's owner exists.
        std::weak_ptr<bool> alive = alive_;
        Glib::signal_idle().connect_once([alive, work = std::move(work)] {
            if (alive.lock()) work();
        });
    };
    if (name == "new-folder") {
        // The parent is worked out now, from the row the menu was opened on, and not when the idle
        // callback runs.
        onceMenuHasGone([this, parent = newFolderParent(row ? &*row : nullptr)] { createFolder(parent); });
        return;
    }
    // New Folder, handled above, is the one action that also works from the empty area; the rest
    // need an entry.
    if (!row) return;
    const auto& link = row->link;
    if (name == "open-in-new-tab" && link.url && onOpenInNewTab) onOpenInNewTab(*link.url);
    else if (name == "copy-url" && link.url && onCopyURL) onCopyURL(*link.url);
    else if (name == "rename") onceMenuHasGone([this, id = link.id] { startRenaming(id); });
    else if (name == "delete") onceMenuHasGone([this, link] { deleteEntry(link); });
}

void SavedLinksOutline::installDrops() {
    auto source = Gtk::DragSource::create();
    // The drop target below accepts MOVE only; COPY is offered as well for receivers that take a
    // copy of the address.
    source->set_actions(Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    source->signal_prepare().connect(
        [this](double, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            const int row = rowAt(y);
            // No drag starts below the rows, during a rename or during a search, when the list
            // shows a filtered tree.
            if (row < 0 || !query_.empty() || renamingID_) return {};
            const auto& link = rows_[row].link;
            std::vector<Glib::RefPtr<Gdk::ContentProvider>> providers;
            Glib::Value<Glib::ustring> id;
            id.init(Glib::Value<Glib::ustring>::value_type());
            // Reads for example "quenmar-saved-link:1:abc" for entry abc of the first outline; the
            // drop handler cuts the id out again.
            id.set(dragPrefix_ + link.id);
            providers.push_back(Gdk::ContentProvider::create(id));
            if (link.url && !link.isFolder()) {
                // Other applications receive the address as text.
                providers.push_back(Gdk::ContentProvider::create("text/plain;charset=utf-8", Glib::Bytes::create(link.url->str().data(), link.url->str().size())));
                // Lines of a text/uri-list end in CR LF, which accounts for the two bytes added to
                // the length.
                providers.push_back(Gdk::ContentProvider::create("text/uri-list", Glib::Bytes::create((link.url->str() + "\r\n").data(), link.url->str().size() + 2)));
            }
            return Gdk::ContentProvider::create(providers);
        },
        false);
    list_.add_controller(source);

    auto target = Gtk::DropTarget::create(Glib::Value<Glib::ustring>::value_type(), Gdk::DragAction::MOVE);
    target->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double y) {
            // Only rows of this same outline, and only while it shows the whole tree.
            if (!query_.empty()) return false;
            // The type has to be checked before the string is read from the value; a null string
            // then counts as empty and fails the prefix test.
            if (!G_VALUE_HOLDS_STRING(value.gobj())) return false;
            const std::string text = g_value_get_string(value.gobj()) ? g_value_get_string(value.gobj()) : "";
            // True only when the text starts with this outline's prefix, so ordinary text and rows
            // of other outlines are refused.
            if (text.rfind(dragPrefix_, 0) != 0) return false;
            const auto id = text.substr(dragPrefix_.size());
            const int row = rowAt(y);
            // Below the last row there is no target row and null is passed. When no place results,
            // the drop is refused.
            const auto place = savedLinkDropPlace(links_, id, row >= 0 ? &rows_[row] : nullptr);
            if (!place) return false;
            // The rows are not moved here; they follow when the owner passes in the changed tree.
            if (onMove) onMove(id, place->parent, place->index);
            return true;
        },
        false);
    list_.add_controller(target);
}

// Searches only the cells now shown, so a link in a closed folder or filtered out by the search
// has no frame.
std::optional<Gdk::Rectangle> SavedLinksOutline::iconFrame(const std::string& linkID) {
    for (auto* cell : cells_) {
        if (cell->link.id != linkID) continue;
        double x = 0, y = 0;
        // Fails when the icon and the list share no common ancestor, and then there is no frame to
        // give.
        if (!cell->icon.translate_coordinates(list_, 0, 0, x, y)) return std::nullopt;
        return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), cell->icon.get_width(), cell->icon.get_height());
    }
    return std::nullopt;
}

}  // namespace quenmar
