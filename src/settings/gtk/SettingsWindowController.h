#pragma once
// The one settings window of the process: a fixed sidebar of five pages and, to its right, a heading and
// a scrolling area into which the chosen page is built from scratch. The General page's controls and the
// Shortcuts page's search field are made once and only placed by each build, so that a settings change
// made elsewhere (another window, the settings file) updates them in place, without a rebuild and
// without losing the scroll position.
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "base/SettingsFileWatcher.h"
#include "base/gtk/FrameAutosave.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/list/gtk/PopoverAnchor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "settings/DefaultBrowser.h"
#include "settings/SettingsPages.h"
#include "settings/gtk/SettingsControls.h"

namespace quenmar {

class FileOperations;
class SettingsShortcutRecorderButton;

class SettingsWindowController {
public:
    struct Options {
        bool isGeneratedApp = false;
        DefaultBrowserRegistry* defaultBrowser = nullptr;  // null: the desktop's (xdg-mime)
        BrowserExtensions* extensions = nullptr;           // null: the shared manager, if any
        BrowserShortcuts* shortcuts = nullptr;             // null: the shared store
        FileOperations* files = nullptr;                   // null: the real file system
    };

    explicit SettingsWindowController(Options options);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    static SettingsWindowController& shared();
    static bool hasShared();

    // Brings the window forward, re-synced.
    void present();
    // Opens the window at a page (the extensions popover opens the Extensions page).
    void presentPage(SettingsPage page);
    void showCurrentPage();
    void syncControls();

    Gtk::Window& window() { return window_; }
    SettingsPage currentPage() const { return currentPage_; }
    void selectPage(SettingsPage page);
    Gtk::ScrolledWindow& scrollView() { return scrollView_; }
    // How many times a page was built; tests tell a rebuild from an update in place.
    int pageBuildCount() const { return pageBuildCount_; }
    bool isInstallingExtension() const { return isInstallingExtension_; }

    // General page.
    Gtk::DropDown& searchEnginePopup() { return searchEnginePopup_; }
    Gtk::DropDown& interfaceLanguagePopup() { return interfaceLanguagePopup_; }
    Gtk::DropDown& webContentLanguagePopup() { return webContentLanguagePopup_; }
    Gtk::Entry& customSearchURLField() { return customSearchURLField_; }
    Gtk::Label& customSearchURLStatus() { return customSearchURLStatus_; }
    Gtk::Widget* customSearchEditor() { return customSearchEditor_; }
    SettingsActionSwitch& transparentBorderSwitch() { return transparentBorderSwitch_; }
    const std::vector<SettingsTabLayoutButton*>& tabLayoutButtons() const { return tabLayoutButtons_; }
    Gtk::Button& defaultBrowserButton() { return defaultBrowserButton_; }
    Gtk::Label& defaultBrowserExplanation() { return defaultBrowserExplanation_; }
    Gtk::Label& downloadPath() { return downloadPath_; }
    void saveCustomSearchURL();
    void applyChosenDownloadFolder(const std::string& folder);

    // Shortcuts page.
    Gtk::SearchEntry& shortcutSearch() { return shortcutSearch_; }
    SettingsShortcutRecorderButton* shortcutRecorder(const std::string& commandID) const;
    Gtk::Button* shortcutReset(const std::string& commandID) const;
    Gtk::Label* shortcutError(const std::string& commandID) const;
    const std::optional<std::string>& recordingShortcutID() const { return recordingShortcutID_; }

private:
    struct PersistentControl;

    void buildWindow();
    void configureControls();
    Gtk::Widget& makeSidebarCell(SettingsPage page);
    void detachPersistentControls();
    void observe();
    void settingsChanged();
    void permissionsChanged();

    // General page (SettingsGeneralPage.cpp).
    void buildGeneralPage(Gtk::Box& stack);
    void syncGeneralControls();
    void selectLanguage(Gtk::DropDown& popup);
    void selectSearchEngine();
    void revealCustomSearchEditor();
    void updateCustomSearchStatus();
    bool isEditingCustomSearchURL();
    void chooseDownloadFolder();
    void useDefaultDownloadFolder();

    // Default browser row (SettingsDefaultBrowserRow.cpp).
    void updateDefaultBrowserState();
    void showDefaultBrowserRow();
    void makeDefaultBrowser();

    // Privacy page (SettingsPrivacyPage.cpp).
    void buildPrivacyPage(Gtk::Box& stack);

    // About page (SettingsAboutPage.cpp).
    static void buildAboutPage(Gtk::Box& stack);

    // Extensions page (SettingsExtensionsPage.cpp).
    void buildExtensionsPage(Gtk::Box& stack);
    Gtk::Widget* makeExtensionCard(const ExtensionSnapshot& snapshot);
    Gtk::Widget* makePasswordAgentPopup();
    void syncPasswordAgentPopup();
    void selectPasswordAgent(PasswordAgent agent);
    void chooseExtensionFile(bool folder);
    void askForStoreLink();
    void runExtensionInstall(const std::string& source, bool fromStore);
    void runExtensionToggle(bool on, const std::string& id, bool privateTabs);
    void showExtensionPopover(Gtk::Widget& anchor, const ExtensionSnapshot& snapshot, bool access);
    void extensionsChanged();
    void refreshVisibleExtensions();
    bool canInstallExtensions() const;
    void showError(const std::string& message);

    // Shortcuts page (SettingsShortcutsPage.cpp).
    void buildShortcutsPage(Gtk::Box& stack);
    void rebuildShortcutGroups();
    Gtk::Widget* makeShortcutRow(const BrowserShortcutCommand& command);
    void refreshShortcutRecorders();
    void clearShortcutErrors();
    void showShortcutError(const std::string& message, const std::string& commandID);
    void startShortcutRecording(const std::string& commandID);
    void stopShortcutRecording();
    bool handleRecordingKeyDown(guint keyval, guint keycode, Gdk::ModifierType state);
    void resetShortcut(const std::string& commandID);
    void restoreDefaultShortcuts();

    BrowserSettings& settings() const { return BrowserSettings::shared(); }
    BrowserShortcuts& shortcuts() const;
    BrowserExtensions* extensions() const;

    Options options_;
    bool isGeneratedApp_;
    DefaultBrowserRegistry& defaultBrowser_;
    FileOperations& files_;

    Gtk::Window window_;
    // Persistent General controls.
    SettingsActionPopup searchEnginePopup_;
    SettingsActionPopup interfaceLanguagePopup_;
    SettingsActionPopup webContentLanguagePopup_;
    Gtk::Entry customSearchURLField_;
    // The stored template the field last showed: a sync that arrives late for our own save keeps the field and
    // a refusal shown since.
    std::optional<std::string> shownCustomSearchURL_;
    Gtk::Label customSearchURLStatus_;
    Gtk::Widget* customSearchEditor_ = nullptr;
    SettingsActionSwitch transparentBorderSwitch_;
    Gtk::Widget* transparentBorderControls_ = nullptr;
    std::vector<SettingsTabLayoutButton*> tabLayoutButtons_;
    Gtk::Button defaultBrowserButton_;
    Gtk::Label defaultBrowserExplanation_;
    Gtk::Label downloadPath_;
    SettingsActionPopup* passwordAgentPopup_ = nullptr;
    bool isChangingDefaultBrowser_ = false;
    std::optional<std::string> defaultBrowserError_;
    DefaultBrowserRegistry::Answer defaultBrowserAnswer_;
    bool isQueryingDefaultBrowser_ = false;

    // Shortcuts page.
    Gtk::SearchEntry shortcutSearch_;
    Gtk::Box* shortcutGroups_ = nullptr;
    std::map<std::string, SettingsShortcutRecorderButton*> shortcutRecorders_;
    std::map<std::string, Gtk::Button*> shortcutResets_;
    std::map<std::string, Gtk::Label*> shortcutErrors_;
    Gtk::Button* restoreShortcutsButton_ = nullptr;
    std::optional<std::string> recordingShortcutID_;
    Glib::RefPtr<Gtk::EventControllerKey> shortcutKeyMonitor_;

    // Frame.
    Gtk::ListBox sidebar_;
    SettingsBackgroundView detail_;
    Gtk::ScrolledWindow scrollView_;
    Gtk::Label pageHeading_;
    SettingsPage currentPage_ = SettingsPage::general;
    int pageBuildCount_ = 0;
    bool selectingRow_ = false;

    // Extensions page.
    bool isInstallingExtension_ = false;
    bool needsExtensionRefresh_ = false;
    Gtk::Popover extensionAccessPopover_;
    PopoverAnchor popoverAnchor_{extensionAccessPopover_};

    std::unique_ptr<FrameAutosave> frameAutosave_;
    std::unique_ptr<SettingsFileWatcher> fileWatcher_;
    std::vector<ObserverToken> observers_;
    std::vector<sigc::connection> connections_;
    WeakAnchor<SettingsWindowController> anchor_{this};
};

}  // namespace quenmar
