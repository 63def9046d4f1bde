/*
 * Builds a button whose child, Content, lays out an icon and an optional label by
 * AudioButtonGeometry instead of a standard box. The button owns both widgets while Content
 * parents and places them: measure_vfunc settles the size to ask for, and size_allocate_vfunc
 * splits whatever width is given. Hiding the label takes its share out of the measurement.
 */
#include "workspace/chrome/gtk/WorkspaceAudioButton.h"

#include <algorithm>

#include "workspace/chrome/VolumeSliderRules.h"
#include "workspace/chrome/gtk/WorkspaceChromeText.h"

namespace quenmar {

WorkspaceAudioButton::WorkspaceAudioButton() {
    set_name("tab-audio");
    set_has_frame(false);
    set_focus_on_click(false);
    image_.set_pixel_size(14);
    label_.set_use_markup(false);
    auto attributes = audioButtonTextAttributes();
    label_.set_attributes(attributes);
    label_.set_xalign(1);
    label_.set_visible(false);
    set_child(content_);
}

void WorkspaceAudioButton::setIconName(const std::string& iconName) { image_.set_from_icon_name(iconName); }

void WorkspaceAudioButton::setText(const std::optional<std::string>& text) {
    label_.set_text(text.value_or(""));
    label_.set_visible(text.has_value());
}

WorkspaceAudioButton::Content::Content(Gtk::Image& image, Gtk::Label& label) : image_(image), label_(label) {
    label_.set_parent(*this);
    image_.set_parent(*this);
}

// The image and label belong to the button and outlive Content, because content_ is declared last
// and so destroyed first. They have to be unparented here, while their parent still exists.
WorkspaceAudioButton::Content::~Content() {
    label_.unparent();
    image_.unparent();
}

void WorkspaceAudioButton::Content::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                                  int& minimumBaseline, int& naturalBaseline) const {
    int imageMin = 0, imageNat = 0, labelMin = 0, labelNat = 0, ignored = 0;
    image_.measure(orientation, -1, imageMin, imageNat, ignored, ignored);
    if (label_.get_visible()) label_.measure(orientation, -1, labelMin, labelNat, ignored, ignored);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = std::max(imageMin, 20);
        // The slice takes 20 and the text area reaches 4 into it, so a label 30 wide asks for 20 +
        // 26 = 46, and one narrower than 4 adds nothing.
        natural = 20 + (label_.get_visible() ? std::max(labelNat - 4, 0) : 0);
    } else {
        minimum = std::max(imageMin, labelMin);
        natural = std::max(imageNat, labelNat);
    }
    minimumBaseline = naturalBaseline = -1;
    (void)forSize;
}

void WorkspaceAudioButton::Content::size_allocate_vfunc(int width, int height, int baseline) {
    // The areas are the same upwards or downwards: each spans the full height.
    const AudioButtonGeometry geometry{Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}};
    int imageMin = 0, imageNat = 0, ignored = 0;
    image_.measure(Gtk::Orientation::HORIZONTAL, -1, imageMin, imageNat, ignored, ignored);
    const Rect slice = geometry.imageSlice();
    // A symbol narrower than the slice keeps its natural width; a wider one is held to the slice.
    const double imageWidth = std::min<double>(imageNat, slice.width);
    const Rect image = geometry.imageRect(Rect{0, 0, imageWidth, static_cast<double>(height)});
    // Drawn one point to the right, like the symbol's own optical centre asks.
    image_.size_allocate(Gtk::Allocation(static_cast<int>(image.x + 1), 0, static_cast<int>(image.width), height), baseline);
    if (label_.get_visible()) {
        const Rect title = geometry.titleRect();
        label_.size_allocate(Gtk::Allocation(0, 0, static_cast<int>(title.width), height), baseline);
    }
}

}  // namespace quenmar
