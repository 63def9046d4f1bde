/*
 * Builds a header strip above a stack of two pages and keeps the segment and the visible page in
 * step. The integer tags 0 and 1 tie them together: they identify the segment's buttons and, as
 * text, name the stack's pages. A press runs modeButtons_.onAction, which is showMode until
 * setTarget replaces it. The Back button's tool tip is rebuilt when the lookup is set or the
 * shortcuts change.
 */
#include "source/gtk/WorkspaceSourceView.h"

#include "base/BrowserShortcuts.h"
#include "foundation/Localization.h"

#include <algorithm>

namespace quenmar {

WorkspaceSourceView::WorkspaceSourceView()
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      bodyContainer_(Gtk::Orientation::VERTICAL),
      headerContainer_(Gtk::Orientation::VERTICAL) {
    add_css_class("quenmar-source-view");

    statusField_.set_xalign(1);
    statusField_.set_ellipsize(Pango::EllipsizeMode::END);
    // No fixed width: ellipsized rather than widening the view, as a browser window's page area can be narrow.
    statusField_.add_css_class("dim-label");
    statusField_.set_margin_end(10);

    modeButtons_.addButton(QM_TR("Body", "Source code tab"), 0);
    modeButtons_.addButton(QM_TR("Header", "Source code tab"), 1);
    modeButtons_.select(0);
    modeButtons_.onAction = [this](int tag) { showMode(tag); };

    backButton_.set_icon_name("go-previous-symbolic");
    backButton_.set_has_frame(false);
    backButton_.set_margin_start(13);
    backButton_.set_valign(Gtk::Align::CENTER);
    Glib::Value<Glib::ustring> backLabel;
    backLabel.init(Glib::Value<Glib::ustring>::value_type());
    backLabel.set(QM_TR("Back", "Workspace interface"));
    // The button shows just an icon, so assistive technology needs this label to name it.
    backButton_.update_property(Gtk::Accessible::Property::LABEL, backLabel);
    backButton_.add_css_class("dim-label");
    backButton_.signal_clicked().connect([this] {
        if (backAction_) backAction_();
    });

    stripContent_.set_start_widget(backButton_);
    stripContent_.set_center_widget(modeButtons_);
    stripContent_.set_end_widget(statusField_);
    stripContent_.set_valign(Gtk::Align::START);
    // Across the whole strip, so that the status stands at its right end, clear of the segment.
    stripContent_.set_hexpand(true);
    strip_.append(stripContent_);
    strip_.add_css_class("quenmar-source-strip");
    setCentreLine(20);
    append(strip_);

    // The page names must equal std::to_string of the button tags, since showMode finds a page
    // that way.
    editorTabs_.add(bodyContainer_, "0", QM_TR("Body", "Source code tab"));
    editorTabs_.add(headerContainer_, "1", QM_TR("Header", "Source code tab"));
    editorTabs_.set_visible_child("0");
    editorTabs_.set_expand(true);
    bodyContainer_.set_expand(true);
    headerContainer_.set_expand(true);
    append(editorTabs_);

    updateBackToolTip();
    shortcutsObservation_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserShortcutsDidChange, [this](const Notification&) { updateBackToolTip(); });
}

// Replaces the built-in page switch, so from then on the given mode action has to call showMode
// itself for a press to change the page.
void WorkspaceSourceView::setTarget(std::function<void()> backAction, std::function<void(int tag)> modeAction) {
    backAction_ = std::move(backAction);
    modeButtons_.onAction = std::move(modeAction);
}

// A tag other than 0 or 1 leaves the page as it is but is still passed to the segment.
void WorkspaceSourceView::showMode(int tag) {
    if (tag == 0 || tag == 1) editorTabs_.set_visible_child(std::to_string(tag));
    modeButtons_.select(tag);
}

void WorkspaceSourceView::setCentreLine(int y) {
    // The segment is 28 high around the line; a line closer to the top would cut it.
    y = std::max(y, 14);
    stripContent_.set_size_request(-1, 28);
    // For y = 20 the margin is 6, the controls span 6..34 and the strip is at least 36 high. For y
    // = 5 the line is raised to 14, giving margin 0 and height 30.
    stripContent_.set_margin_top(y - 14);
    strip_.set_size_request(-1, y + 16);
}

void WorkspaceSourceView::setShortcutLookup(std::function<std::optional<std::string>()> lookup) {
    shortcutLookup_ = std::move(lookup);
    updateBackToolTip();
}

void WorkspaceSourceView::updateBackToolTip() {
    std::string tip = QM_TR("Web View", "Workspace interface");
    if (shortcutLookup_) {
        // A lookup that returns nothing leaves the plain text; a result of "Ctrl+U" gives "Web
        // View (Ctrl+U)".
        if (auto binding = shortcutLookup_()) tip += " (" + *binding + ")";
    }
    backButton_.set_tooltip_text(tip);
}

}  // namespace quenmar
