#pragma once
// A tab's audio button: the speaker symbol in a slice of at most 20 points at the right edge, and a short
// text (the volume) to its left in the audio-button font.
#include <gtkmm.h>

#include <optional>
#include <string>

namespace quenmar {

class WorkspaceAudioButton : public Gtk::Button {
public:
    WorkspaceAudioButton();
    void setIconName(const std::string& iconName);
    // Nothing hides the text.
    void setText(const std::optional<std::string>& text);
    Gtk::Image& image() { return image_; }
    Gtk::Label& label() { return label_; }

private:
    class Content : public Gtk::Widget {
    public:
        Content(Gtk::Image& image, Gtk::Label& label);
        ~Content() override;

    protected:
        void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                           int& naturalBaseline) const override;
        void size_allocate_vfunc(int width, int height, int baseline) override;

    private:
        Gtk::Image& image_;
        Gtk::Label& label_;
    };
    Gtk::Image image_;
    Gtk::Label label_;
    Content content_{image_, label_};
};

}  // namespace quenmar
