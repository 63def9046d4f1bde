/*
 * Supplies the settings pages with their titles, symbols, tints and help texts, and with a few
 * checks, such as whether a folder can be written to and which shortcuts match a search. Nothing
 * here keeps state between calls. Most functions map an enum value to a text, while
 * fillObjectPlaceholders() puts values into translated formats and also serves the default browser
 * texts.
 */
#include "settings/SettingsPages.h"

#include <glib.h>

#include "base/SearchEngine.h"
#include "base/UrlText.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Case folding works on Unicode text, so a search ignores case outside ASCII too. Both sides of a
// comparison must be folded.
std::string folded(const std::string& text) {
    gchar* value = g_utf8_casefold(text.c_str(), -1);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

}  // namespace

// Fills each "%@" from left to right. The search resumes after the inserted text, so a "%@" inside
// an argument is left alone. For "Version %@ (%@)" with "2.1" and "7", the first match is at 8,
// the search goes on from 11, and the result is "Version 2.1 (7)". Surplus arguments are dropped
// and surplus placeholders stay in the text.
std::string fillObjectPlaceholders(std::string format, std::initializer_list<std::string> arguments) {
    std::size_t at = 0;
    for (const auto& argument : arguments) {
        at = format.find("%@", at);
        if (at == std::string::npos) break;
        format.replace(at, 2, argument);
        at += argument.size();
    }
    return format;
}

std::optional<SettingsPage> settingsPage(int rawValue) {
    // The cast itself checks nothing, so this range must be kept in step with the enum: a page
    // with a value above 4 could not be reached through here.
    if (rawValue < 0 || rawValue > 4) return std::nullopt;
    return static_cast<SettingsPage>(rawValue);
}

std::string settingsPageTitle(SettingsPage page) {
    // There is no default case, which lets the compiler warn about a page that is not listed. Such
    // a page would get an empty title.
    switch (page) {
        case SettingsPage::general: return QM_TR("General", "Settings page");
        case SettingsPage::shortcuts: return QM_TR("Shortcuts", "Settings page");
        case SettingsPage::extensions: return QM_TR("Extensions", "Settings page");
        case SettingsPage::privacy: return QM_TR("Privacy", "Settings page");
        case SettingsPage::about: return QM_TR("About", "Settings page");
    }
    return {};
}

std::string_view settingsPageSymbol(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return "gearshape";
        case SettingsPage::shortcuts: return "keyboard";
        case SettingsPage::extensions: return "puzzlepiece.extension";
        case SettingsPage::privacy: return "hand.raised";
        case SettingsPage::about: return "info.circle";
    }
    return {};
}

std::string_view settingsPageTint(SettingsPage page) {
    switch (page) {
        case SettingsPage::general:
        case SettingsPage::shortcuts: return "settingsGeneralIcon";
        case SettingsPage::extensions: return "settingsExtensionsIcon";
        case SettingsPage::privacy: return "settingsPrivacyIcon";
        case SettingsPage::about: return "settingsAboutIcon";
    }
    return {};
}

// Each language is named in its own script and left untranslated, so people can find theirs
// whatever language the window is in. Only the system choice is translated.
std::string languageItemTitle(BrowserLanguage language) {
    switch (language) {
        case BrowserLanguage::system: return QM_TR("Follow System", "Language preference");
        case BrowserLanguage::english: return "English";
        case BrowserLanguage::chinese: return "简体中文";
        case BrowserLanguage::vietnamese: return "Tiếng Việt";
        case BrowserLanguage::japanese: return "日本語";
        case BrowserLanguage::german: return "Deutsch";
        case BrowserLanguage::spanish: return "Español";
        case BrowserLanguage::hindi: return "हिन्दी";
        case BrowserLanguage::korean: return "한국어";
        case BrowserLanguage::french: return "Français";
        case BrowserLanguage::arabic: return "العربية";
        case BrowserLanguage::portuguese: return "Português";
        case BrowserLanguage::russian: return "Русский";
    }
    return {};
}

std::string searchEngineItemTitle(SearchEngine engine) {
    if (engine == SearchEngine::custom) return QM_TR("Custom", "Custom search engine");
    return search_engine::displayName(engine, "");
}

std::string customSearchStatusText(const std::string& storedTemplate) {
    // A template from which no host can be read counts as not set up, and the text then also says
    // which engine is used meanwhile. The %s is meant for the user to read and is not filled in
    // here.
    if (search_engine::customTemplateHost(storedTemplate)) {
        return QM_TR("Use %s where the search terms should appear in the URL.", "Custom search URL help");
    }
    return QM_TR("Use %s for the search terms, then Save. Searches use Google until a valid URL is saved.", "Custom search URL setup");
}

std::string invalidCustomSearchText() {
    return QM_TR("Enter an http:// or https:// URL with %s for the search terms. The website address must stay fixed.",
                 "Invalid custom search URL");
}

std::string aboutVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    const std::string dash = "—";
    return fillObjectPlaceholders(QM_TR("Version %@ (%@)", "App version and build"),
                            {shortVersion && !shortVersion->empty() ? *shortVersion : dash, build && !build->empty() ? *build : dash});
}

// Tries a real write, since permission bits alone would not reveal a read-only file system. The
// random part of the name makes a clash with an existing file unlikely.
bool canWriteInFolder(FileOperations& files, const std::string& folder) {
    if (!files.isDirectory(folder)) return false;
    gchar* name = g_strdup_printf(".quenmar-write-check-%08x", g_random_int());
    const auto probe = joinPath(folder, name);
    g_free(name);
    if (!files.writeFile(probe, "")) return false;
    (void)files.removeFile(probe);
    return true;
}

// The result points into commands, so that vector must outlive it and must not be changed
// meanwhile. The order of commands is kept.
std::vector<const BrowserShortcutCommand*> matchingShortcutCommands(const std::vector<BrowserShortcutCommand>& commands,
                                                                    const std::string& query) {
    const std::string needle = folded(url_text::trimmed(query));
    std::vector<const BrowserShortcutCommand*> matches;
    for (const auto& command : commands) {
        // A blank query matches every command. Otherwise a hit in the title or the group is
        // enough, so typing a group's name lists all its commands. " TAB " is trimmed and folded
        // to "tab" and finds "New Tab".
        if (needle.empty() || folded(command.title).find(needle) != std::string::npos || folded(command.group).find(needle) != std::string::npos) {
            matches.push_back(&command);
        }
    }
    return matches;
}

}  // namespace quenmar
