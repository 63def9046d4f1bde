/*
 * Builds and paints the widgets of the settings pages. Text styling comes from one style sheet
 * that is added to the display on first use, while the cards and the tab-layout choices paint
 * themselves with cairo, looking up theme colours at each paint and repainting when the appearance
 * changes. The switch and the pop-up listen to property changes, so a quiet flag separates values
 * set by the page from choices of the user. Rows, cards and sections are plain functions that nest
 * managed widgets, which belong to the container they are appended to.
 */
#include "settings/gtk/SettingsControls.h"

#include <algorithm>
#include <cmath>

#include "base/gtk/AppearanceMonitor.h"
#include "settings/SettingsTabLayoutPreview.h"

namespace quenmar {
namespace {

// Called from several constructors and builders, but adds the sheet once. Without a display it
// returns before setting the flag, so a later call can still install the style.
void installSettingsStyle() {
    static bool installed = false;
    if (installed || !Gdk::Display::get_default()) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".settings-background { background-color: @qm_windowBackground; }"
        ".settings-detail { font-size: 12px; color: @qm_secondaryText; }"
        ".settings-row-title { font-size: 13px; color: @qm_text; }"
        ".settings-section-title { font-size: 13px; font-weight: 600; color: @qm_text; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gdk::RGBA themeColor(std::string_view field, double alphaFactor = 1) {
    const auto rgba = ThemeColors::color(field, AppearanceMonitor::shared().appearance());
    Gdk::RGBA color;
    color.set_rgba(rgba.red, rgba.green, rgba.blue, rgba.alpha * alphaFactor);
    return color;
}

// The radius is limited to half the shorter side, so the corner arcs never overlap; a rectangle of
// zero width gets radius 0. The new sub-path keeps cairo from drawing a line from an earlier
// current point to the first arc.
void roundedPath(const Cairo::RefPtr<Cairo::Context>& cr, const PreviewRect& r, double radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    cr->begin_new_sub_path();
    cr->arc(r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
    cr->arc(r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
    cr->arc(r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
    cr->arc(r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color) {
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
}

void fillRounded(const Cairo::RefPtr<Cairo::Context>& cr, const PreviewRect& rect, double radius, const Gdk::RGBA& color) {
    roundedPath(cr, rect, radius);
    setColor(cr, color);
    cr->fill();
}

void strokeRounded(const Cairo::RefPtr<Cairo::Context>& cr, const PreviewRect& rect, double radius, double width, const Gdk::RGBA& color) {
    roundedPath(cr, rect, radius);
    setColor(cr, color);
    cr->set_line_width(width);
    cr->stroke();
}

Cairo::RefPtr<Cairo::Context> canvas(Gtk::Widget& widget, const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    return snapshot->append_cairo(Gdk::Rectangle(0, 0, widget.get_width(), widget.get_height()));
}

// Appearance changes repaint the custom-drawn views.
void redrawOnAppearanceChange(Gtk::Widget& widget) {
    // hide drops the signal's argument, which queue_draw does not take. The slot is made with
    // mem_fun on a trackable widget, so it is disconnected when the widget is destroyed.
    AppearanceMonitor::shared().signalChanged().connect(sigc::hide(sigc::mem_fun(widget, &Gtk::Widget::queue_draw)));
}

}  // namespace

SettingsBackgroundView::SettingsBackgroundView() {
    installSettingsStyle();
    add_css_class("settings-background");
}

SettingsCardView::SettingsCardView() : Gtk::Box(Gtk::Orientation::VERTICAL) { redrawOnAppearanceChange(*this); }

void SettingsCardView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // A stroke is centred on its path. Half a point of inset keeps the whole 0.5 line inside the
    // widget, covering 0.25 to 0.75 from the edge.
    const PreviewRect bounds{0.5, 0.5, std::max(get_width() - 1.0, 0.0), std::max(get_height() - 1.0, 0.0)};
    {
        // The inner scope releases the cairo context before the base class draws the rows, which
        // must come last to lie on top of the card.
        auto cr = canvas(*this, snapshot);
        fillRounded(cr, bounds, 12, themeColor("settingsCardBackground"));
        strokeRounded(cr, bounds, 12, 0.5, themeColor("separator"));
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

SettingsActionButton::SettingsActionButton(const std::string& title, std::function<void()> handler) : handler(std::move(handler)) {
    set_label(title);
    // Reads the member at each click, not the constructor's parameter of the same name, so a
    // handler assigned later takes effect and an empty one is skipped.
    signal_clicked().connect([this] {
        if (this->handler) this->handler();
    });
}

// The initial position is set before the signal is connected. Afterwards every change of the
// active property outside setOn reaches the handler, whether it comes from the user or from a
// direct set_active.
SettingsActionSwitch::SettingsActionSwitch(bool isOn, std::function<void(bool)> handler) : handler(std::move(handler)) {
    setOn(isOn);
    property_active().signal_changed().connect([this] {
        if (!quiet_ && this->handler) this->handler(get_active());
    });
}

void SettingsActionSwitch::setOn(bool on) {
    // The change signal is emitted while set_active runs, so the flag has to be set around that
    // call and cleared right after it.
    quiet_ = true;
    set_active(on);
    quiet_ = false;
}

SettingsActionPopup::SettingsActionPopup(std::function<void(SettingsActionPopup&)> handler)
    : handler(std::move(handler)), items_(Gtk::StringList::create({})) {
    set_model(items_);
    property_selected().signal_changed().connect([this] {
        if (!quiet_ && this->handler) this->handler(*this);
    });
}

void SettingsActionPopup::addItem(const std::string& title) {
    // Adding to an empty model can move the selection to the new item, which the handler would
    // otherwise take for a choice of the user.
    quiet_ = true;
    items_->append(title);
    quiet_ = false;
}

// The index counts items in the order they were added, from 0.
void SettingsActionPopup::selectItem(unsigned index) {
    quiet_ = true;
    set_selected(index);
    quiet_ = false;
}

SettingsTabLayoutButton::SettingsTabLayoutButton(BrowserTabLayout layoutOption, std::function<void(BrowserTabLayout)> handler)
    : Glib::ObjectBase("SettingsTabLayoutButton"), handler(std::move(handler)), layoutOption_(layoutOption), title_(title(layoutOption)) {
    set_name(std::string("tab-layout-") + rawValue(layoutOption));
    set_focusable(true);
    set_can_focus(true);
    set_size_request(152, 116);
    set_tooltip_text(title_);
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) {
        if (!get_sensitive()) return;
        grab_focus();
        if (this->handler) this->handler(layoutOption_);
    });
    add_controller(click);
    auto keys = Gtk::EventControllerKey::create();
    // The false connects the slot ahead of the default handler, and the result of keyPressed
    // decides whether the key goes on to other handlers.
    keys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return keyPressed(keyval); }, false);
    add_controller(keys);
    redrawOnAppearanceChange(*this);
}

// Changes only this button's look: the handler is not called, and the other choices keep their
// state, so the owner has to update each of them.
void SettingsTabLayoutButton::setSelected(bool selected) {
    selected_ = selected;
    queue_draw();
}

// The arrows name a layout instead of stepping: Left and Up mean sidebar, Right and Down mean top,
// whichever button has the focus. The handler runs even if that layout is already this button's
// own.
bool SettingsTabLayoutButton::keyPressed(guint keyval) {
    BrowserTabLayout target;
    if (keyval == GDK_KEY_Left || keyval == GDK_KEY_Up) target = BrowserTabLayout::sidebar;
    else if (keyval == GDK_KEY_Right || keyval == GDK_KEY_Down) target = BrowserTabLayout::top;
    else return false;
    if (handler) handler(target);
    // Focus follows the choice, but only to a button that is a direct child of the same parent;
    // wrapping the buttons in containers would break this.
    if (auto* parent = get_parent()) {
        for (auto* child = parent->get_first_child(); child; child = child->get_next_sibling()) {
            auto* sibling = dynamic_cast<SettingsTabLayoutButton*>(child);
            if (sibling && sibling->layoutOption() == target) {
                sibling->grab_focus();
                break;
            }
        }
    }
    return true;
}

// The size is fixed and matches the size request of the constructor; -1 tells GTK that there is no
// baseline.
void SettingsTabLayoutButton::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                            int& natural_baseline) const {
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? 152 : 116;
    minimum_baseline = natural_baseline = -1;
}

void SettingsTabLayoutButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto preview = tabLayoutPreview(layoutOption_, get_width(), get_height());
    auto cr = canvas(*this, snapshot);
    if (selected_) {
        fillRounded(cr, preview.frame, 10, themeColor("accent", 0.08));
        strokeRounded(cr, preview.frame, 10, 2, themeColor("accent"));
    } else {
        fillRounded(cr, preview.frame, 10, themeColor("windowBackground"));
        strokeRounded(cr, preview.frame, 10, 1, themeColor("separator"));
    }
    fillRounded(cr, preview.miniature, 6, themeColor("textBackground"));
    // The clip cuts the square corners of the chrome to the rounded window. It is undone before
    // the border is stroked, since the clip would remove the outer half of that line.
    cr->save();
    roundedPath(cr, preview.miniature, 6);
    cr->clip();
    const auto& c = preview.chrome;
    setColor(cr, themeColor("secondaryText", 0.08));
    cr->rectangle(c.x, c.y, c.width, c.height);
    cr->fill();
    for (const auto& dot : preview.dots) {
        setColor(cr, themeColor("secondaryText", 0.35));
        // The fill after each arc clears the path, so the next dot is not joined to this one by a
        // line.
        cr->arc(dot.x + dot.width / 2, dot.y + dot.height / 2, dot.width / 2, 0, 2 * M_PI);
        cr->fill();
    }
    for (std::size_t i = 0; i < preview.bars.size(); ++i) {
        fillRounded(cr, preview.bars[i], 3, i == 0 ? themeColor("accent", 0.24) : themeColor("secondaryText", 0.12));
    }
    cr->restore();
    strokeRounded(cr, preview.miniature, 6, 0.5, themeColor("separator"));

    auto layout = create_pango_layout(title_);
    Pango::FontDescription font;
    font.set_size(12 * PANGO_SCALE);
    font.set_weight(Pango::Weight::MEDIUM);
    layout->set_font_description(font);
    // Pango counts in units of 1/1024 point: a button 152 wide has a title of 132, which gives
    // 135168. The title's width is not clamped by tabLayoutPreview, and Pango reads -1 as no
    // wrapping, hence the limit at zero.
    layout->set_width(static_cast<int>(std::max(preview.title.width, 0.0) * PANGO_SCALE));
    layout->set_alignment(Pango::Alignment::CENTER);
    layout->set_wrap(Pango::WrapMode::WORD);
    setColor(cr, themeColor("text"));
    cr->move_to(preview.title.x, preview.title.y);
    layout->show_in_cairo_context(cr);
    if (has_focus()) strokeRounded(cr, preview.frame, 10, 2, themeColor("accent", 0.5));
}

Gtk::Label* settingsDetailLabel(const std::string& text) {
    installSettingsStyle();
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_wrap(true);
    label->set_xalign(0);
    label->add_css_class("settings-detail");
    return label;
}

// A detail view wins over a detail text when both are given. The expanding column takes the spare
// width and so pushes the control to the far end.
Gtk::Box* settingsRow(const std::optional<std::string>& title, const std::optional<std::string>& detail, Gtk::Widget* detailView,
                      Gtk::Widget& control) {
    installSettingsStyle();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    column->set_hexpand(true);
    column->set_valign(Gtk::Align::CENTER);
    if (title) {
        auto* label = Gtk::make_managed<Gtk::Label>(*title);
        label->set_wrap(true);
        label->set_xalign(0);
        label->add_css_class("settings-row-title");
        column->append(*label);
    }
    if (detailView) column->append(*detailView);
    else if (detail) column->append(*settingsDetailLabel(*detail));
    row->append(*column);
    control.set_hexpand(false);
    control.set_valign(Gtk::Align::CENTER);
    row->append(control);
    return row;
}

// Rows must not be null, and their margins are overwritten here. Three plain rows get 14 above the
// first, 12 on both sides of each separator and 14 below the last; a single row gets both 14s.
// Index 0 in attachedRows has no effect, as nothing stands above it.
SettingsCardView* settingsCard(const std::vector<Gtk::Widget*>& rows, const std::set<std::size_t>& attachedRows) {
    auto* card = Gtk::make_managed<SettingsCardView>();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto* row = rows[index];
        if (index > 0) {
            if (attachedRows.count(index)) {
                row->set_margin_top(6);
            } else {
                auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
                separator->set_margin_top(12);
                card->append(*separator);
                row->set_margin_top(12);
            }
        }
        row->set_margin_start(16);
        row->set_margin_end(16);
        if (index == 0) row->set_margin_top(14);
        if (index + 1 == rows.size()) row->set_margin_bottom(14);
        card->append(*row);
    }
    return card;
}

Gtk::Box* settingsSection(const std::string& title, const std::vector<Gtk::Widget*>& rows) {
    installSettingsStyle();
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->set_xalign(0);
    heading->add_css_class("settings-section-title");
    section->append(*heading);
    section->append(*settingsCard(rows));
    return section;
}

}  // namespace quenmar
