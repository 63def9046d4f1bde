#pragma once
// The list of installed extensions in a browser window's extensions popover: a title, one row per
// user-visible extension (or a centred text), and "Open Settings". Everything it shows comes from the
// list model; its own preferred size fits the rows. Status and access open in a popover of their own;
// while that shows, changes wait until it closes.
#include "foundation/WeakReference.h"
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "extensions/list/ExtensionsListModel.h"
#include "extensions/list/gtk/ExtensionDetailViews.h"
#include "extensions/list/gtk/ExtensionToggleRowView.h"
#include "extensions/list/gtk/PopoverAnchor.h"

namespace quenmar {

class ExtensionsViewController : public Gtk::Box {
public:
    explicit ExtensionsViewController(ExtensionsListSource& source);
    ~ExtensionsViewController() override;

    // Close the popover and open the settings window's Extensions page; unset: no settings button.
    std::function<void()> onManageExtensions;
    // An extension's action or options page opened.
    std::function<void()> onDismiss;

    void reloadExtensions();
    int preferredWidth() const { return kExtensionListWidth; }
    int preferredHeight() const { return preferredHeight_; }
    // The popover that holds the list (re)opened or closed.
    void willAppear();
    void willDisappear();

    ExtensionsListModel& model() { return model_; }
    std::vector<ExtensionToggleRowView*> rows() const;
    Gtk::Label& emptyLabel() { return emptyLabel_; }
    Gtk::ScrolledWindow& scrollView() { return scrollView_; }
    Gtk::Button& settingsButton() { return settingsButton_; }
    Gtk::Popover& detailPopover() { return detailPopover_; }
    bool needsRefresh() const { return needsRefresh_; }

private:
    void configureRow(ExtensionToggleRowView& row, std::size_t index);
    void performRowAction(ExtensionRowAction action, const std::string& id, Gtk::Widget& button);
    void showDetail(ExtensionDetailView& content, Gtk::Widget& anchor);
    void showAccess(const std::string& id, Gtk::Widget& anchor);
    void showStatus(const std::string& id, Gtk::Widget& anchor);
    void changed();

    ExtensionsListModel model_;
    Gtk::Label title_;
    Gtk::ScrolledWindow scrollView_;
    Gtk::Box table_{Gtk::Orientation::VERTICAL};
    Gtk::Label emptyLabel_;
    Gtk::Separator separator_;
    Gtk::Button settingsButton_;
    Gtk::Overlay body_;
    Gtk::Popover detailPopover_;
    PopoverAnchor detailAnchor_{detailPopover_};
    bool needsRefresh_ = false;
    int preferredHeight_ = 148;
    ObserverToken changes_;
    WeakAnchor<ExtensionsViewController> anchor_{this};
};

}  // namespace quenmar
