/*
 * Turns a download snapshot into what its row shows: text, button, progress and menu entries. The
 * functions keep no state and decide from the snapshot's state kind and byte counts, so they can
 * be called again on each change. Whether the file still exists is passed in, not looked up here.
 * Two list-wide helpers compare the rows of two snapshot lists and look for downloads that are no
 * longer active.
 */
#include "web/DownloadsListContent.h"

#include <glib.h>

#include <algorithm>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Replaces each "%@" from left to right; placeholders beyond the given values become empty. The
// search continues in the pattern after each placeholder, so a "%@" inside an inserted value, such
// as an error message, stays as text.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
    std::string result;
    std::size_t start = 0, next = 0;
    for (auto at = pattern.find("%@"); at != std::string::npos; at = pattern.find("%@", start)) {
        result += pattern.substr(start, at - start) + (next < values.size() ? values[next++] : "");
        start = at + 2;
    }
    return result + pattern.substr(start);
}
}  // namespace

std::string formattedByteCount(std::int64_t bytes) {
    // A negative count is raised to 0 first, since the unsigned cast would turn -1 into an
    // enormous size. GLib allocates the text, so it is copied and then freed.
    gchar* text = g_format_size(static_cast<guint64>(std::max<std::int64_t>(bytes, 0)));
    std::string result(text);
    g_free(text);
    return result;
}

std::string downloadStatusText(const DownloadSnapshot& snapshot) {
    using Kind = BrowserDownloads::StateKind;
    switch (snapshot.state.kind) {
        case Kind::waiting: return downloadsText("Starting…");
        case Kind::downloading:
            // A total below 1 counts as unknown, so only the bytes received so far are shown.
            if (snapshot.totalBytes >= 1) {
                return fill(QM_TR("%@ of %@", "Downloaded bytes out of total bytes"),
                            {formattedByteCount(snapshot.completedBytes), formattedByteCount(snapshot.totalBytes)});
            }
            return fill(QM_TR("%@ downloaded", "Downloaded byte count"), {formattedByteCount(snapshot.completedBytes)});
        case Kind::cancelling: return downloadsText("Cancelling…");
        case Kind::completed:
            // With no bytes counted the size is left out, rather than showing a completed download
            // of zero bytes.
            if (snapshot.completedBytes >= 1) return fill(QM_TR("%@ · Completed", "Completed download size"), {formattedByteCount(snapshot.completedBytes)});
            return downloadsText("Completed");
        case Kind::cancelled: return downloadsText("Cancelled");
        case Kind::failed: return fill(QM_TR("Failed: %@", "Download failure and error description"), {snapshot.state.message});
    }
    return "";
}

DownloadRowButton downloadRowButton(const DownloadSnapshot& snapshot) {
    using Kind = BrowserDownloads::StateKind;
    switch (snapshot.state.kind) {
        case Kind::waiting:
        case Kind::downloading: return DownloadRowButton::cancel;
        // The button stays in place while cancelling but takes no second request.
        case Kind::cancelling: return DownloadRowButton::cancelDisabled;
        case Kind::completed: return DownloadRowButton::reveal;
        case Kind::cancelled:
        case Kind::failed: return DownloadRowButton::none;
    }
    return DownloadRowButton::none;
}

DownloadProgressDisplay downloadProgress(const DownloadSnapshot& snapshot) {
    DownloadProgressDisplay display;
    display.visible = snapshot.state.isActive();
    if (!display.visible) return display;
    // Without a usable total there is no fraction to compute, and this test also keeps the
    // division below from dividing by zero.
    display.indeterminate = snapshot.totalBytes < 1;
    if (!display.indeterminate) {
        // Held within 0 to 1 because the received bytes can exceed the announced total: 120 of 100
        // shows as 1.0, 25 of 100 as 0.25.
        display.fraction = std::clamp(static_cast<double>(snapshot.completedBytes) / static_cast<double>(snapshot.totalBytes), 0.0, 1.0);
    }
    return display;
}

// The cancel entry and its separator appear only for an active download. The other entries are
// there in every state and are disabled when they can't apply, so their order stays the same.
std::vector<DownloadMenuEntry> downloadRowMenu(const DownloadSnapshot& snapshot, bool fileExists) {
    std::vector<DownloadMenuEntry> entries;
    if (snapshot.state.isActive()) {
        entries.push_back({QM_TR("Cancel Download", "Download menu and status"), "cancel",
                           snapshot.state.kind != BrowserDownloads::StateKind::cancelling});
        entries.push_back({"", "", false});
    }
    // Completion alone is not enough: the file may have been moved or deleted since, so a
    // destination and a file found there are needed as well.
    const bool reachable = snapshot.state.kind == BrowserDownloads::StateKind::completed && snapshot.destination && fileExists;
    entries.push_back({downloadsText("Open"), "open", reachable});
    // The file manager's own wording on this desktop.
    entries.push_back({downloadsText("Show in Folder"), "reveal", reachable});
    entries.push_back({downloadsText("Copy URL Address"), "copyAddress", snapshot.sourceURL.has_value()});
    entries.push_back({downloadsText("Remove from List"), "remove", true});
    return entries;
}

bool sameDownloadRows(const std::vector<DownloadSnapshot>& before, const std::vector<DownloadSnapshot>& after) {
    // Passing both end iterators makes lists of different lengths unequal, instead of reading past
    // the shorter one.
    return std::equal(before.begin(), before.end(), after.begin(), after.end(),
                      [](const DownloadSnapshot& a, const DownloadSnapshot& b) { return a.id == b.id; });
}

bool hasFinishedDownload(const std::vector<DownloadSnapshot>& snapshots) {
    return std::any_of(snapshots.begin(), snapshots.end(), [](const DownloadSnapshot& snapshot) { return !snapshot.state.isActive(); });
}

}  // namespace quenmar
