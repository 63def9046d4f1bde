#pragma once
// Saving or un-saving the page a tab shows.
#include <optional>
#include <string>

#include "open/SavedLinkLibrary.h"

namespace quenmar {

enum class SavedPageToggle { ignored, removed, added, failed, savedMeanwhile };

struct SavedPageChange {
    SavedPageToggle outcome = SavedPageToggle::ignored;
    std::optional<SavedLink> added;  // the new link, which the window flies the page's icon to
};

// Un-saves a saved page (every saved link of it, in any folder), else saves it at the end of the top
// level. Nothing in a single-site app window or for a page that is not http, https or file.
SavedPageChange toggleSavedPage(SavedLinkLibrary& library, const std::optional<std::string>& address, const std::string& title, bool isApp);

}  // namespace quenmar
