// The General page: appearance, languages, search engine with its custom template, the default browser
// and password manager rows, and the download folder.
#include "base/UrlText.h"
#include "extensions/list/gtk/ExtensionsListStyle.h"
#include "foundation/BackgroundWork.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"
#include "settings/gtk/SettingsWindowController.h"

#include <algorithm>

namespace quenmar {
namespace {

// Lays out one settings page and keeps its controls in step with the stored settings.
// buildGeneralPage creates the widgets and hands some of them to the controller's fields,
// syncGeneralControls copies stored values into the controls, and the select, save and choose
// methods carry the user's input back to the settings. The custom search field is the delicate
// part: sync and save share shownCustomSearchURL_, the last template put into the field, to tell a
// stored change from text the user is still working on. Folder choice runs in steps, from the
// panel through a background check to the setting.
const char* kGeneralComment = "Settings window";

Gtk::Box* verticalStack(int spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
    box->set_hexpand(true);
    return box;
}

// Linear search for the position of a value, so the third element gives 2. A value that is not
// found gives GTK_INVALID_LIST_POSITION, which GTK uses for "nothing selected".
template <typename Collection, typename Value>
unsigned indexOf(const Collection& all, Value value) {
    for (unsigned i = 0; i < all.size(); ++i) {
        if (all[i] == value) return i;
    }
    return GTK_INVALID_LIST_POSITION;
}

}  // namespace

void SettingsWindowController::buildGeneralPage(Gtk::Box& stack) {
    // The vector holds plain pointers to managed buttons. Without the clear, a second build would
    // keep the earlier buttons in it and syncGeneralControls would go on calling them.
    tabLayoutButtons_.clear();
    // The Save and folder buttons reach the controller through this reference instead of capturing
    // a plain this.
    auto weak = anchor_.ref();

    // Appearance.
    auto* appearance = verticalStack(12);
    // A generated app gets no tab layout choice. tabLayoutButtons_ then stays empty, and the loop
    // over it in syncGeneralControls does nothing.
    if (!isGeneratedApp_) {
        auto* choices = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        choices->set_homogeneous(true);
        setAccessibleLabel(*choices, QM_TR("Tab layout", "Browser tab layout setting"));
        for (const auto layout : {BrowserTabLayout::sidebar, BrowserTabLayout::top}) {
            // The click only writes the setting. Which button looks selected is decided in
            // syncGeneralControls, by comparing each button's layoutOption with the stored layout.
            auto* button = Gtk::make_managed<SettingsTabLayoutButton>(layout, [](BrowserTabLayout chosen) { BrowserSettings::shared().setTabLayout(chosen); });
            choices->append(*button);
            tabLayoutButtons_.push_back(button);
        }
        appearance->append(*settingsRow(QM_TR("Tab layout", "Browser tab layout setting"),
                                        QM_TR("Applies to all browser windows.", "Browser tab layout setting"), nullptr, *choices));
    }
    auto* borderControls = verticalStack(12);
    borderControls->set_name("transparent-border-controls");
    transparentBorderControls_ = borderControls;
    // The line separates this row from the tab layout row above, so it is left out when that row
    // is. It sits inside borderControls and therefore shows and hides together with the row.
    if (!isGeneratedApp_) borderControls->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    borderControls->append(*settingsRow(QM_TR("Transparent border", kGeneralComment), QM_TR("You can still drag the window from its edges.", kGeneralComment),
                                        nullptr, transparentBorderSwitch_));
    appearance->append(*borderControls);
    stack.append(*settingsSection(QM_TR("Appearance", kGeneralComment), {appearance}));

    // Language.
    const char* languageComment = "Language preference";
    stack.append(*settingsSection(QM_TR("Language", "Settings section"),
                                  {settingsRow(QM_TR("Quenmar Interface language", languageComment), std::nullopt, nullptr, interfaceLanguagePopup_),
                                   settingsRow(QM_TR("Web content preferred language", languageComment), std::nullopt, nullptr, webContentLanguagePopup_),
                                   settingsDetailLabel(QM_TR("Both follow the system by default. Restart Quenmar to apply language changes.",
                                                             "Language restart help"))}));

    // Defaults.
    std::vector<Gtk::Widget*> defaults;
    auto* search = verticalStack(12);
    search->append(*settingsRow(QM_TR("Default search engine", kGeneralComment), QM_TR("Used for searches from the address bar.", kGeneralComment), nullptr,
                                searchEnginePopup_));
    auto* editor = verticalStack(6);
    editor->set_name("custom-search-editor");
    auto* editorTitle = Gtk::make_managed<Gtk::Label>(QM_TR("Custom search URL", "Custom search engine"));
    editorTitle->add_css_class("settings-section-title");
    editorTitle->set_xalign(0);
    editor->append(*editorTitle);
    auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    fieldRow->append(customSearchURLField_);
    auto* save = Gtk::make_managed<SettingsActionButton>(QM_TR("Save", "Save custom search engine"),
                                                         weak.bind([](SettingsWindowController& self) { self.saveCustomSearchURL(); }));
    save->set_name("save-custom-search-url");
    fieldRow->append(*save);
    editor->append(*fieldRow);
    editor->append(customSearchURLStatus_);
    search->append(*editor);
    // GTK 4 widgets start out visible, so the editor shows until syncGeneralControls hides it for
    // an engine other than custom.
    customSearchEditor_ = editor;
    defaults.push_back(search);
    std::vector<Gtk::Widget*> equalWidth = {&webContentLanguagePopup_, &searchEnginePopup_};
    if (!isGeneratedApp_) {
        defaults.push_back(settingsRow(QM_TR("Default Browser", kGeneralComment), std::nullopt, &defaultBrowserExplanation_, defaultBrowserButton_));
        auto* passwordPopup = makePasswordAgentPopup();
        defaults.push_back(settingsRow(QM_TR("AutoFill Password", "Default password manager setting"), std::nullopt, nullptr, *passwordPopup));
        equalWidth.push_back(&defaultBrowserButton_);
        equalWidth.push_back(passwordPopup);
    }
    // Passkeys are unavailable on this system: their row is never shown.
    stack.append(*settingsSection(QM_TR("Defaults", "General settings section"), defaults));

    // Downloads.
    const char* folderComment = "Download folder";
    auto* choose = Gtk::make_managed<SettingsActionButton>(QM_TR("Choose…", folderComment),
                                                           weak.bind([](SettingsWindowController& self) { self.chooseDownloadFolder(); }));
    choose->set_name("choose-download-folder");
    auto* useDefault = Gtk::make_managed<SettingsActionButton>(QM_TR("Use Default", folderComment),
                                                               weak.bind([](SettingsWindowController& self) { self.useDefaultDownloadFolder(); }));
    useDefault->set_name("default-download-folder");
    stack.append(*settingsSection(QM_TR("Downloads", kGeneralComment),
                                  {settingsRow(QM_TR("Save downloaded files to", kGeneralComment), std::nullopt, &downloadPath_, *choose),
                                   settingsRow(QM_TR("Default Downloads folder", kGeneralComment), std::nullopt, nullptr, *useDefault)}));
    equalWidth.push_back(choose);
    equalWidth.push_back(useDefault);
    // As wide as the interface language pop-up (160 at least).
    for (auto* widget : equalWidth) widget->set_size_request(160, -1);
}

// GTK 4 puts the keyboard focus on the text widget inside an entry, not on the entry itself, so
// comparing with the field alone would miss typing. The ancestor test covers that inner widget; no
// focus at all counts as not editing.
bool SettingsWindowController::isEditingCustomSearchURL() {
    auto* focus = window_.get_focus();
    return focus && (focus == &customSearchURLField_ || focus->is_ancestor(customSearchURLField_));
}

void SettingsWindowController::syncGeneralControls() {
    auto& storage = settings().storage();
    for (auto [popup, key] : {std::pair{&interfaceLanguagePopup_, settings_key::interfaceLanguage},
                              std::pair{&webContentLanguagePopup_, settings_key::webContentLanguage}}) {
        // A missing or unrecognised stored value shows as the system language. selectLanguage uses
        // the same fallback for the current value, so both agree on what an unset language means.
        const auto language = browser_language::fromRawValue(storage.string(key).value_or("")).value_or(BrowserLanguage::system);
        popup->selectItem(indexOf(browser_language::allCases, language));
    }
    const auto engine = search_engine::fromRawValue(storage.string(settings_key::searchEngine).value_or("")).value_or(SearchEngine::google);
    searchEnginePopup_.selectItem(indexOf(search_engine::allCases, engine));
    // Has to be worked out before the next line changes the visibility. Afterwards the editor
    // would already be visible and its appearance could no longer be noticed.
    const bool editorAppears = customSearchEditor_ && !customSearchEditor_->get_visible() && engine == SearchEngine::custom;
    if (customSearchEditor_) customSearchEditor_->set_visible(engine == SearchEngine::custom);
    // What the user is typing is left alone, and so is a refusal of it, until the template or the editor changes.
    const auto stored = storage.string(settings_key::customSearchURLTemplate).value_or("");
    // Example: "A" is stored and shown, the user types "B", Save refuses it and the focus is now
    // on the button. The stored text still equals the shown text, so "B" and the warning stay.
    // Choosing another engine and then custom again makes the editor reappear, and "A" is put back
    // with a fresh status.
    if (!isEditingCustomSearchURL() && (shownCustomSearchURL_ != stored || editorAppears)) {
        shownCustomSearchURL_ = stored;
        customSearchURLField_.set_text(stored);
        updateCustomSearchStatus();
    }
    transparentBorderSwitch_.setOn(storage.boolean(settings_key::transparentBorder));
    // Only the exact value "top" selects the top layout; a missing or different value falls back
    // to the sidebar.
    const auto layout = storage.string(settings_key::tabLayout) == std::optional<std::string>("top") ? BrowserTabLayout::top : BrowserTabLayout::sidebar;
    for (auto* button : tabLayoutButtons_) button->setSelected(button->layoutOption() == layout);
    const auto folder = settings().downloadDirectory();
    downloadPath_.set_text(folder);
    downloadPath_.set_tooltip_text(folder);
}

void SettingsWindowController::selectLanguage(Gtk::DropDown& popup) {
    const auto index = popup.get_selected();
    // With nothing selected GTK reports the largest unsigned value, which this test also rejects
    // before the array is indexed.
    if (index >= browser_language::allCases.size()) return;
    const auto language = browser_language::allCases[index];
    // One handler serves both language pop-ups, and the address of the sender picks the key to
    // write. Another pop-up gives no key and changes nothing.
    const char* key = &popup == &interfaceLanguagePopup_ ? settings_key::interfaceLanguage
                      : &popup == &webContentLanguagePopup_ ? settings_key::webContentLanguage
                                                            : nullptr;
    if (!key) return;
    const auto current = browser_language::fromRawValue(settings().storage().string(key).value_or("")).value_or(BrowserLanguage::system);
    settings().setLanguage(language, key, current);
}

void SettingsWindowController::selectSearchEngine() {
    const auto index = searchEnginePopup_.get_selected();
    if (index >= search_engine::allCases.size()) return;
    const auto engine = search_engine::allCases[index];
    // The engine is stored before the focus moves to the field. A hidden widget cannot take the
    // focus, and syncGeneralControls does not fill in a field that already has it.
    settings().setSearchEngine(engine);
    if (engine != SearchEngine::custom) return;
    customSearchURLField_.grab_focus();
    revealCustomSearchEditor();
}

void SettingsWindowController::revealCustomSearchEditor() {
    // The editor has only just been shown: it is scrolled to in a later frame, once the page has laid it out.
    scrollView_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        auto* editor = customSearchEditor_;
        auto* page = scrollView_.get_child();
        if (!editor || !page || !editor->get_visible()) return false;
        if (editor->get_height() <= 0) return true;  // not laid out yet
        double x = 0, top = 0;
        if (!editor->translate_coordinates(*page, 0, 0, x, top)) return false;
        auto adjustment = scrollView_.get_vadjustment();
        const double bottom = top + editor->get_height() + 12;
        // With 12 of space below the editor, a top of 500 and a height of 88 give a bottom of 600.
        // In a view of 400 scrolled to 0 that lies below the edge, so the value becomes min(600 -
        // 400, 500) = 200. For an editor taller than the view, min picks top, so its beginning
        // stays in sight.
        if (bottom > adjustment->get_value() + adjustment->get_page_size())
            adjustment->set_value(std::min(bottom - adjustment->get_page_size(), top));
        else if (top < adjustment->get_value())
            adjustment->set_value(top);
        return false;
    });
}

void SettingsWindowController::saveCustomSearchURL() {
    const std::string text = url_text::trimmed(customSearchURLField_.get_text().raw());
    // A template without a usable host is refused: nothing is stored, and the typed text stays in
    // the field to be corrected.
    if (!search_engine::customTemplateHost(text)) {
        customSearchURLStatus_.set_text(invalidCustomSearchText());
        customSearchURLStatus_.add_css_class("settings-warning-text");
        return;
    }
    // The template is written before the engine, so custom is not selected while an older template
    // is still stored.
    settings().setCustomSearchURLTemplate(text);
    settings().setSearchEngine(SearchEngine::custom);
    // Recording the trimmed text as shown makes the next sync see no difference, so it leaves the
    // field alone.
    shownCustomSearchURL_ = text;
    customSearchURLField_.set_text(text);
    updateCustomSearchStatus();
}

void SettingsWindowController::updateCustomSearchStatus() {
    // An earlier refusal may have left the warning style on the label. The status text describes
    // the stored template, not what is in the field.
    customSearchURLStatus_.remove_css_class("settings-warning-text");
    customSearchURLStatus_.set_text(customSearchStatusText(settings().storage().string(settings_key::customSearchURLTemplate).value_or("")));
}

void SettingsWindowController::chooseDownloadFolder() {
    auto panel = Gtk::FileChooserNative::create(QM_TR("Choose", "Download folder picker"), window_, Gtk::FileChooser::Action::SELECT_FOLDER,
                                                QM_TR("Choose", "Download folder picker"));
    panel->set_modal(true);
    panel->set_select_multiple(false);
    panel->set_create_folders(true);
    try {
        panel->set_current_folder(Gio::File::create_for_path(settings().downloadDirectory()));
    } catch (const Glib::Error&) {
        // A folder that has gone leaves the panel where it starts.
    }
    // show() returns at once, so something must own the panel until the user answers. The handler
    // does so through holder; since the panel in turn owns its handler, this is a cycle that the
    // handler has to break.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(panel);
    panel->signal_response().connect([holder, weak = anchor_.ref()](int response) mutable {
        auto current = *holder;
        std::string path;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            // Cancelling leaves path empty, and so does a location without a local path. Both end
            // without a change.
            if (auto file = current->get_file()) path = file->get_path();
        }
        current->hide();
        // Moving the reference out of holder breaks the cycle. The idle callback keeps the panel
        // alive until the main loop runs again, so it is not destroyed while its own response
        // signal is still being delivered.
        Glib::signal_idle().connect_once([keep = std::move(*holder)] {});
        if (auto* self = weak.get(); self && !path.empty()) self->applyChosenDownloadFolder(path);
    });
    panel->show();
}

void SettingsWindowController::applyChosenDownloadFolder(const std::string& folder) {
    // Writing a probe file is blocking work: it runs off the main thread.
    auto* files = &files_;
    runInBackground<bool>([files, folder] { return canWriteInFolder(*files, folder); },
                          [weak = anchor_.ref(), folder](bool writable) {
                              // The setting is written without the controller, so a choice still
                              // takes effect if the controller has gone during the check. Only the
                              // error message needs it.
                              if (writable) {
                                  BrowserSettings::shared().setDownloadDirectory(folder);
                                  return;
                              }
                              if (auto* self = weak.get()) {
                                  self->showError(QM_TR("This folder is not writable. Choose another download folder.", "Download folder error"));
                              }
                          });
}

// Goes through the same setter as a chosen folder, but without the write probe.
void SettingsWindowController::useDefaultDownloadFolder() { settings().setDownloadDirectory(BrowserSettings::defaultDownloadDirectory()); }

}  // namespace quenmar
