/*
 * Shows the downloads model as a list with a row per download, a clear button and a button for the
 * downloads folder. The model's change notification leads to reload, which takes new snapshots and
 * either updates the existing rows or builds the table anew. Rows keep a copy of their snapshot,
 * and their actions go back to the model by download id. Row menus are built from the snapshots
 * held here, so snapshots_ and the table must stay in the same order.
 */
#include "web/gtk/DownloadsViewController.h"

#include "base/BrowserSettings.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/PopoverTooltips.h"
#include "foundation/gtk/WidgetChildren.h"

namespace quenmar {
namespace {

// Replaces the first "%@" and skips its two characters: "Cancel %@" with "a.zip" gives "Cancel
// a.zip". A pattern without the marker comes back unchanged.
std::string fill(const std::string& pattern, const std::string& value) {
    const auto at = pattern.find("%@");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

void setAccessibleLabel(Gtk::Accessible& widget, const std::string& text) {
    Glib::Value<Glib::ustring> value;
    value.init(value.value_type());
    value.set(text);
    widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

// Uses the destination if there is one, otherwise the name, and guesses from that text alone, so
// the file need not exist yet. The wrapper takes over the reference from GIO, which is why the
// icon is not released here.
Glib::RefPtr<Gio::Icon> iconFor(const DownloadSnapshot& snapshot) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(snapshot.destination.value_or(snapshot.name).c_str(), nullptr, 0, &uncertain);
    GIcon* icon = g_content_type_get_icon(type ? type : "application/octet-stream");
    g_free(type);
    return Glib::wrap(icon);
}
}  // namespace

// Builds an empty row; texts, icon and button state come with configure. The row keeps a reference
// to the model, which must therefore outlive it.
DownloadRowView::DownloadRowView(BrowserDownloads& downloads) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), downloads_(downloads) {
    set_name("download-row");
    set_size_request(-1, 66);
    set_margin_start(12);
    set_margin_end(12);
    icon_.set_pixel_size(28);
    icon_.add_css_class("dim-label");
    append(icon_);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    texts->set_valign(Gtk::Align::CENTER);
    filename_.set_xalign(0);
    filename_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    filename_.add_css_class("heading");
    status_.set_xalign(0);
    status_.set_ellipsize(Pango::EllipsizeMode::END);
    status_.add_css_class("caption");
    status_.add_css_class("dim-label");
    // The row's texts and button keep their tooltips off the row's menu.
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&filename_, &status_, &action_}) PopoverTooltips::quietWhilePopoverOpen(*widget);
    texts->append(filename_);
    texts->append(status_);
    texts->append(progress_);
    append(*texts);
    action_.set_has_frame(false);
    action_.set_valign(Gtk::Align::CENTER);
    // One button serves two purposes. The click goes by the last configured snapshot: an active
    // download is cancelled, another one is shown in its folder. Before the first configure it
    // does nothing.
    action_.signal_clicked().connect([this] {
        if (!snapshot_) return;
        if (snapshot_->state.isActive()) downloads_.cancel(snapshot_->id);
        else downloads_.reveal(snapshot_->id);
    });
    append(action_);
}

// Called for new rows and again for existing ones on a change, so it must set everything that
// depends on the snapshot, including what an earlier state left behind.
void DownloadRowView::configure(const DownloadSnapshot& snapshot) {
    const auto previous = snapshot_;
    snapshot_ = snapshot;
    filename_.set_text(snapshot.name);  // plain text: names come from servers
    filename_.set_tooltip_text(snapshot.name);
    // Looking up an icon is left out when neither name nor destination has changed, as with plain
    // progress updates.
    if (!previous || previous->name != snapshot.name || previous->destination != snapshot.destination) icon_.set(iconFor(snapshot));
    const auto status = downloadStatusText(snapshot);
    status_.set_text(status);
    status_.set_tooltip_text(status);

    const auto button = downloadRowButton(snapshot);
    action_.set_visible(button != DownloadRowButton::none);
    action_.set_sensitive(button != DownloadRowButton::cancelDisabled);
    if (button == DownloadRowButton::reveal) {
        action_.set_icon_name("system-search-symbolic");
        action_.set_tooltip_text(downloadsText("Show in Folder"));
        setAccessibleLabel(action_, fill(QM_TR("Show %@ in Folder", "Accessibility action with download filename"), snapshot.name));
    } else {
        action_.set_icon_name("process-stop-symbolic");
        action_.set_tooltip_text(downloadsText("Cancel download"));
        // An empty name would leave the spoken label unfinished, so a general word takes its
        // place.
        const auto name = snapshot.name.empty() ? QM_TR("download", "Fallback download name for accessibility") : snapshot.name;
        setAccessibleLabel(action_, fill(QM_TR("Cancel %@", "Accessibility action with download filename"), name));
    }

    const auto progress = downloadProgress(snapshot);
    progress_.set_visible(progress.visible);
    if (progress.visible && progress.indeterminate) {
        // configure runs again while the bar is already pulsing. Without this check each run would
        // add another timer and the bar would move faster and faster.
        if (!pulse_.connected()) {
            pulse_ = Glib::signal_timeout().connect([this] {
                progress_.pulse();
                return true;
            }, 120);
        }
    } else {
        // The timer has to stop before the fraction is set, or its next pulse would put the bar
        // back into the moving state. This branch also covers a hidden bar, so no timer is left
        // running for it.
        pulse_.disconnect();
        progress_.set_fraction(progress.fraction);
    }
}

DownloadsViewController::DownloadsViewController(BrowserDownloads& downloads)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), downloads_(downloads) {
    set_name("downloads-list");
    set_size_request(380, 340);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    header->set_margin_start(16);
    header->set_margin_end(12);
    header->set_margin_top(16);
    title_.set_text(downloadsText("Downloads"));
    title_.add_css_class("heading");
    title_.set_hexpand(true);
    title_.set_xalign(0);
    header->append(title_);
    clearButton_.set_label(downloadsText("Clear"));
    clearButton_.set_has_frame(false);
    clearButton_.set_tooltip_text(downloadsText("Clear finished downloads from this list"));
    clearButton_.signal_clicked().connect([this] { downloads_.clearFinished(); });
    header->append(clearButton_);
    append(*header);

    auto* middle = Gtk::make_managed<Gtk::Overlay>();
    middle->set_vexpand(true);
    middle->set_margin_top(12);
    middle->set_margin_start(4);
    middle->set_margin_end(4);
    scrollView_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scrollView_.set_child(tableHost_);
    table_.set_selection_mode(Gtk::SelectionMode::NONE);
    table_.add_css_class("background");
    setAccessibleLabel(table_, downloadsText("Downloaded files"));
    middle->set_child(scrollView_);
    emptyLabel_.set_text(downloadsText("Your downloads will appear here."));
    emptyLabel_.add_css_class("dim-label");
    emptyLabel_.set_halign(Gtk::Align::CENTER);
    emptyLabel_.set_valign(Gtk::Align::CENTER);
    middle->add_overlay(emptyLabel_);
    append(*middle);

    auto* separator = Gtk::make_managed<Gtk::Separator>();
    separator->set_margin_start(12);
    separator->set_margin_end(12);
    append(*separator);
    folderButton_.set_label(downloadsText("Show Downloads Folder"));
    folderButton_.set_has_frame(false);
    folderButton_.set_halign(Gtk::Align::CENTER);
    folderButton_.set_margin_top(6);
    folderButton_.set_margin_bottom(6);
    folderButton_.signal_clicked().connect([] {
        const auto folder = BrowserSettings::shared().downloadDirectory();
        try {
            Gio::AppInfo::launch_default_for_uri(Glib::filename_to_uri(folder));
        } catch (const Glib::Error&) {
        }
    });
    append(folderButton_);

    // The row menu's items name their download by id.
    auto actions = Gio::SimpleActionGroup::create();
    // The actions keep the name as a plain pointer, which holds because these are string literals.
    // The list must match the names that performMenuAction handles.
    for (const char* name : {"cancel", "open", "reveal", "copyAddress", "remove"}) {
        actions->add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [this, name](const Glib::VariantBase& value) {
            performMenuAction(name, Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
        });
    }
    insert_action_group("download", actions);
    table_.add_controller(makeContextClick([this](double x, double y) {
        auto* row = table_.get_row_at_y(static_cast<int>(y));
        // A click below the last row hits no row and opens no menu.
        if (!row) return;
        auto menu = menuForRow(row->get_index());
        if (!menu) return;
        rowMenu_.popup(tableHost_, menu, Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    }));

    // Listens to this model's notifications alone. The reload that follows fills the list with the
    // downloads already there.
    observer_ = NotificationCenter::defaultCenter().addObserver(kQuenmarDownloadsDidChange, [this](const Notification&) { reload(); }, &downloads_);
    reload();
}

DownloadsViewController::~DownloadsViewController() = default;

// Gives the views in table order, the order of snapshots_. The list box wraps an appended view in
// a row of its own, hence the step through get_child. An entry is null if the child is not a
// download row, and reload checks for that.
std::vector<DownloadRowView*> DownloadsViewController::rows() const {
    std::vector<DownloadRowView*> result;
    for (int i = 0;; ++i) {
        auto* row = const_cast<Gtk::ListBox&>(table_).get_row_at_index(i);
        if (!row) break;
        result.push_back(dynamic_cast<DownloadRowView*>(row->get_child()));
    }
    return result;
}

void DownloadsViewController::reload() {
    auto fresh = downloads_.snapshots();
    // Compared before the old snapshots are replaced. The count of rows is checked too, since the
    // update below pairs views and snapshots by index. Keeping the rows for mere progress leaves
    // the widgets under the pointer in place.
    const bool sameRows = sameDownloadRows(snapshots_, fresh) && rows().size() == fresh.size();
    snapshots_ = std::move(fresh);
    bool anyFinished = false;
    // Clear is available as soon as one record is no longer active, whatever its outcome.
    for (const auto& record : downloads_.records()) anyFinished = anyFinished || !record->state.isActive();
    clearButton_.set_sensitive(anyFinished);
    emptyLabel_.set_visible(snapshots_.empty());
    scrollView_.set_visible(!snapshots_.empty());
    if (sameRows) {
        auto views = rows();
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (views[i]) views[i]->configure(snapshots_[i]);
        }
    } else {
        // Emptying the table can move the scroll position, so it is read before and put back after
        // the rows are rebuilt.
        const double scrolled = scrollView_.get_vadjustment()->get_value();
        removeAllRows(table_);
        for (const auto& snapshot : snapshots_) {
            auto* view = Gtk::make_managed<DownloadRowView>(downloads_);
            view->configure(snapshot);
            table_.append(*view);
        }
        scrollView_.get_vadjustment()->set_value(scrolled);
    }
    // Downloads count as viewed just while the list is on screen; a change that arrives while it
    // is hidden leaves them unseen until didAppear.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()); window && window->get_visible() && get_mapped()) downloads_.markAllViewed();
}

void DownloadsViewController::didAppear() { downloads_.markAllViewed(); }

// Builds the menu afresh for each click, so it reflects whether the file exists at that moment. An
// index outside the snapshots gives no menu.
Glib::RefPtr<Gio::Menu> DownloadsViewController::menuForRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= snapshots_.size()) return nullptr;
    const auto& snapshot = snapshots_[row];
    const bool fileExists = snapshot.destination && FileOperations::system().isRegularFile(*snapshot.destination);
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : downloadRowMenu(snapshot, fileExists)) {
        // An entry without a title is a separator: it closes the current section and starts the
        // next. Entries A, B, separator, C thus become the sections A, B and C alone.
        if (entry.title.empty()) {
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        // A disabled entry carries no action, so GTK shows it greyed out.
        auto item = Gio::MenuItem::create(entry.title, "");
        // The id travels as the action's target instead of the row index, because rows may be
        // rebuilt while the menu is open. "disabled" is not among the actions added in the
        // constructor, so GTK finds nothing to activate.
        if (entry.enabled) item->set_action_and_target("download." + entry.action, Glib::Variant<Glib::ustring>::create(snapshot.id));
        else item->set_action("download.disabled");
        section->append_item(item);
    }
    menu->append_section(section);
    return menu;
}

// Runs a menu action for a download named by id; an unknown action name does nothing.
void DownloadsViewController::performMenuAction(const std::string& action, const std::string& id) {
    if (action == "cancel") downloads_.cancel(id);
    else if (action == "open") downloads_.open(id);
    else if (action == "reveal") downloads_.reveal(id);
    else if (action == "remove") downloads_.remove(id);
    else if (action == "copyAddress") {
        // Looks the id up in the current snapshots. If the download has left the list since the
        // menu opened, or has no source address, the clipboard keeps its content.
        for (const auto& snapshot : snapshots_) {
            if (snapshot.id == id && snapshot.sourceURL) get_clipboard()->set_text(*snapshot.sourceURL);
        }
    }
}

}  // namespace quenmar
