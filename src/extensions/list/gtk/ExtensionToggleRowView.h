#pragma once
// One row of the extensions list: name, version, information button, on/off and private-tab switches and
// the action buttons. It shows what the list hands it and reports clicks; it changes nothing itself.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "extensions/list/ExtensionsListModel.h"

namespace quenmar {

class ExtensionToggleRowView : public Gtk::Fixed {
public:
    ExtensionToggleRowView();

    void configure(const ExtensionRowState& state);
    // The height a row for the snapshot needs at the width (one measuring button serves every row).
    static int rowHeight(const ExtensionSnapshot& snapshot, int width = kExtensionListRowWidth);

    std::function<void(bool)> onToggle;
    std::function<void(bool)> onPrivateToggle;
    std::function<void(ExtensionRowAction, Gtk::Widget&)> onAction;
    std::function<void(Gtk::Widget&)> onSeeStatus;

    Gtk::Label& nameLabel() { return nameLabel_; }
    Gtk::Label& loadingLabel() { return loadingLabel_; }
    Gtk::Button& statusButton() { return statusButton_; }
    Gtk::Switch& toggle() { return toggle_; }
    Gtk::Switch& privateToggle() { return privateToggle_; }
    Gtk::Button& actionButton(ExtensionRowAction action);
    Gtk::Separator& separator() { return separator_; }

private:
    void place(Gtk::Widget& widget, const RowRect& frame);
    void switchChanged(Gtk::Switch& control, const std::function<void(bool)>& callback);

    Gtk::Label nameLabel_, versionLabel_, loadingLabel_;
    Gtk::Button statusButton_;
    Gtk::Switch toggle_;
    Gtk::Label privateLabel_;
    Gtk::Switch privateToggle_;
    std::vector<std::pair<ExtensionRowAction, Gtk::Button*>> actionButtons_;
    Gtk::Separator separator_;
    bool configuring_ = false;
};

}  // namespace quenmar
