#pragma once
// Holds an action popup's page at the size the popup chose. A web view asks for its content's size, and a
// popover grows to whatever its child asks: framed, the page is laid out in the popup's room and scrolls.
#include <gtkmm.h>

namespace quenmar {

class PopupPageFrame : public Gtk::Widget {
public:
    explicit PopupPageFrame(Gtk::Widget& page);
    ~PopupPageFrame() override;

    void setPageSize(int width, int height);
    Gtk::Widget& page() { return page_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    bool grab_focus_vfunc() override;

private:
    Gtk::Widget& page_;
    int width_ = 1;
    int height_ = 1;
};

}  // namespace quenmar
