/*
 * Builds the widgets of the history list's rows and fills them with a day or a visit. The table
 * view makes a cell when a row needs one, sets its listItem, then calls configure at every bind.
 * Because rows are recycled, a visit cell remembers what it shows and touches only the parts that
 * differ.
 */
#include "open/gtk/HistoryCells.h"

#include "foundation/gtk/PopoverTooltips.h"

namespace quenmar {

void installHistoryListStyle() {
    static bool installed = false;
    // Without a display this returns before the flag is set, so a later call can still install the
    // style.
    if (installed || !Gdk::Display::get_default()) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // Rows carry no padding of their own, so each is exactly as high as its cell; the selection is an
    // inset rounded fill behind the visit, never on a day heading, and the cells keep their colours.
    css->load_from_data(
        "listview.history-list { background: none; }"
        "listview.history-list > row { padding: 0; margin: 0; min-height: 0; background: none; border: none; outline: none; }"
        "listview.history-list > row:selected { background: none; color: inherit; }"
        ".history-visit { margin: 2px 8px; border-radius: 8px; }"
        "listview.history-list > row:selected .history-visit { background-color: @qm_sidebarSelection; }"
        "listview.history-list > row:focus-visible .history-visit { outline: 1px solid alpha(@qm_accent, 0.6); outline-offset: -1px; }"
        ".history-day { background-color: @qm_windowBackground; }"
        ".history-day-title { font-size: 12px; font-weight: 600; color: @qm_secondaryText; }"
        ".history-title { font-size: 13px; font-weight: 500; color: @qm_text; }"
        ".history-address { font-size: 11px; color: @qm_secondaryText; }"
        ".history-time { font-size: 11px; font-feature-settings: \"tnum\"; color: @qm_secondaryText; }"
        ".history-globe { color: @qm_secondaryText; }"
        ".history-empty { font-size: 13px; color: @qm_secondaryText; }");
    // Application priority ranks above the theme, so these rules win over its row padding and
    // selection colours.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

HistoryDayCell::HistoryDayCell() {
    set_name("history-day");
    add_css_class("history-day");
    label_.set_name("history-day-title");
    label_.add_css_class("history-day-title");
    label_.set_xalign(0);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    // The same 18 as the floating heading of the table view, so both titles line up.
    label_.set_margin_start(18);
    label_.set_margin_end(18);
    label_.set_hexpand(true);
    label_.set_valign(Gtk::Align::CENTER);
    // The height must stay the one the row layout counts with, as scroll positions and the
    // floating heading are worked out from fixed row heights; -1 leaves the width free.
    set_size_request(-1, kHistoryDayRowHeight);
    append(label_);
}

void HistoryDayCell::configure(const HistoryDay& day) { label_.set_text(day.title); }

HistoryVisitCell::HistoryVisitCell() {
    set_name("history-visit");
    PopoverTooltips::quietWhilePopoverOpen(*this);
    add_css_class("history-visit");
    // 44 points high: 2 of inset above and below.
    set_size_request(-1, kHistoryVisitRowHeight - 4);
    icon_.set_pixel_size(16);
    icon_.set_size_request(16, 16);
    icon_.set_margin_start(10);  // with the row's inset of 8: 18 from the edge
    icon_.set_margin_end(10);
    icon_.set_valign(Gtk::Align::CENTER);
    nameLabel_.set_name("history-title");
    nameLabel_.add_css_class("history-title");
    addressLabel_.set_name("history-address");
    addressLabel_.add_css_class("history-address");
    for (auto* label : {&nameLabel_, &addressLabel_}) {
        label->set_xalign(0);
        label->set_single_line_mode(true);
        label->set_hexpand(true);
        label->set_margin_end(12);
    }
    nameLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    nameLabel_.set_valign(Gtk::Align::END);
    // Cut in the middle, a long address still shows its start and its end.
    addressLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    addressLabel_.set_valign(Gtk::Align::START);
    timeLabel_.set_name("history-time");
    timeLabel_.add_css_class("history-time");
    timeLabel_.set_xalign(1);
    timeLabel_.set_valign(Gtk::Align::CENTER);
    timeLabel_.set_margin_end(10);
    // Two equal rows, with the title at the bottom of the upper and the address at the top of the
    // lower, make the texts meet at mid-height; icon and time span both.
    set_row_homogeneous(true);
    attach(icon_, 0, 0, 1, 2);
    attach(nameLabel_, 1, 0);
    attach(addressLabel_, 1, 1);
    attach(timeLabel_, 2, 0, 1, 2);
}

void HistoryVisitCell::configure(const HistoryVisitRef& visit, const Glib::RefPtr<Gdk::Texture>& icon, const std::string& time) {
    if (icon) {
        // The same texture again leaves the image alone. After the globe, shownIcon_ is null, so
        // returning to an earlier texture sets it anew.
        if (icon != shownIcon_ || showsGlobe_) {
            icon_.set(icon);
            if (showsGlobe_) icon_.remove_css_class("history-globe");
        }
        showsGlobe_ = false;
    } else if (!showsGlobe_) {
        // The theme's globe: the web browser symbol.
        icon_.set_from_icon_name("web-browser-symbolic");
        icon_.add_css_class("history-globe");
        // The flag is needed beside shownIcon_, which is null both in a new cell and in one that
        // shows the globe.
        showsGlobe_ = true;
    }
    shownIcon_ = icon;
    // Compares references, not texts: another visit to the same page sets the labels again.
    if (visit != shownVisit_) {
        // Page titles and addresses are plain text.
        nameLabel_.set_text(visit->title);
        addressLabel_.set_text(visit->address);
        set_tooltip_text(visit->url.str());
        shownVisit_ = visit;
    }
    // Checked apart from the visit, since one visit can come with a new time text and two visits
    // can share one.
    if (time != shownTime_) {
        timeLabel_.set_text(time);
        shownTime_ = time;
    }
}

long HistoryCell::position() const {
    // The table view compares this with a row index from 0 up, so -1 for an unbound cell matches
    // no row.
    if (!listItem || !gtk_list_item_get_item(listItem)) return -1;
    const guint position = gtk_list_item_get_position(listItem);
    // The invalid position is the largest guint; merely cast to a 64-bit long it would pass for
    // row 4294967295.
    return position == GTK_INVALID_LIST_POSITION ? -1 : static_cast<long>(position);
}

}  // namespace quenmar
