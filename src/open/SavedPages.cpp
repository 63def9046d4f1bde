#include "open/SavedPages.h"

namespace quenmar {

SavedPageToggle toggleSavedPage(SavedLinkLibrary& library, const std::optional<std::string>& address, const std::string& title, bool isApp) {
    if (isApp || !address) return SavedPageToggle::ignored;
    const auto url = Url::parse(*address);
    if (!url || !(url->isWeb() || url->isFile())) return SavedPageToggle::ignored;
    if (library.contains(*url)) {
        library.removePage(*url);
        return SavedPageToggle::removed;
    }
    if (library.addPage(*url, title)) return SavedPageToggle::added;
    return library.contains(*url) ? SavedPageToggle::savedMeanwhile : SavedPageToggle::failed;
}

}  // namespace quenmar
