/*
 * Keeps the saved links in memory and in step with their file. Each change is a function on a
 * tree: edit runs it on raw_ at once and, when there is a writer, queues the same function for the
 * stored tree. adopt derives links_ from raw_ and posts the notification when the shown tree
 * differs. landed receives the answers of the initial read and of the writes, and takes over the
 * writer's tree once none is outstanding or one has failed.
 */
#include "open/SavedLinkLibrary.h"

#include "base/UrlText.h"
#include "data/ProtectedFile.h"
#include "data/StoreWriter.h"
#include "foundation/Checks.h"
#include "foundation/Logger.h"

namespace quenmar {

SavedLinkLibrary& SavedLinkLibrary::shared() {
    // Allocated once and never deleted, so no destructor runs for it at process exit.
    static auto* library = new SavedLinkLibrary();
    return *library;
}

SavedLinkLibrary::SavedLinkLibrary(Scheduler& scheduler, NotificationCenter& center) : scheduler_(scheduler), center_(center) {}

SavedLinkLibrary::~SavedLinkLibrary() = default;

void SavedLinkLibrary::load(const std::optional<std::string>& directory, FileOperations& files) {
    if (hasLoaded_) return;
    // Set before the directory is checked, so a first call without one leaves the library in
    // memory for good.
    hasLoaded_ = true;
    if (!directory) return;
    writer_ = sharedStoreWriter<SavedLinkTree>(ProtectedFile::Location("saved.json", *directory, files), nullptr,
                                               [] { return SavedLinkTree{}; });
    // The read is counted like a write. If a page is added before it answers, the count is 2, the
    // read brings it to 1 and leaves raw_ alone, and the write's answer brings it to 0 and takes
    // over the file's tree.
    ++writesInFlight_;
    // The callback holds a plain this. Once the library is destroyed alive_ is gone, the weak
    // pointer gives nothing, and the callback returns before touching a member.
    std::weak_ptr<bool> alive = alive_;
    writer_->read(
        [this, alive](const Result<StoreWriter<SavedLinkTree>::Snapshot>& value) {
            if (!alive.lock()) return;
            if (!value) Logger::print("Unable to read the saved links; the file is kept as it is: " + value.error().message);
            // A failed read keeps what is in memory; the file stays as it is.
            landed(true);
        },
        &scheduler_);
}

bool SavedLinkLibrary::contains(const Url& url) {
    // The key set is built on the first question after a change and kept until adopt drops it.
    if (!pageKeys_) {
        pageKeys_.emplace();
        for (const auto& link : flattenedLinks(links_)) pageKeys_->insert(savedPageKey(*link.url));
    }
    return pageKeys_->count(savedPageKey(url)) > 0;
}

std::optional<SavedLink> SavedLinkLibrary::addPage(const Url& url, const std::string& title) {
    auto name = url_text::trimmed(title);
    // A blank title falls back to the host, and to the whole address when there is no host, as
    // with many file addresses.
    if (name.empty()) name = url.host().empty() ? url.str() : url.host();
    // Made outside the function below, so that the run in memory and the run on the file insert
    // the same id.
    const auto link = makeSavedLink(name, url);
    const auto key = savedPageKey(url);
    const bool added = edit([link, key](SavedLinkTree& tree) {
        // Checked again on the stored tree, where another process may have saved the page
        // meanwhile. The link returned here is then missing once the file's tree is taken over.
        for (const auto& saved : flattenedLinks(tree)) {
            if (savedPageKey(*saved.url) == key) return false;
        }
        tree.push_back(link);
        return true;
    });
    return added ? std::optional<SavedLink>(link) : std::nullopt;
}

void SavedLinkLibrary::removePage(const Url& url) {
    edit([key = savedPageKey(url)](SavedLinkTree& tree) { return removeLinks(key, tree); });
}

void SavedLinkLibrary::deleteEntry(const std::string& id) {
    edit([id](SavedLinkTree& tree) { return removeSavedLink(id, tree).has_value(); });
}

std::optional<SavedLink> SavedLinkLibrary::newFolder(const std::string& title, const std::optional<std::string>& parent) {
    const auto folder = makeSavedFolder(title);
    const bool added = edit([folder, parent](SavedLinkTree& tree) {
        if (parent) {
            auto target = findSavedLink(*parent, tree);
            if (!target || !target->isFolder()) return false;
            // The size counts hidden children as well, so it is never below the number of shown
            // ones and insertSavedLink puts the folder at the very end.
            return insertSavedLink(folder, parent, target->children->size(), tree);
        }
        tree.push_back(folder);
        return true;
    });
    return added ? std::optional<SavedLink>(folder) : std::nullopt;
}

void SavedLinkLibrary::rename(const std::string& id, const std::string& title) {
    const auto name = url_text::trimmed(title);
    if (name.empty()) return;
    edit([id, name](SavedLinkTree& tree) {
        auto entry = findSavedLink(id, tree);
        if (!entry || entry->title == name) return false;
        return renameSavedLink(id, name, tree);
    });
}

bool SavedLinkLibrary::move(const std::string& id, const std::optional<std::string>& parent, std::size_t index) {
    return edit([id, parent, index](SavedLinkTree& tree) { return moveSavedLink(id, parent, index, tree); });
}

// The transform may run a second time, later and on a different tree, so it must own what it
// captures and look entries up by id or key. It must return false only when it left the tree
// untouched, because nothing is adopted or written then.
bool SavedLinkLibrary::edit(const Transform& transform) {
    QM_ASSERT_MAIN_THREAD();
    // The tree in memory answers at once; the file gets the same edit on whatever it holds by then.
    const bool changed = transform(raw_);
    if (!changed) return false;
    adopt(raw_);
    if (!writer_) return true;
    ++writesInFlight_;
    std::weak_ptr<bool> alive = alive_;
    writer_->update(
        transform,
        [this, alive](const Result<bool>& written) {
            if (!alive.lock()) return;
            if (!written) Logger::print("Unable to save the saved links: " + written.error().message);
            landed(written.ok());
        },
        &scheduler_);
    return true;
}

// Must be called exactly once for each increment of writesInFlight_. A success with others
// outstanding changes nothing, as the stored tree still lacks their edits. After a failure the
// stored tree is taken at once, and edits still queued show again when the last of them lands.
void SavedLinkLibrary::landed(bool succeeded) {
    --writesInFlight_;
    if (succeeded && writesInFlight_ > 0) return;
    // Settled, or failed: the tree last read from or written to the file is the truth again.
    if (auto stored = writer_->current()) raw_ = *stored;
    adopt(raw_);
    if (!succeeded && onWriteFailed) onWriteFailed();
}

void SavedLinkLibrary::adopt(const SavedLinkTree& raw) {
    auto shown = normalizeSavedLinks(raw);
    // Changes that touch only hidden entries post nothing.
    if (shown == links_) return;
    links_ = std::move(shown);
    // Dropped before the notification, so that an observer calling contains gets an answer for the
    // new links.
    pageKeys_.reset();
    center_.post(kSavedLinksDidChange, this);
}

void SavedLinkLibrary::flush() {
    if (writer_) writer_->flush();
}

}  // namespace quenmar
