#pragma once
// The saved links shared by all browser windows of the process. Edits change the tree in memory at
// once and are queued for "saved.json", where each runs as one locked read-modify-write of the stored
// tree off the main thread, so that another browser process's changes are never lost. Once the queued
// writes have landed the tree is what the file holds (with the other processes' changes).
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "open/SavedLink.h"

namespace quenmar {

inline constexpr const char* kSavedLinksDidChange = "SavedLinksDidChange";

template <typename T>
class StoreWriter;

class SavedLinkLibrary {
public:
    static SavedLinkLibrary& shared();

    explicit SavedLinkLibrary(Scheduler& scheduler = MainLoopScheduler::shared(), NotificationCenter& center = NotificationCenter::defaultCenter());
    ~SavedLinkLibrary();
    SavedLinkLibrary(const SavedLinkLibrary&) = delete;
    SavedLinkLibrary& operator=(const SavedLinkLibrary&) = delete;

    // The first call fixes the data folder (none: memory only) and starts reading the file; the tree
    // arrives with "SavedLinksDidChange". Later calls do nothing.
    void load(const std::optional<std::string>& directory, FileOperations& files = FileOperations::system());
    bool hasLoaded() const { return hasLoaded_; }

    // The shown tree.
    const SavedLinkTree& links() const { return links_; }
    bool contains(const Url& url);

    // The new link at the end of the top level; nothing when the page is already saved.
    std::optional<SavedLink> addPage(const Url& url, const std::string& title);
    void removePage(const Url& url);
    void deleteEntry(const std::string& id);
    std::optional<SavedLink> newFolder(const std::string& title, const std::optional<std::string>& parent);
    void rename(const std::string& id, const std::string& title);
    bool move(const std::string& id, const std::optional<std::string>& parent, std::size_t index);

    // Runs when a queued write fails (after the message is printed and the tree is back to the file's).
    std::function<void()> onWriteFailed;
    // Blocks until the queued writes have landed; their answers then wait on the scheduler.
    void flush();

private:
    using Transform = std::function<bool(SavedLinkTree&)>;
    bool edit(const Transform& transform);
    void landed(bool succeeded);
    void adopt(const SavedLinkTree& raw);

    Scheduler& scheduler_;
    NotificationCenter& center_;
    bool hasLoaded_ = false;
    std::shared_ptr<StoreWriter<SavedLinkTree>> writer_;
    // The stored tree as this process expects it once its queued writes have landed.
    SavedLinkTree raw_;
    SavedLinkTree links_;
    std::optional<std::set<std::string>> pageKeys_;
    int writesInFlight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenmar
