/*
 * Shows a wrapping address field that works out how tall it wants to be and leaves the resizing to
 * its owner. Typing and setText both end in textDidChange, which reports the change first and then
 * the height, if that differs from the last one reported. Return and Tab are caught ahead of the
 * text view, so pressing them does not add a character to the text.
 */
#include "data/gtk/URLEntryView.h"

#include <algorithm>
#include <cmath>

namespace quenmar {

URLEntryView::URLEntryView() {
    set_has_frame(true);
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    add_css_class("url-entry");
    textView_.set_wrap_mode(Gtk::WrapMode::CHAR);
    textView_.set_accepts_tab(false);
    textView_.set_left_margin(kInset);
    textView_.set_right_margin(kInset);
    textView_.set_top_margin(kInset);
    textView_.set_bottom_margin(kInset);
    textView_.set_monospace(false);
    textView_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::NO_EMOJI);
    set_child(textView_);
    textView_.get_buffer()->signal_changed().connect([this] { textDidChange(); });
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase runs from the window down to the focused widget, so this handler sees a
    // key before the text view can insert a line break for it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &URLEntryView::onKeyPressed), false);
    textView_.add_controller(keys);
}

void URLEntryView::setText(const std::string& text) {
    auto buffer = textView_.get_buffer();
    if (buffer->get_text().raw() == text) {
        // GTK emits no change for an identical text; the entry still handles it as one.
        textDidChange();
        return;
    }
    buffer->set_text(text);
}

std::string URLEntryView::text() const { return textView_.get_buffer()->get_text(); }

double URLEntryView::fittingHeight() const {
    int width = textView_.get_width();
    // Before the text view has a width, take the entry's own or the hint, less 2 pixels for the
    // frame.
    if (width <= 0) width = get_width() > 0 ? get_width() - 2 : layoutWidthHint_ - 2;
    width = std::max(width, 1);
    // The text view lays its lines out lazily; measure the whole text with a layout of our own.
    auto& view = const_cast<Gtk::TextView&>(textView_);
    // An empty text is measured as one space so that it still gets the height of a line.
    auto layout = view.create_pango_layout(text().empty() ? " " : text());
    layout->set_wrap(Pango::WrapMode::CHAR);
    layout->set_width(std::max(1, width - 2 * kInset) * PANGO_SCALE);
    int layoutWidth = 0, layoutHeight = 0;
    layout->get_pixel_size(layoutWidth, layoutHeight);
    // The frame adds a pixel on each side.
    const double height = std::ceil(static_cast<double>(layoutHeight) + 2 * kInset + 2);
    // A 17-pixel layout gives 17 + 4 + 2 = 23; a 10-pixel one gives 16 and is raised to 22.
    return std::min(std::max(height, kMinHeight), kMaxHeight);
}

double URLEntryView::firstBaselineOffsetFromTop() const {
    auto context = const_cast<Gtk::TextView&>(textView_).get_pango_context();
    auto metrics = context->get_metrics(context->get_font_description());
    const double ascent = std::ceil(static_cast<double>(metrics.get_ascent()) / PANGO_SCALE);
    return ascent + 1 + kInset;
}

void URLEntryView::textDidChange() {
    if (onTextChange) onTextChange();
    const double height = fittingHeight();
    // The stored height starts at 0 and a result is at least 22, so the first change reports a
    // height whatever the text.
    if (height != lastFittingHeight_) {
        lastFittingHeight_ = height;
        if (onFittingHeightChange) onFittingHeightChange(height);
    }
}

bool URLEntryView::onKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            if (onReturn) onReturn();
            return true;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: {
            // Shift+Tab may arrive as its own key value or as Tab with the Shift bit set.
            const bool backwards = keyval == GDK_KEY_ISO_Left_Tab || (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
            if (auto* root = dynamic_cast<Gtk::Window*>(textView_.get_root())) {
                root->child_focus(backwards ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace quenmar
