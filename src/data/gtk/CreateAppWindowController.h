#pragma once
// The window that turns a website into a generated single-site app, and, inside a running app, edits it.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/gtk/QMWindowController.h"
#include "data/QMItem.h"
#include "data/SystemService.h"
#include "data/gtk/URLEntryView.h"

namespace quenmar {

class CreateAppWindowController : public QMWindowController {
public:
    // Opens the window for the item (none: empty) and registers it as open.
    static std::shared_ptr<CreateAppWindowController> show(const QMItemRef& item);
    static std::shared_ptr<CreateAppWindowController> create();

    void setItem(const QMItemRef& item);
    const QMItemRef& item() const { return item_; }
    // Edit mode for the app whose bundle folder is appName ("Mail.app").
    void configureForEditing(const std::string& appName);
    std::function<void(const QMItemRef&)> onSave;

    void createApp();
    void chooseIcon();
    void showError(const std::optional<std::string>& message, bool focusAddress);

    // Where the new app goes: asks the user (a save dialog by default); done receives the chosen path.
    std::function<void(const std::string& proposedName, std::function<void(std::optional<std::string>)> done)> chooseDestination;
    // The running bundle that new apps are copied from (the executable's path less three components).
    std::optional<std::string> sourceBundle;
    // Where manifests and icons are stored (the process's data directory unless set).
    const DataDirectory* appData = nullptr;

    Gtk::Entry& nameField() { return appNameField_; }
    URLEntryView& urlEntry() { return urlEntry_; }
    Gtk::CheckButton& cacheOfflineOption() { return cacheOfflineOption_; }
    Gtk::CheckButton& isolateCookiesOption() { return isolateCookiesOption_; }
    Gtk::Label& errorLabel() { return errorLabel_; }
    Gtk::Widget& imageContainer() { return imageContainer_; }
    const std::optional<std::string>& editingAppName() const { return editingAppName_; }
    bool iconChanged() const { return iconChanged_; }
    void setIconImage(const Glib::RefPtr<Gdk::Texture>& image);

protected:
    CreateAppWindowController() = default;
    std::unique_ptr<Gtk::Window> makeWindow() override;
    void setupWindow() override;

private:
    void finishCreating(const std::string& destination, const QMItemRef& item);
    void saveEditedApp(const QMItemRef& item, const std::string& name);
    // An alert titled "Error" whose detail is the format filled with the error's text.
    void showFailure(const std::string& format, const Error& error);
    void growWindowForEntry(double height);
    void closeWindow();
    const DataDirectory& data() const { return appData ? *appData : SystemService::shared(); }

    Gtk::Label titleLabel_;
    Gtk::Entry appNameField_;
    URLEntryView urlEntry_;
    Gtk::CheckButton cacheOfflineOption_;
    Gtk::CheckButton isolateCookiesOption_;
    Gtk::Label cookiesHintLabel_;
    Gtk::Overlay imageContainer_;
    Gtk::Image appImageView_;
    Gtk::Label errorLabel_;
    Gtk::Button createButton_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    std::optional<std::string> editingAppName_;
    bool iconChanged_ = false;
    QMItemRef item_;
};

}  // namespace quenmar
