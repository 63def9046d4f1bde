/*
 * Connects the outline's edit callbacks to the shared library and keeps its rows current from two
 * notifications. An edit changes no row here: setLinks brings in the library's tree when
 * kSavedLinksDidChange is posted. Pages with new icons collect in arrivedPages_ until one idle
 * callback refreshes the rows they concern.
 */
#include "open/gtk/LibrarySavedLinksList.h"

#include <algorithm>

#include "data/FaviconAddresses.h"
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
        // The outline gets the new folder's id, or nothing if the library made none.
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
    iconObservation_ = NotificationCenter::defaultCenter().addObserver(kFaviconCacheDidStoreIcon, [this](const Notification& note) { iconDidArrive(note); });
    // The first fill comes after both observers are in place, so no later change goes unnoticed.
    setLinks(SavedLinkLibrary::shared().links());
}

// The idle callback captures this object, and a sigc::connection does not disconnect by itself.
LibrarySavedLinksList::~LibrarySavedLinksList() { iconRefresh_.disconnect(); }

void LibrarySavedLinksList::iconDidArrive(const Notification& note) {
    const auto& info = note.userInfo;
    if (!info.is_object() || !info.contains("page") || !info["page"].is_string()) return;
    auto page = Url::parse(info["page"].get<std::string>());
    if (!page) return;
    arrivedPages_.push_back(std::move(*page));
    // The connection counts as connected while the callback is pending, so a burst schedules one.
    // Returning false ends it, and the next page to arrive starts another.
    if (!iconRefresh_.connected()) iconRefresh_ = Glib::signal_idle().connect([this] {
        refreshArrivedIcons();
        return false;
    });
}

void LibrarySavedLinksList::refreshArrivedIcons() {
    const auto pages = std::move(arrivedPages_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    arrivedPages_.clear();
    refreshIcons([&pages](const Url& link) {
        return std::any_of(pages.begin(), pages.end(), [&link](const Url& page) { return faviconStoreReaches(page, link); });
    });
}

}  // namespace quenmar
