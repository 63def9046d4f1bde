/*
 * Builds and lays out one row of the extensions list on a fixed canvas. The constructor creates
 * the widgets once and stacks them at the origin; configure then fills them from a row state and
 * moves them to computed frames, so a row has no useful layout until it has been configured. Row
 * height and button frames both rest on button widths taken from one shared off-screen button,
 * which keeps the height reported to the list in step with the row's own layout. User input leaves
 * through the public callbacks, while switch changes made by configure itself are held back by
 * configuring_.
 */
#include "extensions/list/gtk/ExtensionToggleRowView.h"

#include <cmath>

#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Access has a title of its own in a separate translation context; the other actions take theirs
// from extensionRowActionTitle.
std::string actionTitle(ExtensionRowAction action) {
    if (action == ExtensionRowAction::access) return QM_TR("See Access", "Extension permissions action");
    return QM_TR(extensionRowActionTitle(action), "Extensions settings");
}

// Shared by the visible buttons and the measuring button. Both need the same label and CSS class,
// or measured widths would no longer match what is drawn.
void makeActionButton(Gtk::Button& button, ExtensionRowAction action) {
    button.set_label(actionTitle(action));
    button.add_css_class("extension-action");
}

// The -1 leaves the height unconstrained, so this is the width the widget would like to have, not
// the least it can live with.
int naturalWidth(Gtk::Widget& widget) {
    int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    return natural;
}

// Works before any row exists, which the static rowHeight relies on. The one button is relabelled
// on each call, so widths must be read one at a time and, like other GTK calls, on the GTK thread.
int measuredButtonWidth(ExtensionRowAction action) {
    // Made once and kept for the life of the program.
    static Gtk::Button* measuring = [] {
        // The style has to be in place before measuring: .extension-action sets the font size and
        // adds 8px of padding on either side, 16px in all, to the width of the text.
        installExtensionsListStyle();
        auto* button = new Gtk::Button();
        makeActionButton(*button, ExtensionRowAction::remove);
        return button;
    }();
    measuring->set_label(actionTitle(action));
    return naturalWidth(*measuring);
}

}  // namespace

ExtensionToggleRowView::ExtensionToggleRowView() {
    installExtensionsListStyle();
    set_name("extension-toggle-row");
    for (auto* label : {&nameLabel_, &versionLabel_, &privateLabel_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
    }
    nameLabel_.add_css_class("extension-name");
    versionLabel_.add_css_class("extension-version");
    loadingLabel_.set_text(QM_TR("Starting…", "Extension status"));
    loadingLabel_.set_xalign(0);
    loadingLabel_.add_css_class("extension-loading");
    statusButton_.set_icon_name("dialog-information-symbolic");
    statusButton_.set_has_frame(false);
    statusButton_.add_css_class("extension-info");
    // The callbacks are looked up at click time, so they may be assigned or replaced after
    // construction. An unset one makes the click do nothing.
    statusButton_.signal_clicked().connect([this] {
        if (onSeeStatus) onSeeStatus(statusButton_);
    });
    toggle_.add_css_class("extension-switch");
    // This fires for every change of the property, including set_active calls from code, hence the
    // configuring_ check in switchChanged.
    toggle_.property_active().signal_changed().connect([this] { switchChanged(toggle_, onToggle); });
    privateLabel_.set_text(QM_TR("Allow in Private Tabs", "Extension privacy control"));
    privateLabel_.add_css_class("extension-private-label");
    privateToggle_.add_css_class("extension-switch");
    privateToggle_.property_active().signal_changed().connect([this] { switchChanged(privateToggle_, onPrivateToggle); });
    privateToggle_.set_tooltip_text(QM_TR("Allow this extension to access private tabs and their website data.", "Extension privacy control"));

    // Every widget becomes a child here because move, used later by place, works only on children
    // the Gtk::Fixed already has. The 0, 0 positions are placeholders until configure runs.
    for (auto* widget : std::initializer_list<Gtk::Widget*>{&nameLabel_, &versionLabel_, &loadingLabel_, &statusButton_, &toggle_, &privateLabel_,
                                                            &privateToggle_}) {
        put(*widget, 0, 0);
    }
    // A button is made for each possible action, offered or not; configure only shows or hides
    // them. Their order here is the order in which the offered ones are later matched to frames.
    for (const auto action : kExtensionRowActions) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        makeActionButton(*button, action);
        button->signal_clicked().connect([this, action, button] {
            if (onAction) onAction(action, *button);
        });
        actionButtons_.emplace_back(action, button);
        put(*button, 0, 0);
    }
    separator_.add_css_class("extension-row-separator");
    put(separator_, 0, 0);
}

// An action that has no entry yields the last button, so the result does not prove that the action
// was found.
Gtk::Button& ExtensionToggleRowView::actionButton(ExtensionRowAction action) {
    for (auto& [candidate, button] : actionButtons_) {
        if (candidate == action) return *button;
    }
    return *actionButtons_.back().second;
}

// Reports the value the switch now has. Without the configuring_ test, showing a snapshot would be
// passed on as if the user had flipped the switch.
void ExtensionToggleRowView::switchChanged(Gtk::Switch& control, const std::function<void(bool)>& callback) {
    if (configuring_ || !callback) return;
    callback(control.get_active());
}

int ExtensionToggleRowView::rowHeight(const ExtensionSnapshot& snapshot, int width) {
    return extensionRowHeight(snapshot, width, measuredButtonWidth);
}

// Gtk::Fixed sizes a child by the child's own request, so the frame's size is set as a size
// request. That is a lower bound: a widget whose content or CSS needs more still grows past its
// frame.
void ExtensionToggleRowView::place(Gtk::Widget& widget, const RowRect& frame) {
    widget.set_size_request(frame.width, frame.height);
    move(widget, frame.x, frame.y);
}

// Can be called again on the same row with another state. Visibility, names and sensitivity are
// set anew each time, so nothing from the previous extension may be assumed to remain.
void ExtensionToggleRowView::configure(const ExtensionRowState& state) {
    // Stays set until the last line. An early return added in between would have to reset it, or
    // both switches would stop reporting the user's changes.
    configuring_ = true;
    const auto& snapshot = state.snapshot;
    const auto& id = snapshot.id;
    const bool busy = state.isBusy();
    nameLabel_.set_text(snapshot.name);  // plain text: names come from packages
    nameLabel_.set_tooltip_text(snapshot.name);
    nameLabel_.set_name("extension-name-" + id);
    versionLabel_.set_text(snapshot.version);
    versionLabel_.set_tooltip_text(snapshot.version);
    versionLabel_.set_name("extension-version-" + id);
    loadingLabel_.set_visible(snapshot.isLoading);
    loadingLabel_.set_name("extension-loading-" + id);
    // One warning or an error is enough to show the button. Its visibility is read back below when
    // the frames are computed, so it must be settled before then.
    statusButton_.set_visible(!snapshot.compatibilityWarnings.empty() || state.errorMessage.has_value());
    statusButton_.set_name("extension-info-" + id);
    const auto information = fillPattern(QM_TR("Extension information for %@", "Extension accessibility"), snapshot.name);
    setAccessibleLabel(statusButton_, information);
    statusButton_.set_tooltip_text(information);

    // A requested value that is still pending wins over the snapshot: with isEnabled true and
    // pendingValue false the switch already shows off. Without a pending value the snapshot
    // decides.
    toggle_.set_active(state.pendingValue.value_or(snapshot.isEnabled));
    // Both switches are locked while the row is busy, so a second request cannot be started from
    // them before the first has ended.
    toggle_.set_sensitive(state.runtimeAvailable && !busy);
    toggle_.set_name("extension-toggle-" + id);
    setAccessibleLabel(toggle_, fillPattern(QM_TR("Enable %@", "Extension accessibility"), snapshot.name));
    privateToggle_.set_active(state.pendingPrivateValue.value_or(snapshot.allowsPrivateTabs));
    privateToggle_.set_sensitive(state.runtimeAvailable && !busy);
    privateToggle_.set_name("extension-private-toggle-" + id);
    setAccessibleLabel(privateToggle_, fillPattern(QM_TR("Allow %@ in Private Tabs", "Extension accessibility"), snapshot.name));

    // widths and shown are filled together and hold only the offered buttons, so entry i of one
    // belongs to entry i of the other. With three offered actions both have three entries,
    // whatever hidden buttons lie between them.
    const auto available = availableExtensionRowActions(snapshot);
    std::vector<int> widths;
    std::vector<Gtk::Button*> shown;
    for (auto& [action, button] : actionButtons_) {
        const bool offered = std::find(available.begin(), available.end(), action) != available.end();
        button->set_visible(offered);
        button->set_name(std::string("extension-") + extensionRowActionName(action) + "-" + id);
        // The extension's name is added because the visible label is the same in every row, for
        // example "See Access — " followed by the name.
        setAccessibleLabel(*button, actionTitle(action) + " \u2014 " + snapshot.name);
        button->set_sensitive(isExtensionRowActionEnabled(action, snapshot, state.runtimeAvailable, busy));
        if (offered) {
            // Measured on the shared button, as rowHeight does, so that the height and the frames
            // are worked out from identical widths.
            widths.push_back(measuredButtonWidth(action));
            shown.push_back(button);
        }
    }
    separator_.set_visible(state.showsSeparator);
    separator_.set_name("extension-separator-" + id);

    const int height = rowHeight(snapshot);
    set_size_request(kExtensionListRowWidth, height);
    int versionWidth = 0, unused = 0, baseline = 0, baseline2 = 0;
    // Ellipsizing is off only for the measurement and comes back on before layout, so a version
    // that gets a narrower frame is still cut with an ellipsis.
    versionLabel_.set_ellipsize(Pango::EllipsizeMode::NONE);
    versionLabel_.measure(Gtk::Orientation::HORIZONTAL, -1, unused, versionWidth, baseline, baseline2);
    versionLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    const auto frames = extensionRowFrames(kExtensionListRowWidth, height, statusButton_.get_visible(), snapshot.isLoading, versionWidth, widths);
    place(nameLabel_, frames.name);
    place(versionLabel_, frames.version);
    place(statusButton_, frames.status);
    place(loadingLabel_, frames.loading);
    place(toggle_, frames.toggle);
    place(privateLabel_, frames.privateLabel);
    place(privateToggle_, frames.privateToggle);
    // Relies on extensionRowFrames returning a button frame for each width passed in, in the same
    // order.
    for (std::size_t index = 0; index < shown.size(); ++index) place(*shown[index], frames.buttons[index]);
    place(separator_, frames.separator);
    configuring_ = false;
}

}  // namespace quenmar
