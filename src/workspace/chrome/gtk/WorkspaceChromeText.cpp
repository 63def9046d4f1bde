/*
 * Defines the font and digit style of short button texts, and measures such a text with both of
 * them.
 */
#include "workspace/chrome/gtk/WorkspaceChromeText.h"

#include "workspace/chrome/MenuButtonRules.h"

namespace quenmar {

const Pango::FontDescription& audioButtonFont() {
    // Built on first use and shared from then on, so the returned reference stays valid.
    static const Pango::FontDescription font = [] {
        Pango::FontDescription description;
        description.set_family("Sans");
        description.set_size(10 * PANGO_SCALE);
        description.set_weight(Pango::Weight::MEDIUM);
        return description;
    }();
    return font;
}

Pango::AttrList audioButtonTextAttributes() {
    Pango::AttrList attributes;
    auto features = Pango::Attribute::create_attr_font_features("tnum");
    attributes.insert(features);
    return attributes;
}

double measuredTextWidth(const std::string& text, Gtk::Widget& widget) {
    auto layout = widget.create_pango_layout(text);
    layout->set_font_description(audioButtonFont());
    auto attributes = audioButtonTextAttributes();
    layout->set_attributes(attributes);
    Pango::Rectangle ink, logical;
    layout->get_extents(ink, logical);
    // Pango measures in units of 1/PANGO_SCALE, with 1024 to one: a logical width of 25600 is 25
    // before reservedTextWidth adjusts it.
    return reservedTextWidth(static_cast<double>(logical.get_width()) / PANGO_SCALE);
}

}  // namespace quenmar
