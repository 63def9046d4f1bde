#include "open/gtk/LibrarySavedLinksList.h"

#include "data/gtk/FaviconServices.h"
#include "foundation/Localization.h"
#include "open/SavedLinkLibrary.h"

namespace quenmar {

LibrarySavedLinksList::LibrarySavedLinksList() {
    onMove = [](const std::string& id, const std::optional<std::string>& parent, std::size_t index) { SavedLinkLibrary::shared().move(id, parent, index); };
    onRename = [](const std::string& id, const std::string& title) { SavedLinkLibrary::shared().rename(id, title); };
    onDelete = [](const std::string& id) { SavedLinkLibrary::shared().deleteEntry(id); };
    onNewFolder = [](const std::optional<std::string>& parent) -> std::optional<std::string> {
        auto folder = SavedLinkLibrary::shared().newFolder(QM_TR("New Folder", "Workspace interface"), parent);
        return folder ? std::optional<std::string>(folder->id) : std::nullopt;
    };
    onCopyURL = [this](const Url& url) { outlineView().get_clipboard()->set_text(url.str()); };
    faviconProvider = [](const Url& url) -> Glib::RefPtr<Gdk::Paintable> {
        auto icon = url.isWeb() ? favicons::cachedIcon(url) : nullptr;
        if (!icon || icon->png.empty()) return {};
        try {
            return Gdk::Texture::create_from_bytes(Glib::Bytes::create(icon->png.data(), icon->png.size()));
        } catch (const Glib::Error&) {
            return {};
        }
    };
    libraryObservation_ = NotificationCenter::defaultCenter().addObserver(kSavedLinksDidChange,
                                                                         [this](const Notification&) { setLinks(SavedLinkLibrary::shared().links()); });
    setLinks(SavedLinkLibrary::shared().links());
}

}  // namespace quenmar
