/*
 * Draws the line numbers and fold chevrons beside the visible text and turns clicks there into
 * fold requests. lineMarks() works out a mark per visible line from the editor's text, line index,
 * folds and hidden text, and both draw() and region() call it, so a click is matched against the
 * same geometry that is painted. The marks are not kept between calls, but the thickness is, so
 * updateThickness() has to be called after the text changes for the width to follow.
 */
#include "source/gtk/CodeEditorGutterView.h"

#include <algorithm>

#include "source/CodeEditorGutterMetrics.h"
#include "source/gtk/CodeEditorTextView.h"

namespace quenmar {

CodeEditorGutterView::CodeEditorGutterView(Gtk::TextView& textView, Source source)
    : textView_(textView), source_(source) {
    set_content_width(thickness_);
    set_draw_func(sigc::mem_fun(*this, &CodeEditorGutterView::draw));
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double, double y) {
        // The x position is ignored, so a click on the number folds as well as one on the chevron.
        if (auto found = region(y); found && onToggleFold) onToggleFold(*found);
    });
    add_controller(click);
}

Pango::FontDescription CodeEditorGutterView::font() const {
    Pango::FontDescription description("monospace");
    description.set_absolute_size(11 * PANGO_SCALE);
    return description;
}

void CodeEditorGutterView::setColors(const CodeEditorPalette& colors) {
    textColor_ = toRGBA(colors.lineNumber);
    chevronColor_ = toRGBA(colors.chevron);
    foldedChevronColor_ = toRGBA(colors.foldedChevron);
    backgroundColor_ = toRGBA(colors.background);
    queue_draw();
}

void CodeEditorGutterView::updateThickness() {
    // The index has to cover the current text before its line count is used for the width.
    source_.lineIndex->scan((*source_.text)->utf8());
    auto layout = const_cast<CodeEditorGutterView*>(this)->create_pango_layout("8");
    layout->set_font_description(font());
    int w = 0;
    int h = 0;
    layout->get_pixel_size(w, h);
    int width = codeEditorGutterThickness(source_.lineIndex->lineCount(), w);
    if (std::abs(width - thickness_) > 0) {
        thickness_ = width;
        set_content_width(width);
    }
    queue_draw();
}

std::vector<CodeEditorGutterView::LineMark> CodeEditorGutterView::lineMarks() const {
    std::vector<LineMark> marks;
    const auto& text = **source_.text;
    const auto& offsets = text.offsets();
    auto& index = *source_.lineIndex;
    index.scan(text.utf8());
    auto buffer = textView_.get_buffer();
    Gdk::Rectangle visible;
    textView_.get_visible_rect(visible);
    Gtk::TextBuffer::const_iterator top;
    Gtk::TextBuffer::const_iterator bottom;
    int lineTop = 0;
    textView_.get_line_at_y(top, visible.get_y(), lineTop);
    textView_.get_line_at_y(bottom, visible.get_y() + visible.get_height(), lineTop);
    bottom.forward_to_line_end();
    // The buffer counts characters while the line index and folds count UTF-16 units, so offsets
    // are converted both ways here.
    const std::int64_t from = offsets.utf16Offset(top.get_offset());
    const std::int64_t to = offsets.utf16Offset(bottom.get_offset());
    const std::int64_t length = text.utf16Length();
    const auto& starts = index.starts();
    for (auto line = index.lineIndex(from); line < index.lineCount(); ++line) {
        std::int64_t start = starts[line];
        // Starts ascend, so no later line can be visible.
        if (start > to) break;
        if (source_.hiddenText->isHidden(start)) continue;
        auto iter = buffer->get_iter_at_offset(static_cast<int>(offsets.characterOffset(start)));
        int y = 0;
        int height = 0;
        textView_.get_line_yrange(iter, y, height);
        // A wrapped line is numbered at its first row.
        Gdk::Rectangle first;
        textView_.get_iter_location(iter, first);
        if (first.get_height() > 0 && first.get_height() < height) height = first.get_height();
        // An empty last line starts at the text's end; without any height there is nothing to
        // number.
        if (start >= length && height <= 0) break;
        int wx = 0;
        int wy = 0;
        // Buffer y includes the scrolled-off part; the left gutter's coordinates are the ones
        // drawing and clicks use.
        textView_.buffer_to_window_coords(Gtk::TextWindowType::LEFT, 0, y, wx, wy);
        LineMark mark;
        mark.number = line + 1;
        mark.y = wy;
        mark.height = height;
        if (const auto* region = source_.analysis->regionAt(start)) mark.region = *region;
        mark.isFolded = source_.foldedHeads->contains(start);
        marks.push_back(mark);
    }
    return marks;
}

std::optional<CodeEditorFoldRegion> CodeEditorGutterView::region(double y) const {
    for (const auto& mark : lineMarks()) {
        // Half-open, so the border between two lines belongs to the lower one. A line without a
        // fold region gives nullopt here too.
        if (mark.y <= y && y < mark.y + mark.height) return mark.region;
    }
    return std::nullopt;
}

void CodeEditorGutterView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    Gdk::Cairo::set_source_rgba(cr, backgroundColor_);
    cr->paint();
    auto layout = create_pango_layout("");
    layout->set_font_description(font());
    layout->set_text("8");
    int digitWidth = 0;
    int capHeight = 0;
    layout->get_pixel_size(digitWidth, capHeight);
    // Chevron size, taken from the digit's laid-out height so that it follows the font.
    const double c = capHeight * 0.7;
    const double W = width;
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    cr->set_line_width(std::max(11.0 / 8, 1.0));
    for (const auto& mark : lineMarks()) {
        if (mark.y + mark.height < 0 || mark.y > height) continue;
        layout->set_text(std::to_string(mark.number));
        int tw = 0;
        int th = 0;
        layout->get_pixel_size(tw, th);
        Gdk::Cairo::set_source_rgba(cr, textColor_);
        // Numbers end 20 pixels from the right edge, leaving room for the chevron centred 9 pixels
        // from it.
        cr->move_to(W - 20 - tw, mark.y + (mark.height - th) / 2);
        layout->show_in_cairo_context(cr);
        if (!mark.region) continue;
        const double m = mark.y + mark.height / 2;
        if (mark.isFolded) {
            // Points right when folded, down otherwise.
            Gdk::Cairo::set_source_rgba(cr, foldedChevronColor_);
            cr->move_to(W - 9 - c / 4, m - c / 2);
            cr->line_to(W - 9 + c / 4, m);
            cr->line_to(W - 9 - c / 4, m + c / 2);
        } else {
            Gdk::Cairo::set_source_rgba(cr, chevronColor_);
            cr->move_to(W - 9 - c / 2, m - c / 4);
            cr->line_to(W - 9, m + c / 4);
            cr->line_to(W - 9 + c / 2, m - c / 4);
        }
        cr->stroke();
    }
}

}  // namespace quenmar
