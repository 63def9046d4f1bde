#pragma once
// The downloads toolbar button: a circled arrow while nothing downloads; during a download a small bold
// arrow inside a ring that fills clockwise from the top with the progress, in the button's own colour.
#include <gtkmm.h>

#include <optional>

namespace quenmar {

class SidebarDownloadButton : public Gtk::Button {
public:
    SidebarDownloadButton();
    std::optional<double> progress() const { return progress_; }
    // Nothing while no download is active; otherwise the fraction completed.
    void setProgress(std::optional<double> progress);
    Gtk::Image& image() { return image_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void applySymbol();

    Gtk::Image image_;
    std::optional<double> progress_;
};

}  // namespace quenmar
