/*
 * Reads typed preferences out of a string-keyed store and writes them back. The enum-valued
 * getters turn a missing or unrecognised text into a default. Preference setters compare with the
 * current value first, store a differing one and then post the change with this object; the window
 * frame, the open folders and the always-on-top flag are stored without a notification. Setters
 * assert the main thread. The shared instance is made on first use, over the standard defaults,
 * unless another was installed before.
 */
#include "base/BrowserSettings.h"

#include <glib.h>

#include <sstream>
#include <vector>

#include "base/UrlText.h"
#include "base/UserDefaults.h"
#include "foundation/Checks.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"

namespace quenmar {
namespace {
// A function-local static, so the pointer exists from the first access on, and shared() and
// setShared() work on the same one.
std::unique_ptr<BrowserSettings>& sharedInstance() {
    static std::unique_ptr<BrowserSettings> instance;
    return instance;
}

// The standard defaults live for the whole process; the settings only borrow them.
std::shared_ptr<BrowserSettingsStorage> standardDefaults() {
    return std::shared_ptr<BrowserSettingsStorage>(&UserDefaults::standard(), [](BrowserSettingsStorage*) {});
}
}  // namespace

const char* rawValue(BrowserTabLayout layout) { return layout == BrowserTabLayout::top ? "top" : "sidebar"; }

std::string title(BrowserTabLayout layout) {
    return layout == BrowserTabLayout::top ? QM_TR("Top Tabs", "Browser tab layout") : QM_TR("Sidebar Tabs", "Browser tab layout");
}

BrowserSettings::BrowserSettings(std::shared_ptr<BrowserSettingsStorage> storage) : storage_(std::move(storage)) {}

BrowserSettings& BrowserSettings::shared() {
    auto& instance = sharedInstance();
    // Also runs after setShared() was given null: the next call then builds a fresh instance over
    // the standard defaults.
    if (!instance) instance = std::make_unique<BrowserSettings>(standardDefaults());
    return *instance;
}

void BrowserSettings::setShared(std::unique_ptr<BrowserSettings> settings) {
    QM_ASSERT_MAIN_THREAD();
    // The assignment destroys the previous instance, so a reference obtained earlier from shared()
    // must not be used afterwards.
    sharedInstance() = std::move(settings);
}

void BrowserSettings::postChange() const { NotificationCenter::defaultCenter().post(kBrowserSettingsDidChange, this); }

SearchEngine BrowserSettings::searchEngine() const {
    const auto stored = storage_->string(settings_key::searchEngine);
    if (!stored) return SearchEngine::google;
    return search_engine::fromRawValue(*stored).value_or(SearchEngine::google);
}

void BrowserSettings::setSearchEngine(SearchEngine engine) {
    QM_ASSERT_MAIN_THREAD();
    // Compares the effective value, not the stored text: with nothing stored, choosing Google
    // writes no key and posts nothing.
    if (searchEngine() == engine) return;
    storage_->set(settings_key::searchEngine, std::string(search_engine::rawValue(engine)));
    postChange();
}

std::optional<std::string> BrowserSettings::bundledPasswordsPackage() const {
    auto path = storage_->string(settings_key::bundledPasswordsPackage);
    // Only an absolute path counts. The empty test has to come before front(), which is undefined
    // on an empty string.
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

std::string BrowserSettings::bundledPasswordsIdentifier() const {
    return storage_->string(settings_key::bundledPasswordsIdentifier).value_or("");
}

std::string BrowserSettings::customSearchURLTemplate() const {
    return storage_->string(settings_key::customSearchURLTemplate).value_or("");
}

void BrowserSettings::setCustomSearchURLTemplate(const std::string& templateText) {
    QM_ASSERT_MAIN_THREAD();
    const std::string trimmed = url_text::trimmed(templateText);
    // The check and the comparison below both see the trimmed text, so surrounding whitespace
    // neither affects the check nor counts as a change.
    if (!search_engine::customTemplateHost(trimmed)) return;
    if (trimmed == customSearchURLTemplate()) return;
    storage_->set(settings_key::customSearchURLTemplate, trimmed);
    postChange();
}

BrowserTabLayout BrowserSettings::tabLayout() const {
    // Anything but exactly "top", a missing key included, reads as the sidebar layout.
    return storage_->string(settings_key::tabLayout) == std::optional<std::string>("top") ? BrowserTabLayout::top : BrowserTabLayout::sidebar;
}

void BrowserSettings::setTabLayout(BrowserTabLayout layout) {
    QM_ASSERT_MAIN_THREAD();
    if (tabLayout() == layout) return;
    storage_->set(settings_key::tabLayout, std::string(rawValue(layout)));
    postChange();
}

bool BrowserSettings::transparentBorder() const { return storage_->boolean(settings_key::transparentBorder); }
void BrowserSettings::setTransparentBorder(bool value) { setBool(settings_key::transparentBorder, value); }
bool BrowserSettings::closeTabAfterUnload() const { return storage_->boolean(settings_key::closeTabAfterUnload); }
void BrowserSettings::setCloseTabAfterUnload(bool value) { setBool(settings_key::closeTabAfterUnload, value); }

void BrowserSettings::setBool(const char* key, bool value) {
    QM_ASSERT_MAIN_THREAD();
    // A missing key reads as false, so setting false on a fresh store writes nothing and posts
    // nothing.
    if (storage_->boolean(key) == value) return;
    storage_->set(key, value);
    postChange();
}

std::string BrowserSettings::defaultDownloadDirectory() {
    // GLib returns null when no download folder is configured; the home folder's "Downloads" then
    // stands in.
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return standardizedPath(folder);
    return joinPath(g_get_home_dir(), "Downloads");
}

std::string BrowserSettings::downloadDirectory() const {
    const auto stored = storage_->string(settings_key::downloadDirectory);
    // A stored relative or empty path is passed over in favour of the default rather than
    // reported.
    if (stored && !stored->empty() && stored->front() == '/') return standardizedPath(*stored);
    return defaultDownloadDirectory();
}

void BrowserSettings::setDownloadDirectory(const std::string& fileUrlOrPath) {
    QM_ASSERT_MAIN_THREAD();
    std::string path;
    // A leading slash marks a plain path, taken as it stands; any other text has to parse as a
    // file URL or the call does nothing.
    if (!fileUrlOrPath.empty() && fileUrlOrPath.front() == '/') {
        path = fileUrlOrPath;
    } else if (auto url = Url::parse(fileUrlOrPath); url && url->isFile()) {
        path = url->filePath();
    } else {
        return;
    }
    path = standardizedPath(path);
    // The new path is standardised before this test, so "/data/files/" is no change from
    // "/data/files". Picking the current default while nothing is stored writes no key, so the
    // folder goes on following the desktop's setting.
    if (downloadDirectory() == path) return;
    storage_->set(settings_key::downloadDirectory, path);
    postChange();
}

std::set<std::string> BrowserSettings::openSavedFolders() const {
    std::set<std::string> folders;
    std::istringstream words(storage_->string(settings_key::openSavedFolders).value_or(""));
    std::string word;
    while (words >> word) {
        // Words that are not UUIDs are dropped, and canonical spelling lets the set merge
        // duplicates that differ only in form.
        if (auto uuid = canonicalUuid(word)) folders.insert(*uuid);
    }
    return folders;
}

void BrowserSettings::setOpenSavedFolders(const std::set<std::string>& folders) {
    QM_ASSERT_MAIN_THREAD();
    std::set<std::string> canonical;
    for (const auto& folder : folders) {
        if (auto uuid = canonicalUuid(folder)) canonical.insert(*uuid);
    }
    // Both sets are canonical, so the same folders spelled differently cause no write.
    if (canonical == openSavedFolders()) return;
    if (canonical.empty()) {
        // An empty set is stored as an absent key, which openSavedFolders() reads back as an empty
        // set.
        storage_->set(settings_key::openSavedFolders, std::nullopt);
        return;
    }
    std::string joined;
    for (const auto& uuid : canonical) joined += (joined.empty() ? "" : " ") + uuid;  // std::set is already sorted
    storage_->set(settings_key::openSavedFolders, joined);
}

std::optional<std::string> BrowserSettings::windowFrame() const { return storage_->string(settings_key::windowFrame); }
void BrowserSettings::setWindowFrame(const std::string& frame) {
    QM_ASSERT_MAIN_THREAD();
    storage_->set(settings_key::windowFrame, frame);
}

namespace {
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    // A stored empty string counts as unset, so callers have one case to handle instead of two.
    if (text && text->empty()) return std::nullopt;
    return text;
}
}  // namespace

std::optional<std::string> BrowserSettings::extensionStoreUpdateURL() const {
    return nonEmpty(storage_->string(settings_key::extensionStoreUpdateURL));
}

std::optional<std::vector<std::string>> BrowserSettings::extensionStoreDownloadOrigins() const {
    const auto stored = storage_->value(settings_key::extensionStoreDownloadOrigins);
    // Nothing means that no array is stored; an array without any strings gives an empty list
    // instead, and callers can tell the two apart.
    if (!stored || !stored->is_array()) return std::nullopt;
    std::vector<std::string> origins;
    for (const auto& item : *stored)
        if (item.is_string()) origins.push_back(item.get<std::string>());
    return origins;
}

std::optional<std::string> BrowserSettings::extensionStorePageOrigin() const {
    return nonEmpty(storage_->string(settings_key::extensionStorePageOrigin));
}

bool BrowserSettings::alwaysOnTop() { return UserDefaults::standard().boolean(settings_key::alwaysOnTop); }
void BrowserSettings::setAlwaysOnTop(bool value) {
    QM_ASSERT_MAIN_THREAD();
    UserDefaults::standard().set(settings_key::alwaysOnTop, value);
}

BrowserLanguage BrowserSettings::language(const char* key) const {
    const auto stored = storage_->string(key);
    if (!stored) return BrowserLanguage::system;
    return browser_language::fromRawValue(*stored).value_or(BrowserLanguage::system);
}

BrowserLanguage BrowserSettings::interfaceLanguage() const { return language(settings_key::interfaceLanguage); }
BrowserLanguage BrowserSettings::webContentLanguage() const { return language(settings_key::webContentLanguage); }

// The caller passes the value now in force for this same key; a current value read from the other
// language key could suppress a needed write.
void BrowserSettings::setLanguage(BrowserLanguage language, const std::string& key, BrowserLanguage current) {
    QM_ASSERT_MAIN_THREAD();
    if (language == current) return;
    if (language == BrowserLanguage::system) {
        // The system choice is stored as an absent key, which language() reads back as system.
        storage_->set(key, std::nullopt);
    } else {
        storage_->set(key, std::string(browser_language::rawValue(language)));
    }
    postChange();
}

std::string standardizedPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes size() so that the last part is handled; find's npos is clamped to
    // size(), which makes start size() + 1 and ends the loop. For "/a/" the final pass starts at 3
    // and yields an empty part, which is dropped.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing to remove, so "/../a" gives "/a". The work is on text
            // alone: symbolic links are not resolved.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    // Each part gets a leading slash, so a relative "a/b" would come out as "/a/b"; pass absolute
    // paths.
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

}  // namespace quenmar
