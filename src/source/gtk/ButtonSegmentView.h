#pragma once
// A row of push-on/push-off buttons told apart by their tags; the owner decides which one is on.
#include <gtkmm.h>

#include <functional>
#include <vector>

namespace quenmar {

class ButtonSegmentView : public Gtk::Box {
public:
    ButtonSegmentView();

    Gtk::ToggleButton& addButton(const Glib::ustring& title, int tag);
    // Switches on every button carrying the tag and off every other one.
    virtual void select(int tag);
    int selectedTag() const;  // -1 when none is on
    std::vector<std::pair<Gtk::ToggleButton*, int>> buttons() const { return buttons_; }

    std::function<void(int tag)> onAction;

private:
    std::vector<std::pair<Gtk::ToggleButton*, int>> buttons_;
    bool selecting_ = false;
};

}  // namespace quenmar
