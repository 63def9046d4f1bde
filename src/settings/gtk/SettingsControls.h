#pragma once
// The kit the settings pages are built from: the window background, rounded cards of rows divided by thin
// lines, rows pairing a text column with a control, controls that run a callback, and the tab-layout
// choice that draws a miniature of the window.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/BrowserSettings.h"

namespace quenmar {

class SettingsBackgroundView : public Gtk::Box {
public:
    SettingsBackgroundView();
};

class SettingsCardView : public Gtk::Box {
public:
    SettingsCardView();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

class SettingsActionButton : public Gtk::Button {
public:
    SettingsActionButton(const std::string& title, std::function<void()> handler);
    std::function<void()> handler;
};

class SettingsActionSwitch : public Gtk::Switch {
public:
    SettingsActionSwitch(bool isOn, std::function<void(bool)> handler);
    // Sets the position without calling the handler (the page mirrors a stored value).
    void setOn(bool on);
    std::function<void(bool)> handler;

private:
    bool quiet_ = false;
};

class SettingsActionPopup : public Gtk::DropDown {
public:
    explicit SettingsActionPopup(std::function<void(SettingsActionPopup&)> handler);
    void addItem(const std::string& title);
    void selectItem(unsigned index);
    std::function<void(SettingsActionPopup&)> handler;

private:
    Glib::RefPtr<Gtk::StringList> items_;
    bool quiet_ = false;
};

class SettingsTabLayoutButton : public Gtk::Widget {
public:
    SettingsTabLayoutButton(BrowserTabLayout layoutOption, std::function<void(BrowserTabLayout)> handler);
    BrowserTabLayout layoutOption() const { return layoutOption_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    std::function<void(BrowserTabLayout)> handler;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;

private:
    bool keyPressed(guint keyval);

    BrowserTabLayout layoutOption_;
    bool selected_ = false;
    std::string title_;
};

Gtk::Label* settingsDetailLabel(const std::string& text);
// A row: the text column (title, then the detail view or detail text), then the control.
Gtk::Box* settingsRow(const std::optional<std::string>& title, const std::optional<std::string>& detail, Gtk::Widget* detailView,
                      Gtk::Widget& control);
// Rows divided by separators, except before rows listed in attachedRows (those follow 6 points below).
SettingsCardView* settingsCard(const std::vector<Gtk::Widget*>& rows, const std::set<std::size_t>& attachedRows = {});
Gtk::Box* settingsSection(const std::string& title, const std::vector<Gtk::Widget*>& rows);

}  // namespace quenmar
