/*
 * Removes the page's address from the library or adds it, and reports which happened.
 */
#include "open/SavedPages.h"

namespace quenmar {

SavedPageChange toggleSavedPage(SavedLinkLibrary& library, const std::optional<std::string>& address, const std::string& title, bool isApp) {
    if (isApp || !address) return {};
    const auto url = Url::parse(*address);
    if (!url || !(url->isWeb() || url->isFile())) return {};
    if (library.contains(*url)) {
        library.removePage(*url);
        return {SavedPageToggle::removed, std::nullopt};
    }
    if (auto link = library.addPage(*url, title)) return {SavedPageToggle::added, std::move(link)};
    // When addPage returns no link, a second look tells an address that is in the library by now
    // from one that could not be saved.
    return {library.contains(*url) ? SavedPageToggle::savedMeanwhile : SavedPageToggle::failed, std::nullopt};
}

}  // namespace quenmar
