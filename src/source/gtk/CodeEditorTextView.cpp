/*
 * Draws a pill with the number of hidden lines after each folded head line and reports clicks on
 * it. setPlaceholders() supplies the folds, snapshot_vfunc() paints those in view and records
 * their rectangles in placeholderRects_, and placeholderKey() looks a click up there. A pill can
 * therefore be clicked only once it has been painted, and both steps use widget coordinates.
 */
#include "source/gtk/CodeEditorTextView.h"

#include "foundation/Localization.h"

namespace quenmar {

Gdk::RGBA toRGBA(const CodeEditorColor& color) {
    Gdk::RGBA rgba;
    rgba.set_rgba(color.red, color.green, color.blue, color.alpha);
    return rgba;
}

namespace {

std::string foldedLinesText(std::int64_t count) {
    std::string format = QM_TR("⋯ Lines: %ld", "Number of folded source lines");
    // Replaced by hand rather than passed to printf, so a translation without %ld is shown as it
    // is.
    auto at = format.find("%ld");
    if (at != std::string::npos) format.replace(at, 3, std::to_string(count));
    return format;
}

}  // namespace

CodeEditorTextView::CodeEditorTextView() {
    // Capture phase: a click on a pill unfolds before the text view moves the caret.
    auto click = Gtk::GestureClick::create();
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this, click = click.get()](int, double x, double y) {
        auto key = placeholderKey(x, y);
        // Claimed only when the handler accepts the key; any other click goes on to the text view
        // as usual.
        if (key && onPlaceholderClick && onPlaceholderClick(*key)) click->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    add_controller(click);
}

void CodeEditorTextView::setPlaceholders(std::vector<Placeholder> placeholders) {
    placeholders_ = std::move(placeholders);
    // The old rectangles go at once, or a click before the next snapshot could hit a pill that is
    // gone.
    placeholderRects_.clear();
    queue_draw();
}

void CodeEditorTextView::setPlaceholderColors(const CodeEditorColor& text, const CodeEditorColor& background) {
    placeholderColor_ = toRGBA(text);
    placeholderBackground_ = toRGBA(background);
    queue_draw();
}

std::optional<std::int64_t> CodeEditorTextView::placeholderKey(double x, double y) const {
    for (const auto& [key, rect] : placeholderRects_) {
        if (x >= rect.get_x() && x < rect.get_x() + rect.get_width() && y >= rect.get_y() &&
            y < rect.get_y() + rect.get_height()) {
            return key;
        }
    }
    return std::nullopt;
}

void CodeEditorTextView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The text is painted first so that the pills lie on top.
    Gtk::TextView::snapshot_vfunc(snapshot);
    placeholderRects_.clear();
    if (placeholders_.empty()) return;
    Gdk::Rectangle visible;
    get_visible_rect(visible);
    auto buffer = get_buffer();
    for (const auto& placeholder : placeholders_) {
        auto iter = buffer->get_iter_at_offset(placeholder.headBreakCharacter);
        Gdk::Rectangle location;
        get_iter_location(iter, location);
        // Pills out of view get no rectangle either, so they take no clicks.
        if (location.get_y() + location.get_height() < visible.get_y() ||
            location.get_y() > visible.get_y() + visible.get_height()) {
            continue;
        }
        int x = 0;
        int y = 0;
        buffer_to_window_coords(Gtk::TextWindowType::WIDGET, location.get_x(), location.get_y(), x, y);
        auto layout = create_pango_layout(foldedLinesText(placeholder.hiddenLines));
        Pango::FontDescription font("monospace");
        font.set_absolute_size(11 * PANGO_SCALE);
        layout->set_font_description(font);
        int w = 0;
        int h = 0;
        layout->get_pixel_size(w, h);
        Gdk::Rectangle pill(x + 6, y + (location.get_height() - h - 2) / 2, w + 10, h + 2);
        auto cr = snapshot->append_cairo(pill);
        const double radius = 4;
        const double px = pill.get_x(), py = pill.get_y(), pw = pill.get_width(), ph = pill.get_height();
        cr->begin_new_sub_path();
        cr->arc(px + pw - radius, py + radius, radius, -M_PI / 2, 0);
        cr->arc(px + pw - radius, py + ph - radius, radius, 0, M_PI / 2);
        cr->arc(px + radius, py + ph - radius, radius, M_PI / 2, M_PI);
        cr->arc(px + radius, py + radius, radius, M_PI, 3 * M_PI / 2);
        cr->close_path();
        Gdk::Cairo::set_source_rgba(cr, placeholderBackground_);
        cr->fill();
        Gdk::Cairo::set_source_rgba(cr, placeholderColor_);
        cr->move_to(px + 5, py + 1);
        layout->show_in_cairo_context(cr);
        placeholderRects_[placeholder.key] = pill;
    }
}

}  // namespace quenmar
