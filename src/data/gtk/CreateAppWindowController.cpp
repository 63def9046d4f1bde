/*
 * Builds the form that makes a single-site app, or edits one, and carries out the work behind it.
 * A press of the main button runs createApp, which checks the fields and builds the item, then
 * either saves over the app being edited or asks for a destination and goes on to finishCreating.
 * Both ends render the icon preview widget to PNG and turn it into icns data, so what the preview
 * shows is what the app gets. Dialogs answer later, so their handlers test a weak pointer to the
 * controller before touching its members.
 */
#include "data/gtk/CreateAppWindowController.h"

#include <glib.h>

#include "base/Alerts.h"
#include "base/LaunchMode.h"
#include "data/AppEntry.h"
#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/gtk/AppIconImages.h"
#include "foundation/FileOperations.h"
#include "foundation/gtk/WindowEscape.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "base/Resources.h"

namespace quenmar {
namespace {

std::string tr(const char* text) { return QM_TR(text, "App creation and editing"); }

// The grid owns the managed label, so the returned reference is good while the label stays in it.
// The 172 pixel request sets a minimum width for the label column, and xalign 1 puts the text
// against the field beside it.
Gtk::Label& rowLabel(Gtk::Grid& grid, const std::string& text, int row) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(1);
    label->set_valign(Gtk::Align::BASELINE);
    label->set_size_request(172, -1);
    grid.attach(*label, 0, row);
    return *label;
}

// The caller must put the label in a container, which then owns it; until then nothing manages its
// lifetime.
Gtk::Label& smallLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_wrap(true);
    label->set_xalign(0);
    label->set_selectable(true);
    // Selectable text could take keyboard focus; this keeps Tab moving between the form's
    // controls.
    label->set_focusable(false);
    label->add_css_class("caption");
    label->add_css_class(cssClass);
    return *label;
}

std::string applicationsFolder() { return joinPath(g_get_home_dir(), "Applications"); }

}  // namespace

// The constructor is protected, which rules out make_shared. The object must be held by a
// shared_ptr from the start, because setupWindow and the dialogs call weak_from_this.
std::shared_ptr<CreateAppWindowController> CreateAppWindowController::create() {
    return std::shared_ptr<CreateAppWindowController>(new CreateAppWindowController());
}

// The item is set after loading, so setItem writes its address straight into the entry that
// setupWindow has left empty.
std::shared_ptr<CreateAppWindowController> CreateAppWindowController::show(const QMItemRef& item) {
    auto controller = create();
    controller->loadWindow();
    controller->registerAsOpen();
    controller->setItem(item);
    controller->showWindow();
    return controller;
}

// Widgets that later methods read or change are members of the controller; plain labels and boxes
// are managed by their parents. The texts set here are those of create mode, and
// configureForEditing replaces them afterwards.
std::unique_ptr<Gtk::Window> CreateAppWindowController::makeWindow() {
    auto window = std::make_unique<Gtk::Window>();
    window->set_title(tr("Make an App"));
    window->set_name("create-app-window");
    window->set_default_size(700, 647);
    window->set_resizable(false);
    window->add_css_class("create-app-window");
    closeOnEscape(*window);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    content->set_margin(20);
    titleLabel_.set_text(tr("Create App from URL Wizard"));
    titleLabel_.add_css_class("title-3");
    content->append(titleLabel_);

    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(8);
    grid->set_column_spacing(8);
    appNameField_.set_placeholder_text(QM_TR("ChatGPT Web App", "App name placeholder"));
    appNameField_.set_name("app-name");
    appNameField_.set_hexpand(true);
    rowLabel(*grid, tr("App name"), 0);
    grid->attach(appNameField_, 1, 0);

    rowLabel(*grid, tr("URL"), 1);
    urlEntry_.set_hexpand(true);
    urlEntry_.set_name("app-url");
    urlEntry_.setLayoutWidthHint(470);
    grid->attach(urlEntry_, 1, 1);

    rowLabel(*grid, tr("Cache"), 2);
    cacheOfflineOption_.set_label(tr("Cache website content for working offline"));
    grid->attach(cacheOfflineOption_, 1, 2);
    grid->attach(smallLabel(tr("Some websites may not work if you enable cache, Ex: Gmail"), "warning"), 1, 3);

    rowLabel(*grid, tr("Cookies"), 4);
    isolateCookiesOption_.set_label(tr("Keep cookies and site data separate"));
    grid->attach(isolateCookiesOption_, 1, 4);
    cookiesHintLabel_.set_text(tr("Sign-ins stay inside this app."));
    cookiesHintLabel_.set_wrap(true);
    cookiesHintLabel_.set_xalign(0);
    cookiesHintLabel_.add_css_class("caption");
    cookiesHintLabel_.add_css_class("dim-label");
    grid->attach(cookiesHintLabel_, 1, 5);

    rowLabel(*grid, tr("App icon"), 6);
    auto* imageButton = Gtk::make_managed<Gtk::Button>(tr("Select an image..."));
    imageButton->set_halign(Gtk::Align::START);
    imageButton->signal_clicked().connect([this] { chooseIcon(); });
    grid->attach(*imageButton, 1, 6);
    content->append(*grid);

    // The preview's rendering becomes the app icon: a rounded tile with the chosen image inside.
    imageContainer_.set_size_request(256, 256);
    imageContainer_.set_halign(Gtk::Align::CENTER);
    imageContainer_.set_valign(Gtk::Align::CENTER);
    imageContainer_.set_vexpand(true);
    // A border radius by itself rounds the background but does not cut off children; hidden
    // overflow clips them to the rounded shape. The image below needs it for the same reason.
    imageContainer_.set_overflow(Gtk::Overflow::HIDDEN);
    imageContainer_.add_css_class("app-icon-preview");
    // 212 centred in 256 leaves a margin of (256 - 212) / 2 = 22 pixels on each side of the icon.
    appImageView_.set_pixel_size(212);
    appImageView_.set_halign(Gtk::Align::CENTER);
    appImageView_.set_valign(Gtk::Align::CENTER);
    appImageView_.set_overflow(Gtk::Overflow::HIDDEN);
    appImageView_.add_css_class("app-icon-image");
    // The placeholder is part of the rendered preview, so an app made without choosing an image
    // gets it as its icon. If the resource is not found, just the tile is drawn.
    if (const auto placeholder = resourcePath("images/shiba-logo.png")) appImageView_.set(*placeholder);
    imageContainer_.set_child(appImageView_);
    content->append(imageContainer_);

    errorLabel_.add_css_class("caption");
    errorLabel_.add_css_class("error");
    errorLabel_.set_wrap(true);
    errorLabel_.set_visible(false);
    content->append(errorLabel_);

    createButton_.set_label(tr("Make an App"));
    createButton_.set_halign(Gtk::Align::CENTER);
    createButton_.set_size_request(220, -1);
    createButton_.add_css_class("suggested-action");
    createButton_.signal_clicked().connect([this] { createApp(); });
    content->append(createButton_);

    auto css = Gtk::CssProvider::create();
    css->load_from_data(".app-icon-preview { border-radius: 40px; background: alpha(currentColor, 0.08); }"
                        ".app-icon-image { border-radius: 35px; }");
    // The provider is attached to the display and not to this window, so the two class names must
    // stay unique among the program's styles.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window->set_child(*content);
    appNameField_.grab_focus();
    return window;
}

// The callbacks use members of this class, while weak_from_this gives a pointer to the base class.
// Each therefore captures both: the weak pointer to test that the controller still exists, and
// this to reach the members.
void CreateAppWindowController::setupWindow() {
    QMWindowController::setupWindow();
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    urlEntry_.onFittingHeightChange = [this, weak](double height) {
        if (weak.lock()) growWindowForEntry(height);
    };
    urlEntry_.onReturn = [this, weak] {
        // Return acts like Tab here: it moves to the next control and does not submit the form.
        if (weak.lock() && window()) window()->child_focus(Gtk::DirectionType::TAB_FORWARD);
    };
    urlEntry_.onTextChange = [this, weak] {
        // An empty message hides the error and leaves the focus alone, so typing is not
        // interrupted.
        if (weak.lock()) showError(std::nullopt, false);
    };
    appNameField_.signal_changed().connect([this] { showError(std::nullopt, false); });
    urlEntry_.setText(item_ ? item_->urlString() : "");
    // A bundle set by the caller beforehand is kept. Otherwise three path components are removed
    // from the executable's path: /a/b/c/d/e becomes /a/b. If the path is unknown the value stays
    // empty, and createApp then does nothing.
    if (!sourceBundle) {
        if (auto executable = executablePath()) {
            std::string bundle = *executable;
            for (int i = 0; i < 3; ++i) bundle = parentPath(bundle);
            sourceBundle = bundle;
        }
    }
}

// A width of -1 leaves the width to the layout. The cast drops the fraction, so 61.7 requests 61
// pixels.
void CreateAppWindowController::growWindowForEntry(double height) {
    // The entry grows downwards; GTK sizes the window to its content.
    urlEntry_.set_size_request(-1, static_cast<int>(height));
}

// Works before or after loading: without a window the item is just remembered, and setupWindow
// fills the entry from it later. A null item clears the address.
void CreateAppWindowController::setItem(const QMItemRef& item) {
    item_ = item;
    if (isWindowLoaded()) urlEntry_.setText(item_ ? item_->urlString() : "");
}

// This is the single place that marks the icon as changed, which is what makes saveEditedApp
// render and store it. Code that merely displays an existing icon must set the image view
// directly.
void CreateAppWindowController::setIconImage(const Glib::RefPtr<Gdk::Texture>& image) {
    appImageView_.set(image);
    iconChanged_ = true;
}

// No message hides the label and returns early. With a message, the focus goes to the field at
// fault, chosen by focusAddress.
void CreateAppWindowController::showError(const std::optional<std::string>& message, bool focusAddress) {
    errorLabel_.set_text(message.value_or(""));
    errorLabel_.set_visible(message.has_value());
    if (!message || !window()) return;
    if (focusAddress) urlEntry_.textView().grab_focus();
    else appNameField_.grab_focus();
}

void CreateAppWindowController::chooseIcon() {
    // GTK does not keep a native dialog alive by itself, so the member holds it until the response
    // arrives.
    chooser_ = Gtk::FileChooserNative::create(tr("Choose Icon file"), Gtk::FileChooser::Action::OPEN, tr("Open"), tr("Cancel"));
    if (window()) chooser_->set_transient_for(*window());
    auto filter = Gtk::FileFilter::create();
    filter->add_pixbuf_formats();
    filter->set_name(tr("The resolution must be greater than 256x256"));
    chooser_->add_filter(filter);
    chooser_->set_select_multiple(false);
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    chooser_->signal_response().connect([this, weak](int response) {
        if (!weak.lock()) return;
        // The file is fetched before the chooser is released, and the release comes before the
        // response test, so a cancelled dialog is dropped as well.
        auto file = chooser_->get_file();
        chooser_.reset();
        if (response != GTK_RESPONSE_ACCEPT || !file) return;
        try {
            // An unreadable file throws before setIconImage is entered, so the preview and the
            // changed flag keep their earlier state.
            setIconImage(Gdk::Texture::create_from_file(file));
        } catch (const Glib::Error&) {
            showAlert(tr("Unable to use this icon"), tr("Choose a valid image file."));
        }
    });
    chooser_->show();
}

// Call this after the window is loaded and the item is set: makeWindow would overwrite these
// texts, and the options are read from item_. The name is locked because saving uses appName as
// the key of the record. "Mail.app" is shown as "Mail".
void CreateAppWindowController::configureForEditing(const std::string& appName) {
    editingAppName_ = appName;
    if (auto* shown = window()) shown->set_title(tr("Edit App"));
    titleLabel_.set_text(tr("Edit App"));
    createButton_.set_label(tr("Save Changes"));
    appNameField_.set_text(deletingPathExtension(appName));
    appNameField_.set_editable(false);
    appNameField_.set_sensitive(false);
    cacheOfflineOption_.set_active(item_ && item_->cacheOffline.value_or(false));
    isolateCookiesOption_.set_active(item_ && item_->isolatedCookies.value_or(false));
    cookiesHintLabel_.set_text(tr("Separate sign-ins; a change applies after reopening."));
    if (auto icon = AppStorage(data()).appIconData(appName, sourceBundle)) {
        // Bypasses setIconImage on purpose, so that showing the stored icon does not count as a
        // change. Glib::wrap takes over the reference of the new texture; with no readable image
        // the placeholder stays.
        if (GdkTexture* texture = app_icon_images::newTextureFromIcns(*icon)) appImageView_.set(Glib::wrap(texture));
    }
    urlEntry_.textView().grab_focus();
}

// Serves both modes. An empty message from the validation means the input is accepted; otherwise
// the error is shown and nothing has been written yet.
void CreateAppWindowController::createApp() {
    if (!sourceBundle) return;
    const auto name = appNameField_.get_text().raw();
    const auto address = urlEntry_.text();
    if (const auto invalid = validateAppEntry(name, address); invalid.message) {
        showError(invalid.message, invalid.concernsAddress);
        return;
    }
    showError(std::nullopt, false);
    auto item = buildAppItem(item_, address);
    if (!item) return;
    item->windowStyle = QMWindowStyle::benzeless;
    item->cacheOffline = cacheOfflineOption_.get_active();
    const bool isolated = isolateCookiesOption_.get_active();
    item->isolatedCookies = isolated;
    // An ID the item already carries is kept, so saving again does not move the app to a different
    // store. A new one is used if there is none, and unticking the option clears it.
    item->dataStoreID = isolated ? std::optional<std::string>(item->dataStoreID.value_or(makeUuid())) : std::nullopt;

    if (editingAppName_) {
        // The original folder name is passed on, not the text of the name field, which has lost
        // its extension.
        saveEditedApp(item, *editingAppName_);
        return;
    }
    const auto proposed = trimmedText(name) + ".app";
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    // Shared by the injected chooser and the save dialog. The item is captured by value, so it
    // lasts until the answer comes; no destination means cancelled, and the form stays open as it
    // was.
    auto done = [this, weak, item](std::optional<std::string> destination) {
        if (!weak.lock() || !destination) return;
        finishCreating(*destination, item);
    };
    if (chooseDestination) {
        chooseDestination(proposed, done);
        return;
    }
    chooser_ = Gtk::FileChooserNative::create(tr("Make an App"), Gtk::FileChooser::Action::SAVE, tr("Save"), tr("Cancel"));
    if (window()) chooser_->set_transient_for(*window());
    (void)FileOperations::system().createDirectories(applicationsFolder());
    chooser_->set_current_folder(Gio::File::create_for_path(applicationsFolder()));
    chooser_->set_current_name(proposed);
    chooser_->signal_response().connect([this, weak, done](int response) {
        if (!weak.lock()) return;
        auto file = chooser_->get_file();
        // The dialog is released before done runs, because done may go on to close the window.
        chooser_.reset();
        done(response == GTK_RESPONSE_ACCEPT && file ? std::optional<std::string>(file->get_path()) : std::nullopt);
    });
    chooser_->show();
}

// The name may have been changed in the dialog, so the folder name is validated again: a path
// ending in "Mail.app" is checked as "Mail". From here on the folder name, not the form's field,
// is the key for the record and icon.
void CreateAppWindowController::finishCreating(const std::string& destination, const QMItemRef& item) {
    const auto folderName = lastPathComponent(destination);
    if (const auto invalid = validateAppEntry(deletingPathExtension(folderName), urlEntry_.text()); invalid.message) {
        showError(invalid.message, invalid.concernsAddress);
        return;
    }
    const auto png = app_icon_images::pngSnapshot(GTK_WIDGET(imageContainer_.gobj()));
    GdkTexture* texture = nullptr;
    if (png) {
        auto bytes = Glib::Bytes::create(png->data(), png->size());
        texture = gdk_texture_new_from_bytes(bytes->gobj(), nullptr);
    }
    // A missing rendering and PNG bytes that cannot be read both end here, before anything is
    // written to disk.
    if (!texture) {
        showAlert(tr("Unable to create app icon"), tr("Choose a valid image and try again."));
        return;
    }
    auto icns = app_icon_images::icnsData(texture);
    g_object_unref(texture);
    // A conversion error is carried into the status and skips the install. Past the check below,
    // icns is therefore known to hold a value. createApp has made sure that sourceBundle is set.
    Status installed = icns ? GeneratedAppBundle::install(*sourceBundle, destination, icns.value()) : Status(icns.error());
    // Without its record the app would not start as this app: the window stays, with what was typed.
    if (installed) installed = AppStorage(data()).saveApp(*item, folderName);
    if (!installed) {
        showFailure(QM_TR("Could not create app %s", "App creation error"), installed.error());
        return;
    }
    // A failure here is logged without stopping, since install was already given the same icon
    // data.
    if (auto status = AppStorage(data()).saveAppIcon(icns.value(), folderName); !status) {
        Logger::print("Error encoding data: " + status.error().message);
    }
    closeWindow();
}

// The format is passed to printf, so each translation must keep exactly one %s. "Could not save
// app %s" with the error "disk full" gives "Could not save app disk full".
void CreateAppWindowController::showFailure(const std::string& format, const Error& error) {
    gchar* detail = g_strdup_printf(format.c_str(), error.message.c_str());
    showAlert(tr("Error"), detail);
    g_free(detail);
}

// The record is saved first; if that fails, the icon is untouched and the window stays open. Icon
// trouble afterwards does not undo the save: onSave still runs and the window closes.
void CreateAppWindowController::saveEditedApp(const QMItemRef& item, const std::string& name) {
    if (auto saved = AppStorage(data()).saveApp(*item, name); !saved) {
        showFailure(QM_TR("Could not save app %s", "App saving error"), saved.error());
        return;
    }
    // A stored icon is already a picture of the whole tile. Rendering it again unchanged would put
    // that tile inside another at 212 / 256, about 83 percent, and shrink it with each save.
    if (iconChanged_) {
        const auto png = app_icon_images::pngSnapshot(GTK_WIDGET(imageContainer_.gobj()));
        GdkTexture* texture = nullptr;
        if (png) {
            auto bytes = Glib::Bytes::create(png->data(), png->size());
            texture = gdk_texture_new_from_bytes(bytes->gobj(), nullptr);
        }
        if (texture) {
            auto icns = app_icon_images::icnsData(texture);
            g_object_unref(texture);
            Status updated = icns ? Status(Ok{}) : Status(icns.error());
            if (icns) {
                if (auto stored = AppStorage(data()).saveAppIcon(icns.value(), name); !stored) {
                    Logger::print("Error encoding data: " + stored.error().message);
                }
                // The alert below reports the result of this step or of the conversion; a failure
                // to store the icon data is just logged.
                if (sourceBundle) updated = GeneratedAppBundle::setIcon(icns.value(), *sourceBundle);
            }
            if (!updated) showAlert(tr("Unable to update the app icon"), updated.error().message);
        }
    }
    if (onSave) onSave(item);
    closeWindow();
}

void CreateAppWindowController::closeWindow() { close(); }

}  // namespace quenmar
