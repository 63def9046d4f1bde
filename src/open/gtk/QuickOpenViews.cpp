/*
 * Lays out the quick-open panel by hand and fills its result rows. On each allocation the overlay
 * gets rectangles from quickOpenLayout, flips them to GTK's downward coordinates and places its
 * children in them; the card frames it stores on the way later decide whether a click dismisses
 * the panel. Besides the size, the layout depends on the row count alone, so a changed count
 * queues a new allocation. A cell builds its widgets once and is refilled through configure.
 */
#include "open/gtk/QuickOpenViews.h"

#include "app/SymbolIcons.h"
#include "app/gtk/SymbolImages.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/Localization.h"
#include "open/QuickOpenLayout.h"

namespace quenmar {

namespace {

// The capsule's 999px radius exceeds half the card's height; CSS scales such a radius down until
// it fits, which leaves round ends whatever the height. The field's rule names the focused state
// too, so that a theme's focus frame does not come back while typing.
constexpr const char* kStyle = R"(
.quick-open-overlay { background-color: rgba(0, 0, 0, 0.28); }
.quick-open-card { background-color: @theme_base_color; border-radius: 22px;
  box-shadow: 0 8px 22px rgba(0, 0, 0, 0.18); border: 1px solid alpha(@theme_fg_color, 0.08); }
.quick-open-card.capsule { border-radius: 999px; }
.quick-open-field, .quick-open-field:focus-within { background: none; border: none; box-shadow: none; outline: none; font-size: 17pt; }
.quick-open-section { font-size: 8pt; font-weight: 600; opacity: 0.7; }
.quick-open-keys { font-size: 7.5pt; font-weight: 500; opacity: 0.5; }
.quick-open-empty { opacity: 0.7; }
.quick-open-list, .quick-open-list > row { background: none; }
.quick-open-list > row { border-radius: 10px; margin: 2px 4px; padding: 0; }
.quick-open-list > row:selected { background-color: alpha(@theme_selected_bg_color, 0.25); color: inherit; }
.quick-open-title { font-weight: 500; }
.quick-open-address { font-size: 8pt; opacity: 0.7; }
.quick-open-return { font-size: 14pt; opacity: 0.45; }
)";

// Position and size are rounded separately, so the far edge can be a pixel off the exact one: x
// 10.4 with width 20.4 becomes 10 and 20 and ends at 30, not 31. Negative sizes become 0, as GTK
// cannot allocate less.
Gdk::Rectangle toAllocation(const Rect& rect) {
    return Gdk::Rectangle(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                          std::max(0, static_cast<int>(std::lround(rect.width))), std::max(0, static_cast<int>(std::lround(rect.height))));
}

// A rectangle inside a card, measured from the card's lower edge, placed in the overlay.
Gdk::Rectangle inCard(const Rect& inner, const Gdk::Rectangle& card) {
    // The card's frame is already in the overlay's coordinates, so its offset is added only after
    // the flip within the card's height.
    auto rect = flipped(inner, card.get_height());
    rect.x += card.get_x();
    rect.y += card.get_y();
    return toAllocation(rect);
}

}  // namespace

void installQuickOpenStyle() {
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    // Without a display the flag stays unset, so that a later call can still install the style.
    if (installed || !display) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

QuickOpenOverlay::QuickOpenOverlay() {
    installQuickOpenStyle();
    set_name("quick-open-panel");
    add_css_class("quick-open-overlay");
    set_overflow(Gtk::Overflow::HIDDEN);
    searchCard_.add_css_class("quick-open-card");
    searchCard_.add_css_class("capsule");
    resultsCard_.add_css_class("quick-open-card");
    // Cards first so that their contents draw above them.
    for (Gtk::Widget* child : children()) child->set_parent(*this);
    // GTK finalises a widget only once it has no children left: let go of them when it is destroyed.
    signal_destroy().connect([this] { unparentChildren(); });
    auto click = Gtk::GestureClick::create();
    // Button 0 listens to all buttons: a right or middle press outside the cards dismisses as
    // well.
    click->set_button(0);
    click->signal_pressed().connect([this](int, double x, double y) {
        if (isInsideCards(x, y)) return;
        if (onDismiss) onDismiss();
    });
    add_controller(click);
}

// The children are members and are destroyed after this body, so they must have left the overlay
// by then. The destroy signal may have unparented them already, which the parent check in
// unparentChildren allows for.
QuickOpenOverlay::~QuickOpenOverlay() { unparentChildren(); }

// Parenting and unparenting both walk this list; a new child has to be added here as well as
// placed in size_allocate_vfunc.
std::array<Gtk::Widget*, 9> QuickOpenOverlay::children() {
    return {&searchCard_, &resultsCard_, &searchIcon, &searchField, &returnHint, &sectionLabel, &keyboardHint, &emptyLabel, &scroller};
}

void QuickOpenOverlay::unparentChildren() {
    for (Gtk::Widget* child : children())
        if (child->get_parent()) child->unparent();
}

void QuickOpenOverlay::setRowCount(std::size_t count) {
    if (count == rowCount_) return;
    rowCount_ = count;
    // A new allocation is enough, without a new measurement: the measured size is zero whatever
    // the count.
    queue_allocate();
}

// Asks for no room at all, so the overlay takes what its parent gives it and the contents cannot
// force a larger window. A baseline of -1 means none.
void QuickOpenOverlay::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void QuickOpenOverlay::size_allocate_vfunc(int width, int height, int) {
    const auto layout = quickOpenLayout(width, height, rowCount_);
    searchFrame_ = toAllocation(flipped(layout.searchCard, height));
    resultsFrame_ = toAllocation(flipped(layout.resultsCard, height));
    resultsHidden_ = layout.resultsHidden;
    auto place = [](Gtk::Widget& widget, const Gdk::Rectangle& rect) {
        // Children must be measured before they are allocated.
        int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
        widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
        // The height is measured for the width the child is about to get. The answers are dropped,
        // since the layout sets the size.
        widget.measure(Gtk::Orientation::VERTICAL, rect.get_width(), minimum, natural, baseline, naturalBaseline);
        widget.size_allocate(rect, -1);
    };
    place(searchCard_, searchFrame_);
    place(searchIcon, inCard(layout.searchIcon, searchFrame_));
    place(searchField, inCard(layout.searchField, searchFrame_));
    place(returnHint, inCard(layout.returnHint, searchFrame_));
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&resultsCard_, &sectionLabel, &keyboardHint, &emptyLabel, &scroller}) {
        // Child visibility leaves the widgets' own visible flags alone, so whatever the owner has
        // shown or hidden stays that way when the results come back.
        child->set_child_visible(!resultsHidden_);
    }
    if (resultsHidden_) return;
    place(resultsCard_, resultsFrame_);
    place(sectionLabel, inCard(layout.sectionLabel, resultsFrame_));
    place(keyboardHint, inCard(layout.keyboardHint, resultsFrame_));
    place(emptyLabel, inCard(layout.emptyLabel, resultsFrame_));
    place(scroller, inCard(layout.list, resultsFrame_));
}

bool QuickOpenOverlay::isInsideCards(double x, double y) const {
    // The far edges are outside: a frame at x 10 with width 20 takes 10 up to, but not including,
    // 30.
    auto inside = [&](const Gdk::Rectangle& r) { return x >= r.get_x() && y >= r.get_y() && x < r.get_x() + r.get_width() && y < r.get_y() + r.get_height(); };
    // While the results are hidden, a click where their card would be counts as outside and
    // dismisses.
    return inside(searchFrame_) || (!resultsHidden_ && inside(resultsFrame_));
}

QuickOpenCell::QuickOpenCell() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    // The row style adds a 2px margin above and below, which brings a list row back to the full
    // row height.
    set_size_request(-1, static_cast<int>(kQuickOpenRowHeight) - 4);
    symbol_.set_pixel_size(20);
    symbol_.set_size_request(24, 24);
    symbol_.set_margin_start(15);
    symbol_.set_margin_end(14);
    symbol_.set_valign(Gtk::Align::CENTER);
    append(symbol_);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.set_hexpand(true);
    for (auto* label : {&title_, &address_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        label->set_single_line_mode(true);
        texts_.append(*label);
    }
    title_.add_css_class("quick-open-title");
    address_.add_css_class("quick-open-address");
    append(texts_);
    pinIndicator_ = makeSymbolImage("pin.fill", 14);
    savedIndicator_ = makeSymbolImage("folder", 14);
    pinIndicator_->set_name("pinned-marker");
    pinIndicator_->set_tooltip_text(QM_TR("Pinned", "Workspace interface"));
    savedIndicator_->set_name("saved-marker");
    savedIndicator_->set_tooltip_text(QM_TR("Saved", "Workspace interface"));
    // The saved marker stands at the right edge, the pin marker to its left.
    for (auto* marker : {pinIndicator_, savedIndicator_}) {
        marker->set_margin_start(10);
        marker->set_visible(false);
        append(*marker);
    }
    savedIndicator_->set_margin_end(19);
    set_margin_end(0);
    // The address as tooltip, asked for only when shown: setting a tooltip text queries the pointer
    // position from the display server, a round trip for every row bound while typing.
    set_has_tooltip(true);
    signal_query_tooltip().connect(
        [this](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            // Without a detail text, false tells GTK to show no tooltip.
            if (tooltipText_.empty()) return false;
            tooltip->set_text(tooltipText_);
            return true;
        },
        false);
}

void QuickOpenCell::configure(const QuickOpenRow& row) {
    // Page-controlled texts: always plain.
    title_.set_text(row.title);
    address_.set_text(row.detail);
    tooltipText_ = row.detail;
    std::shared_ptr<const FaviconIcon> icon;
    if (row.faviconURL && row.faviconURL->isWeb()) icon = favicons::cachedIcon(*row.faviconURL);
    // An icon can be there without image bytes; as with no icon at all, the row's symbol then
    // chooses a themed icon.
    if (icon && !icon->png.empty()) {
        symbol_.set(Gdk::Texture::create_from_bytes(Glib::Bytes::create(icon->png.data(), icon->png.size())));
    } else {
        for (const auto& known : kSymbolIcons) {
            if (known.symbol == row.symbol) symbol_.set_from_icon_name(std::string(known.iconName));
        }
    }
    // The pin marker follows the row's source and the saved marker a flag of its own, so both can
    // show at once.
    pinIndicator_->set_visible(row.source == QuickOpenSource::pinned);
    savedIndicator_->set_visible(row.isSaved);
}

}  // namespace quenmar
