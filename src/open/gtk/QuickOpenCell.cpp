/*
 * Paints one quick open result by hand, without child widgets: an icon, the title above the
 * address, and up to two markers at the right. configure takes the row and prepares texts and
 * icon, size_allocate_vfunc fits the texts beside the markers, and snapshot_vfunc paints from that
 * state. markerAt repeats the painted marker positions for the tooltips, so the two have to change
 * together.
 */
#include "open/gtk/QuickOpenCell.h"

#include <map>

#include "base/SymbolIcons.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/Localization.h"
#include "open/QuickOpenLayout.h"

namespace quenmar {

namespace {

// A row of a list, to the theme and to assistive technology.
const WidgetClassTraits kCellClass{"row", GTK_ACCESSIBLE_ROLE_LIST_ITEM};

// The icon box spans 19 to 43 and the texts start at 57, which leaves a gap of 14.
constexpr double kIconBox = 24, kIconSize = 20, kIconX = 19, kTextX = 57;
// kMarkerRight reaches from the cell's right edge to the left edge of the first marker. In a cell
// 400 wide that marker covers 367 to 381 and a second one, a step further left, 343 to 357.
constexpr double kMarkerSize = 14, kMarkerStep = 24, kMarkerRight = 33;

// Symbol paintables are shared by every row (looked up once per name).
Glib::RefPtr<Gdk::Paintable> symbolPaintable(Gtk::Widget& widget, std::string_view symbol, int size) {
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Paintable>> known;
    const auto name = std::string(symbolIconName(symbol).value_or("image-missing"));
    // The size is part of the key, so one symbol at 20 and at 14 makes two entries. A first lookup
    // inserts a null entry, which is filled below.
    auto& paintable = known[{name, size}];
    if (!paintable) {
        auto theme = Gtk::IconTheme::get_for_display(widget.get_display());
        paintable = theme->lookup_icon(name, {}, size, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::PRELOAD);
    }
    return paintable;
}

// Null for a row without a web address or a usable cached icon; configure then falls back to the
// row's symbol.
Glib::RefPtr<Gdk::Paintable> faviconTexture(const QuickOpenRow& row) {
    if (!row.faviconURL || !row.faviconURL->isWeb()) return {};
    auto icon = favicons::cachedIcon(*row.faviconURL);
    if (!icon || icon->png.empty()) return {};
    try {
        return Gdk::Texture::create_from_bytes(Glib::Bytes::create(icon->png.data(), icon->png.size()));
    } catch (const Glib::Error&) {
        return {};
    }
}

void translate(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y) {
    const graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    gtk_snapshot_translate(snapshot->gobj(), &point);
}

void drawPaintable(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Gdk::Paintable>& paintable, bool symbolic, double x,
                   double y, double size, const Gdk::RGBA& color) {
    if (!paintable) return;
    // Saving and restoring confines the shift to this paintable, otherwise everything drawn later
    // would move too.
    snapshot->save();
    translate(snapshot, x, y);
    if (symbolic && GTK_IS_SYMBOLIC_PAINTABLE(paintable->gobj())) {
        // GTK expects the order foreground, error, warning, success. Only the first follows the
        // text color; paintables that are not symbolic keep their own colors.
        const GdkRGBA colors[4] = {*color.gobj(), {0.8f, 0.1f, 0.1f, 1}, {0.9f, 0.6f, 0.1f, 1}, {0.2f, 0.6f, 0.2f, 1}};
        gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(paintable->gobj()), snapshot->gobj(), size, size, colors, 4);
    } else {
        gdk_paintable_snapshot(paintable->gobj(), GDK_SNAPSHOT(snapshot->gobj()), size, size);
    }
    snapshot->restore();
}

}  // namespace

void preloadQuickOpenSymbols(Gtk::Widget& widget) {
    // The sizes must be those that configure and snapshot_vfunc ask for, or the entries made here
    // are never found.
    for (const char* symbol : {"magnifyingglass", "globe", "doc", "clock.arrow.circlepath"}) (void)symbolPaintable(widget, symbol, static_cast<int>(kIconSize));
    for (const char* symbol : {"folder", "pin.fill"}) (void)symbolPaintable(widget, symbol, static_cast<int>(kMarkerSize));
}

QuickOpenCell::QuickOpenCell() : Glib::ObjectBase("QuenmarQuickOpenCell"), WidgetClassInit(kCellClass) {
    set_name("quick-open-cell");
    title_ = create_pango_layout("");
    address_ = create_pango_layout("");
    for (const auto& layout : {title_, address_}) {
        // Cutting in the middle keeps both the start and the end of a long text readable. Single
        // paragraph mode keeps a line break in a title from adding a second line.
        layout->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        layout->set_single_paragraph_mode(true);
    }
    auto font = get_pango_context()->get_font_description();
    font.set_weight(Pango::Weight::MEDIUM);
    title_->set_font_description(font);
    font = get_pango_context()->get_font_description();
    // Pango counts font sizes in 1/1024 of a point, so this is 8 points.
    font.set_size(8 * PANGO_SCALE);
    address_->set_font_description(font);
    // Tooltips (the address, the markers' names) asked for only when shown: setting a tooltip text
    // queries the pointer position from the display server, a round trip for every row made while typing.
    set_has_tooltip(true);
    signal_query_tooltip().connect(
        [this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            if (!row_) return false;
            const char* marker = markerAt(x);
            if (marker && std::string_view(marker) == "pinned") tooltip->set_text(QM_TR("Pinned", "Workspace interface"));
            else if (marker) tooltip->set_text(QM_TR("Saved", "Workspace interface"));
            else tooltip->set_text(row_->detail);
            return true;
        },
        false);
}

void QuickOpenCell::configure(const QuickOpenRowRef& row) {
    // Rows that stayed keep what they show: no new texts to measure, no icon to look up again.
    if (row == row_) return;
    row_ = row;
    if (!row) return;
    // Page-controlled texts: always plain, never markup.
    title_->set_text(row->title);
    address_->set_text(row->detail);
    icon_ = faviconTexture(*row);
    // Noted before the fallback fills icon_, since a site icon must not be recolored like a
    // symbol.
    iconIsSymbol_ = !icon_;
    if (!icon_) icon_ = symbolPaintable(*this, row->symbol, static_cast<int>(kIconSize));
    const auto accessible = row->title + "\n" + row->detail;
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible.c_str(), -1);
    // The new row may have another number of markers while the cell keeps its size, and GTK would
    // not allocate it again for that. The text width is therefore worked out here.
    size_allocate_vfunc(get_width(), get_height(), -1);
    queue_draw();
}

int QuickOpenCell::markerCount() const {
    if (!row_) return 0;
    return (row_->isSaved ? 1 : 0) + (row_->source == QuickOpenSource::pinned ? 1 : 0);
}

const char* QuickOpenCell::markerAt(double x) const {
    if (!row_) return nullptr;
    // The saved marker stands at the right edge, the pin marker to its left.
    int index = 0;
    // A marker that is not shown takes no place: index grows only for shown ones. At width 400, x
    // = 350 hits the pin if the row is also saved; for a row only pinned, the pin stands at 367 to
    // 381 and 350 hits nothing.
    for (const char* marker : {"saved", "pinned"}) {
        const bool shown = std::string_view(marker) == "saved" ? row_->isSaved : row_->source == QuickOpenSource::pinned;
        if (!shown) continue;
        const double left = get_width() - kMarkerRight - kMarkerStep * index;
        if (x >= left && x < left + kMarkerSize) return marker;
        ++index;
    }
    return nullptr;
}

void QuickOpenCell::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                  int& natural_baseline) const {
    // A width of 0 lets the list decide, so a long title never widens it. The height is the same
    // for all rows, and -1 means no baseline.
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? static_cast<int>(kQuickOpenRowHeight) - 4 : 0;
    minimum_baseline = natural_baseline = -1;
}

void QuickOpenCell::size_allocate_vfunc(int width, int, int) {
    // With width 400 and two markers, 400 - 57 - 21 - 48 leaves 274 for the texts. The floor of 0
    // matters in a narrow cell, because Pango takes a negative width as no limit and would stop
    // shortening.
    const double textWidth = std::max(0.0, width - kTextX - 21 - kMarkerStep * markerCount());
    for (const auto& layout : {title_, address_}) layout->set_width(static_cast<int>(textWidth * PANGO_SCALE));
}

void QuickOpenCell::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!row_) return;
    const double w = get_width(), h = get_height();
    const Gdk::RGBA color = get_style_context()->get_color();
    auto secondary = color;
    secondary.set_alpha(color.get_alpha() * 0.7);
    drawPaintable(snapshot, icon_, iconIsSymbol_, kIconX + (kIconBox - kIconSize) / 2, (h - kIconSize) / 2, kIconSize, secondary);

    // The title above the middle, the address below it.
    int titleWidth = 0, titleHeight = 0, addressWidth = 0, addressHeight = 0;
    title_->get_pixel_size(titleWidth, titleHeight);
    address_->get_pixel_size(addressWidth, addressHeight);
    snapshot->save();
    // The title ends 1 above the middle and the address starts 1 below it. At height 40 with a
    // title 16 high, the title covers 3 to 19 and the address begins at 21.
    translate(snapshot, kTextX, h / 2 - 1 - titleHeight);
    snapshot->append_layout(title_, color);
    snapshot->restore();
    snapshot->save();
    translate(snapshot, kTextX, h / 2 + 1);
    snapshot->append_layout(address_, secondary);
    snapshot->restore();

    int index = 0;
    // The folder marks a saved row and comes first, in the same order as in markerAt; swapping one
    // list alone would give the markers each other's tooltips.
    for (const char* symbol : {"folder", "pin.fill"}) {
        const bool shown = std::string_view(symbol) == "folder" ? row_->isSaved : row_->source == QuickOpenSource::pinned;
        if (!shown) continue;
        drawPaintable(snapshot, symbolPaintable(*this, symbol, static_cast<int>(kMarkerSize)), true, w - kMarkerRight - kMarkerStep * index,
                      (h - kMarkerSize) / 2, kMarkerSize, secondary);
        ++index;
    }
}

}  // namespace quenmar
