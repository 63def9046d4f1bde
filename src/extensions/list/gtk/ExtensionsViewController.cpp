/*
 * Shows the installed extensions as rows and passes their actions to the model. A model or source
 * change leads to reloadExtensions, which rebuilds the rows if the identifiers changed, otherwise
 * updates them in place, and then recomputes the preferred height. Row callbacks carry an
 * extension identifier, never a position, and go through the weak anchor that the destructor cuts.
 * While the detail popover is visible a reload is only noted in needsRefresh_, and the popover's
 * closing carries it out.
 */
#include "extensions/list/gtk/ExtensionsViewController.h"

#include "extensions/list/gtk/ExtensionDetailViews.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/Localization.h"
#include "foundation/gtk/WidgetChildren.h"

namespace quenmar {

ExtensionsViewController::ExtensionsViewController(ExtensionsListSource& source)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(source) {
    installExtensionsListStyle();
    set_name("extensions-list");
    title_.set_text(QM_TR("Extensions", "Settings page"));
    title_.add_css_class("extensions-title");
    title_.set_xalign(0);
    title_.set_margin_start(16);
    title_.set_margin_top(14);
    // The vertical positions are written as differences: 14 of margin plus a requested height of
    // 14 reach down to 28, and the body's top margin of 42 - 28 = 14 continues from there.
    title_.set_size_request(-1, 28 - 14);
    append(title_);

    setAccessibleLabel(table_, QM_TR("Installed extensions", "Extensions settings"));
    table_.set_name("installed-extensions");
    scrollView_.set_child(table_);
    scrollView_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scrollView_.set_overlay_scrolling(true);
    scrollView_.set_has_frame(false);
    scrollView_.set_margin_start(4);
    scrollView_.set_margin_end(4);
    scrollView_.set_vexpand(true);
    emptyLabel_.add_css_class("extensions-empty");
    emptyLabel_.set_justify(Gtk::Justification::CENTER);
    emptyLabel_.set_wrap(true);
    emptyLabel_.set_margin_start(20);
    emptyLabel_.set_margin_end(20);
    emptyLabel_.set_valign(Gtk::Align::CENTER);
    emptyLabel_.set_name("extensions-empty");
    // The scroll view and the empty text share one place; reloadExtensions shows exactly one of
    // them.
    body_.set_child(scrollView_);
    body_.add_overlay(emptyLabel_);
    body_.set_vexpand(true);
    body_.set_margin_top(42 - 28);
    append(body_);

    separator_.set_margin_start(12);
    separator_.set_margin_end(12);
    separator_.set_margin_top(6);
    append(separator_);
    settingsButton_.set_label(QM_TR("Open Settings", "Extensions popover action"));
    settingsButton_.set_name("manage-extensions");
    settingsButton_.add_css_class("extensions-manage");
    settingsButton_.set_has_frame(false);
    settingsButton_.set_halign(Gtk::Align::CENTER);
    settingsButton_.set_margin_top(6);
    settingsButton_.set_margin_bottom(10);
    settingsButton_.signal_clicked().connect([this] {
        if (onManageExtensions) onManageExtensions();
    });
    append(settingsButton_);

    // Not autohide: a nested popover's grab, once released, swallowed the next click in the list. A press
    // anywhere in the list closes it instead, and the press still reaches its target.
    detailPopover_.set_autohide(false);
    auto dismiss = Gtk::GestureClick::create();
    // In the capture phase the list sees the press before the row's buttons do. In a later phase a
    // button could claim the press first and the popover would stay open.
    dismiss->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    dismiss->signal_pressed().connect([this](int, double, double) {
        if (detailPopover_.get_visible()) detailPopover_.popdown();
    });
    add_controller(dismiss);
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            // Returning true stops Escape here, so it closes the details and leaves the list open.
            // When no details show, the key passes on and can close the outer popover.
            if (key != GDK_KEY_Escape || !detailPopover_.get_visible()) return false;
            detailPopover_.popdown();
            return true;
        },
        false);
    add_controller(keys);
    detailPopover_.set_position(Gtk::PositionType::RIGHT);
    detailPopover_.add_css_class("extension-detail-popover");
    detailPopover_.signal_closed().connect([this] {
        // Deferred: the popover finishes closing before the list changes under it.
        Glib::signal_idle().connect_once(anchor_.ref().bind([](ExtensionsViewController& list) {
            list.detailAnchor_.release();
            // Carries out the reload put off while the details were showing. An unmapped list
            // skips it, because willAppear reloads in any case.
            if (list.needsRefresh_ && list.get_mapped()) list.reloadExtensions();
        }));
    });

    // Capturing this is enough here because model_ is a member and goes away with the list. The
    // source is not owned by the list, so its callback is bound through the anchor instead.
    model_.onNeedsReload = [this] { reloadExtensions(); };
    changes_ = source.observeChanges(anchor_.ref().bind([](ExtensionsViewController& list) { list.changed(); }));
    // onManageExtensions cannot be set yet at this point, so the settings button starts hidden and
    // appears with the first reload after the owner assigns it.
    reloadExtensions();
}

// Runs before any member is destroyed, while callbacks bound through the anchor still refer to a
// whole object.
ExtensionsViewController::~ExtensionsViewController() { anchor_.cut(); }

void ExtensionsViewController::changed() {
    // Hidden or minimised windows pay nothing; the next appearance reloads anyway.
    auto* root = dynamic_cast<Gtk::Window*>(get_root());
    if (!get_mapped() || !root || !root->get_visible()) return;
    if (auto surface = root->get_surface(); surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface->gobj())) & GDK_TOPLEVEL_STATE_MINIMIZED)) return;
    reloadExtensions();
}

void ExtensionsViewController::willAppear() { reloadExtensions(); }

void ExtensionsViewController::willDisappear() { detailPopover_.popdown(); }

// Returns the rows from top to bottom, the order in which they were appended from the snapshots;
// reloadExtensions depends on this to pair them by index. The cast is needed because children of a
// const table_ come back const.
std::vector<ExtensionToggleRowView*> ExtensionsViewController::rows() const {
    std::vector<ExtensionToggleRowView*> rows;
    for (auto* child = table_.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* row = dynamic_cast<ExtensionToggleRowView*>(const_cast<Gtk::Widget*>(child))) rows.push_back(row);
    }
    return rows;
}

// Safe to call at any moment from the signals above: the result depends only on the model, on
// whether details are showing and on whether onManageExtensions is set.
void ExtensionsViewController::reloadExtensions() {
    if (detailPopover_.get_visible()) {
        // Rebuilding now could remove the very button the detail popover is attached to. Several
        // requests made meanwhile collapse into one later reload.
        needsRefresh_ = true;
        return;
    }
    needsRefresh_ = false;
    const bool identifiersChanged = model_.reload();
    const bool empty = model_.isEmpty();
    emptyLabel_.set_text(QM_TR(model_.emptyText(), "Extensions settings"));
    emptyLabel_.set_visible(empty);
    scrollView_.set_visible(!empty);
    const bool manages = static_cast<bool>(onManageExtensions);
    separator_.set_visible(manages);
    settingsButton_.set_visible(manages);
    // Without the separator and button below it, the body has to supply the bottom spacing itself.
    body_.set_margin_bottom(manages ? 0 : 12);

    const auto& snapshots = model_.snapshots();
    // Only a changed set or order of rows is worth new widgets. Otherwise the existing rows are
    // kept, so a switch the user has just pressed is updated and not replaced.
    if (identifiersChanged) {
        const double offset = scrollView_.get_vadjustment()->get_value();
        removeEachChild(table_, [this](Gtk::Widget& child) { table_.remove(child); });
        for (std::size_t index = 0; index < snapshots.size(); ++index) {
            auto* row = Gtk::make_managed<ExtensionToggleRowView>();
            configureRow(*row, index);
            table_.append(*row);
        }
        // The scroll position survives additions and removals.
        scrollView_.get_vadjustment()->set_value(offset);
    } else {
        auto existing = rows();
        // Bounded by both lengths, so neither a missing row nor a missing snapshot is ever
        // indexed.
        for (std::size_t index = 0; index < existing.size() && index < snapshots.size(); ++index) configureRow(*existing[index], index);
    }

    std::vector<int> heights;
    // Uses the same function each row uses for its own size request, so the total agrees with the
    // rows as laid out.
    for (const auto& snapshot : snapshots) heights.push_back(ExtensionToggleRowView::rowHeight(snapshot));
    preferredHeight_ = extensionsListHeight(heights, empty, manages);
    set_size_request(preferredWidth(), preferredHeight_);
}

// Serves new and reused rows alike; the callbacks are replaced each time so that they match the
// extension now shown.
void ExtensionsViewController::configureRow(ExtensionToggleRowView& row, std::size_t index) {
    row.configure(model_.row(index));
    // Copied, and captured by value below, because a later reload may replace the snapshots and
    // shift the index.
    const std::string id = model_.snapshots()[index].id;
    auto with = [weak = anchor_.ref()](auto action) { return weak.bind(action); };
    row.onToggle = with([id](ExtensionsViewController& list, bool value) { list.model_.setEnabled(value, id); });
    row.onPrivateToggle = with([id](ExtensionsViewController& list, bool value) { list.model_.setPrivateAccess(value, id); });
    row.onAction = with([id](ExtensionsViewController& list, ExtensionRowAction action, Gtk::Widget& button) { list.performRowAction(action, id, button); });
    row.onSeeStatus = with([id](ExtensionsViewController& list, Gtk::Widget& button) { list.showStatus(id, button); });
}

void ExtensionsViewController::performRowAction(ExtensionRowAction action, const std::string& id, Gtk::Widget& button) {
    switch (action) {
        case ExtensionRowAction::access: showAccess(id, button); break;
        case ExtensionRowAction::open:
        case ExtensionRowAction::options:
            // The list is dismissed only if the page really opened; after a failure it stays where
            // it is.
            if (model_.openPage(action, id) && onDismiss) onDismiss();
            break;
        // No row is taken out here. The list changes only when a reload finds the extension gone.
        case ExtensionRowAction::remove: model_.remove(id); break;
    }
}

// The content is a managed widget that becomes the popover's child, replacing the previous one.
// Child, size and anchor must be set before popup; the selection is cleared after it, because
// taking focus is what selects the text.
void ExtensionsViewController::showDetail(ExtensionDetailView& content, Gtk::Widget& anchor) {
    if (detailPopover_.get_visible()) detailPopover_.popdown();
    detailPopover_.set_child(content);
    detailPopover_.set_size_request(content.preferredWidth(), content.preferredHeight());
    detailAnchor_.attach(anchor);
    detailPopover_.popup();
    content.clearSelection();
}

void ExtensionsViewController::showAccess(const std::string& id, Gtk::Widget& anchor) {
    const auto snapshot = model_.currentSnapshot(id);
    // The extension may have gone since the row was drawn; then nothing opens.
    if (!snapshot) return;
    // A copy, so that appending leaves the snapshot alone. Two permissions and three website
    // patterns give five entries, permissions first.
    auto access = snapshot->permissions;
    access.insert(access.end(), snapshot->websiteAccess.begin(), snapshot->websiteAccess.end());
    auto* view = Gtk::make_managed<ExtensionAccessView>(snapshot->name, access);
    showDetail(*view, anchor);
}

// Looks the extension up again by identifier, so the warnings and error are those of the moment of
// the click and not of the last reload.
void ExtensionsViewController::showStatus(const std::string& id, Gtk::Widget& anchor) {
    const auto snapshot = model_.currentSnapshot(id);
    if (!snapshot) return;
    auto* view = Gtk::make_managed<ExtensionStatusView>(snapshot->id, snapshot->name, snapshot->compatibilityWarnings, model_.errorMessage(*snapshot));
    showDetail(*view, anchor);
}

}  // namespace quenmar
