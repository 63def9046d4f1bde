#pragma once
// The offline copy of a single-site app's entry page ("snapshot.json" in the app's folder): when it is
// taken, when it stands in for a failed load, and which back-forward items show it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/QMItem.h"
#include "foundation/FileOperations.h"
#include "foundation/Result.h"
#include "foundation/Url.h"

namespace quenmar::offline_copy {

// Failures that mean the network cannot be reached: not connected, cannot connect, cannot find host,
// timed out. Compared by code alone.
bool isUnreachableNetwork(int code);

// The app's entry address: its item's content resolved with the current search settings.
std::optional<Url> entryAddress(const QMItem& item);

// Same host, path ("" counts as "/"), query and port; same scheme, or an http entry shown over https.
bool matchesEntryPage(const Url& page, const Url& entry);

struct CaptureInput {
    bool isAppWindow = false;
    bool isPopup = false;
    QMItemRef item;
    bool showingCopy = false;
    bool canCacheCurrentDocument = false;
    std::optional<Url> page;
};
// The entry address to capture under, when the finished page should be stored as the copy.
std::optional<Url> captureEntry(const CaptureInput& input);

// Whether a failed load may be answered with the copy (before the snapshot is read).
bool mayShowCopy(bool isAppWindow, bool isPopup, const QMItemRef& item, bool showingCopy, int errorCode);

std::string snapshotPath(const std::string& appFolder);
// Replaces the stored copy; the previous file stays when the write fails.
Status saveSnapshot(FileOperations& files, const std::string& appFolder, const SystemService::AppSnapshot& snapshot);
// The stored copy when it was made for this entry address.
std::optional<SystemService::AppSnapshot> loadSnapshot(FileOperations& files, const std::string& appFolder, const Url& entry);

// Which back-forward items of a tab show the copy. Items are compared by identity.
class History {
public:
    // The copy is being loaded and will be shown at this base address.
    void copyLoadStarted(const std::string& baseURL) { pendingBaseURL_ = baseURL; showing_ = true; }
    // After every finished load: current is the list's current item (null without one), url the page's
    // address, contains whether an item is still in the back-forward list.
    void loadFinished(const void* current, const std::optional<std::string>& url, const std::function<bool(const void*)>& contains);
    // The user loaded an address into the tab: the copy is no longer what it shows.
    void addressLoaded() { showing_ = false; pendingBaseURL_.reset(); }
    bool showingCopy() const { return showing_; }
    const std::vector<const void*>& items() const { return items_; }

private:
    std::optional<std::string> pendingBaseURL_;
    std::vector<const void*> items_;
    bool showing_ = false;
};

}  // namespace quenmar::offline_copy
