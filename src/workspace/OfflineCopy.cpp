/*
 * Decides when an app's entry page is stored as a snapshot, when that snapshot may stand in for a
 * failed load, and which back-forward items display it. On the storing side, captureEntry yields
 * the address that goes with the snapshot saveSnapshot writes. On the showing side, mayShowCopy is
 * the cheap gate before loadSnapshot reads and decodes the file. History holds the per-tab state:
 * copyLoadStarted leaves a pending base address, and the next loadFinished uses it up.
 */
#include "workspace/OfflineCopy.h"

#include <algorithm>

#include "data/SettingsAddressResolver.h"
#include "data/StoredJson.h"

namespace quenmar::offline_copy {
namespace {
// The read limit loadSnapshot hands to readFile: 268,435,456 bytes.
constexpr std::uint64_t kMaximumSnapshotSize = 256 * 1024 * 1024;

std::string pathOrRoot(const std::string& path) { return path.empty() ? "/" : path; }

// The scheme's default port counts as no port, so that an http entry matches its https page.
int explicitPort(const Url& url) {
    const int port = url.port();
    if ((url.scheme() == "http" && port == 80) || (url.scheme() == "https" && port == 443)) return -1;
    return port;
}
}  // namespace

bool isUnreachableNetwork(int code) { return code == -1009 || code == -1004 || code == -1003 || code == -1001; }

std::optional<Url> entryAddress(const QMItem& item) {
    auto resolution = resolveWithSearchSettings(item.content());
    if (!resolution) return std::nullopt;
    return resolution->url;
}

bool matchesEntryPage(const Url& page, const Url& entry) {
    if (page.host() != entry.host() || pathOrRoot(page.path()) != pathOrRoot(entry.path())) return false;
    if (page.query() != entry.query() || explicitPort(page) != explicitPort(entry)) return false;
    return page.scheme() == entry.scheme() || (entry.scheme() == "http" && page.scheme() == "https");
}

std::optional<Url> captureEntry(const CaptureInput& input) {
    if (!input.isAppWindow || input.isPopup || !input.item || !input.item->cacheOffline.value_or(false)) return std::nullopt;
    if (input.showingCopy || !input.canCacheCurrentDocument || !input.page) return std::nullopt;
    auto entry = entryAddress(*input.item);
    if (!entry || !matchesEntryPage(*input.page, *entry)) return std::nullopt;
    // The entry's address is returned, not the page's: loadSnapshot compares for equality, so a
    // copy filed under the https page would not be found for its http entry.
    return entry;
}

bool mayShowCopy(bool isAppWindow, bool isPopup, const QMItemRef& item, bool showingCopy, int errorCode) {
    return isAppWindow && !isPopup && item && item->cacheOffline.value_or(false) && !showingCopy && isUnreachableNetwork(errorCode);
}

std::string snapshotPath(const std::string& appFolder) { return joinPath(appFolder, "snapshot.json"); }

Status saveSnapshot(FileOperations& files, const std::string& appFolder, const SystemService::AppSnapshot& snapshot) {
    return writeFileAtomically(files, snapshotPath(appFolder), encodeStored(snapshot));
}

std::optional<SystemService::AppSnapshot> loadSnapshot(FileOperations& files, const std::string& appFolder, const Url& entry) {
    auto bytes = files.readFile(snapshotPath(appFolder), kMaximumSnapshotSize);
    if (!bytes) return std::nullopt;
    auto snapshot = decodeStored<SystemService::AppSnapshot>(*bytes);
    // Once the item's content resolves to another address, the old file no longer counts, even
    // though it still decodes.
    if (!snapshot || !(snapshot->entryURL == entry)) return std::nullopt;
    return std::move(*snapshot);
}

void History::loadFinished(const void* current, const std::optional<std::string>& url,
                           const std::function<bool(const void*)>& contains) {
    // The copy's own load is the one that finishes at its base address.
    if (pendingBaseURL_ && current && url == pendingBaseURL_ &&
        std::find(items_.begin(), items_.end(), current) == items_.end()) {
        items_.push_back(current);
    }
    // Items are bare pointers that are compared, never dereferenced here. Dropping those that left
    // the list keeps a later item at a reused address from passing for the copy.
    std::erase_if(items_, [&](const void* item) { return !contains(item); });
    // Membership decides afresh after each load, so going back to a recorded item turns the flag
    // on again and any other page turns it off.
    showing_ = current && std::find(items_.begin(), items_.end(), current) != items_.end();
    // Cleared even when nothing was recorded; otherwise a later ordinary visit to the base address
    // would be taken for the copy.
    pendingBaseURL_.reset();
}

}  // namespace quenmar::offline_copy
