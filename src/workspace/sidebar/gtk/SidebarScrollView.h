#pragma once
// A sidebar section's scroller: its content fades out under the floating toolbar and search bar, and
// clicks in those bands reach the controls behind instead of the list.
#include <gtkmm.h>

namespace quenmar {

class SidebarScrollView : public Gtk::ScrolledWindow {
public:
    SidebarScrollView();
    void setFades(bool underToolbar, bool underSearch);
    bool fadesUnderToolbar() const { return underToolbar_; }
    bool fadesUnderSearch() const { return underSearch_; }

protected:
    bool contains_vfunc(double x, double y) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool underToolbar_ = false;
    bool underSearch_ = false;
};

}  // namespace quenmar
