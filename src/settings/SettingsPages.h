#pragma once
// What the settings window shows that needs no toolkit: its pages, the texts of the General page's custom
// search block and About page, and the Shortcuts page's search over the command table.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/BrowserLanguage.h"
#include "base/BrowserShortcutCommand.h"
#include "base/SearchEngine.h"

namespace quenmar {

class FileOperations;

enum class SettingsPage { general = 0, shortcuts = 1, extensions = 2, privacy = 3, about = 4 };

inline constexpr SettingsPage kAllSettingsPages[] = {SettingsPage::general, SettingsPage::shortcuts, SettingsPage::extensions,
                                                     SettingsPage::privacy, SettingsPage::about};

// Each "%@" of a translated text takes the next argument, in order; nothing else is interpreted.
std::string fillObjectPlaceholders(std::string format, std::initializer_list<std::string> arguments);

// Nothing for a row outside 0-4.
std::optional<SettingsPage> settingsPage(int rawValue);
// Localised.
std::string settingsPageTitle(SettingsPage page);
std::string_view settingsPageSymbol(SettingsPage page);
// The ThemeColors field the sidebar tints the symbol with.
std::string_view settingsPageTint(SettingsPage page);

// Items of the language pop-ups: each language's own name; only the system choice is translated.
std::string languageItemTitle(BrowserLanguage language);
// Items of the search engine pop-up.
std::string searchEngineItemTitle(SearchEngine engine);

// The help under the custom search field for the stored template.
std::string customSearchStatusText(const std::string& storedTemplate);
// Shown in orange when a typed template is refused.
std::string invalidCustomSearchText();

// "Version 1.2 (34)"; a missing value shows as an em dash.
std::string aboutVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

// Whether a file can be made in the folder: a small file is written and removed again. Blocking (it
// flushes to the disk): call it off the main thread.
bool canWriteInFolder(FileOperations& files, const std::string& folder);

// The commands whose title or group holds the query (ignoring case and surrounding blanks), in table order;
// every command for an empty query.
std::vector<const BrowserShortcutCommand*> matchingShortcutCommands(const std::vector<BrowserShortcutCommand>& commands,
                                                                    const std::string& query);

}  // namespace quenmar
