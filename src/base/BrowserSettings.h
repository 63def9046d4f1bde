#pragma once
// The typed view of the user's preferences over a BrowserSettingsStorage. Nothing is cached: every
// read goes to the store. Setters write only on change and then post "BrowserSettingsDidChange".
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/BrowserLanguage.h"
#include "base/BrowserSettingsStorage.h"
#include "base/SearchEngine.h"

namespace quenmar {

inline constexpr const char* kBrowserSettingsDidChange = "BrowserSettingsDidChange";

enum class BrowserTabLayout { sidebar, top };

namespace settings_key {
inline constexpr const char* searchEngine = "browser.searchEngine";
inline constexpr const char* customSearchURLTemplate = "browser.customSearchURLTemplate";
inline constexpr const char* tabLayout = "browser.tabLayout";
inline constexpr const char* transparentBorder = "browser.transparentBorder";
inline constexpr const char* closeTabAfterUnload = "browser.closeTabAfterUnload";
inline constexpr const char* downloadDirectory = "browser.downloadDirectory";
inline constexpr const char* interfaceLanguage = "browser.interfaceLanguage";
inline constexpr const char* webContentLanguage = "browser.webContentLanguage";
inline constexpr const char* openSavedFolders = "saved.openFolders";
inline constexpr const char* windowFrame = "window.frame";
// The extension store's update service address, e.g. "https://clients2.google.com/service/update2/crx".
inline constexpr const char* extensionStoreUpdateURL = "browser.extensionStore.updateURL";
// Origins ("https://host" or "scheme://host:port") from which store packages may be downloaded.
inline constexpr const char* extensionStoreDownloadOrigins = "browser.extensionStore.downloadOrigins";
// Where the store's pages are served, "https://host" or "https://host:port"; the store's own host by default.
inline constexpr const char* extensionStorePageOrigin = "browser.extensionStore.pageOrigin";
inline constexpr const char* bundledPasswordsPackage = "extensions.bundledPasswords.package";
inline constexpr const char* bundledPasswordsIdentifier = "extensions.bundledPasswords.identifier";
// A plain flag of the standard user defaults, not of the settings' storage.
inline constexpr const char* alwaysOnTop = "QuenmarAlwaysOnTop";
}  // namespace settings_key

const char* rawValue(BrowserTabLayout layout);
// "Sidebar Tabs" or "Top Tabs", localised.
std::string title(BrowserTabLayout layout);

class BrowserSettings {
public:
    explicit BrowserSettings(std::shared_ptr<BrowserSettingsStorage> storage);

    // The process-wide instance, over the user defaults until a single-site app installs its own.
    static BrowserSettings& shared();
    static void setShared(std::unique_ptr<BrowserSettings> settings);

    BrowserSettingsStorage& storage() const { return *storage_; }

    // Google when the stored text is missing or no engine's raw value.
    SearchEngine searchEngine() const;
    void setSearchEngine(SearchEngine engine);

    // "" when missing. The setter trims the text and ignores a template that fails the custom-template
    // check, so the stored template never becomes empty or invalid through it.
    std::string customSearchURLTemplate() const;
    void setCustomSearchURLTemplate(const std::string& templateText);

    BrowserTabLayout tabLayout() const;
    void setTabLayout(BrowserTabLayout layout);

    bool transparentBorder() const;
    void setTransparentBorder(bool value);

    bool closeTabAfterUnload() const;
    void setCloseTabAfterUnload(bool value);

    // An absolute folder path, standardised; the default download folder otherwise.
    std::string downloadDirectory() const;
    // Takes a URL text; anything but a file URL (or an absolute path) is ignored.
    void setDownloadDirectory(const std::string& fileUrlOrPath);
    // The XDG download folder, else ~/Downloads.
    static std::string defaultDownloadDirectory();

    // Upper-case UUID texts.
    std::set<std::string> openSavedFolders() const;
    void setOpenSavedFolders(const std::set<std::string>& folders);

    // A single-site app window's frame as a rectangle string; nothing when missing. The window's own
    // record, not a preference: the setter posts no change.
    std::optional<std::string> windowFrame() const;
    void setWindowFrame(const std::string& frame);

    // The extension store's service and pages, moved by a mirror or a test: nothing when unset or empty.
    // The download origins are the array's texts (other items skipped), nothing when no array is stored.
    std::optional<std::string> extensionStoreUpdateURL() const;
    std::optional<std::vector<std::string>> extensionStoreDownloadOrigins() const;
    std::optional<std::string> extensionStorePageOrigin() const;

    // Browser windows float above the others. Kept in the standard user defaults in either mode; the setter
    // posts no change (each window applies it when it is made).
    static bool alwaysOnTop();
    static void setAlwaysOnTop(bool value);

    // The password-manager package that this installation ships (an absolute path to a signed CRX file);
    // nothing when none is set, which is the default.
    std::optional<std::string> bundledPasswordsPackage() const;
    // The store identifier that package must carry; "" for the usual one.
    std::string bundledPasswordsIdentifier() const;

    BrowserLanguage interfaceLanguage() const;
    BrowserLanguage webContentLanguage() const;
    void setLanguage(BrowserLanguage language, const std::string& key, BrowserLanguage current);

    void postChange() const;

private:
    void setBool(const char* key, bool value);
    BrowserLanguage language(const char* key) const;

    std::shared_ptr<BrowserSettingsStorage> storage_;
};

// "/a/./b/../c/" -> "/a/c"
std::string standardizedPath(const std::string& path);

}  // namespace quenmar
