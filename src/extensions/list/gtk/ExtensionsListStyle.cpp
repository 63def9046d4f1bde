/*
 * Gives the list, its rows and its popovers one application-wide style sheet, and holds two text
 * helpers they share. Widgets pick the styles up through the CSS classes they add, so a class
 * renamed here must be renamed where it is added too. The sheet uses the @qm_ colours but does not
 * define them.
 */
#include "extensions/list/gtk/ExtensionsListStyle.h"

namespace quenmar {

// Callers may invoke this freely, as both the list and each row do; after the first success it
// returns at once.
void installExtensionsListStyle() {
    static bool installed = false;
    // Without a display nothing is installed and the flag stays false, so a later call can still
    // succeed.
    if (installed || !Gdk::Display::get_default()) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // The row's geometry is fixed, so controls carry no padding or minimum sizes of their own beyond it.
    css->load_from_data(
        ".extension-name { font-size: 12px; font-weight: 500; color: @qm_text; }"
        ".extension-version { font-size: 10px; color: @qm_tabDetail; }"
        ".extension-loading { font-size: 10px; color: @qm_secondaryText; }"
        ".extension-private-label { font-size: 11px; color: @qm_tabDetail; }"
        ".extension-info { min-width: 18px; min-height: 18px; padding: 0; color: @qm_secondaryText; }"
        ".extension-action { min-height: 20px; padding: 0 8px; font-size: 11px; }"
        "switch.extension-switch { min-width: 0; min-height: 0; }"
        // The theme's separators in popovers have margins that would push the row 6 points taller.
        "separator.extension-row-separator { margin: 0; }"
        "switch.extension-switch > slider { min-width: 18px; min-height: 18px; }"
        ".extensions-title { font-size: 14px; font-weight: 600; color: @qm_text; }"
        ".extensions-empty { font-size: 12px; color: @qm_secondaryText; }"
        ".extensions-manage { font-size: 11px; padding: 0 6px; min-height: 20px; }"
        ".extension-popover-title { font-size: 15px; font-weight: 600; }"
        ".extension-popover-name { font-size: 12px; }"
        ".extension-warning { font-size: 12px; color: #ff9500; }"
        ".extension-error { font-size: 12px; color: #ff3b30; }"
        ".extension-access-details { font-size: 13px; }"
        "popover.extensions-popover > contents { padding: 0; }"
        "popover.extension-detail-popover > contents { padding: 0; }");
    // The display keeps its own reference to the provider, so the styles outlive the local css.
    // Application priority places them above the theme's rules.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Sets the name assistive technology announces; the visible text is untouched. The value must be
// initialised with its type before it can take the text.
void setAccessibleLabel(Gtk::Accessible& widget, const std::string& text) {
    Glib::Value<Glib::ustring> value;
    value.init(value.value_type());
    value.set(text);
    widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

// Fills only the first "%@" and does not scan the inserted value, so a name containing "%@" stays
// as it is. For "Enable %@" and "Reader", at is 7: the first 7 characters, the value, then
// whatever follows position 9, giving "Enable Reader". A pattern without the mark is returned
// unchanged.
std::string fillPattern(const std::string& pattern, const std::string& value) {
    const auto at = pattern.find("%@");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

}  // namespace quenmar
