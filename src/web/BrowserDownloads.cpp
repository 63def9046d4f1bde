/*
 * Follows the process's downloads from start to end: track makes a record, decideDestination picks
 * and reserves a file, updateProgress stores byte counts, and didFinish or didFail end in finish.
 * A record's handle marks it as still running: engine events are matched to records by that
 * pointer, and finish clears it, so later events for the same download are ignored. Records
 * removed while running wait in hidden_ until the engine reports their end, because the partial
 * file and the reserved path still have to be dealt with then.
 */
#include "web/BrowserDownloads.h"

#include <glib.h>

#include <algorithm>

#include "base/BrowserSettings.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"
#include "web/WebTexts.h"

namespace quenmar {
namespace {

std::string downloadWord() { return QM_TR("Download", "Download menu and status"); }

// Drops the last UTF-8 character.
void dropLastCharacter(std::string& text) {
    if (text.empty()) return;
    const char* start = text.c_str();
    // A null result means no character start was found; the text is then emptied, so the
    // shortening loops in sanitizedFileName make progress with each call.
    const char* last = g_utf8_find_prev_char(start, start + text.size());
    text.resize(last ? static_cast<std::size_t>(last - start) : 0);
}

// Splits at the last dot only: "archive.tar.gz" gives "archive.tar" and "gz", while ".profile" and
// "name." stay whole with an empty extension.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    auto dot = name.rfind('.');
    // A leading dot or a trailing one is no extension separator.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Cuts ASCII blanks in one go, then walks inward from both ends by whole characters, so an
// ideographic space goes without splitting a multi-byte sequence. The text must be valid UTF-8.
std::string trimmed(const std::string& text) {
    const char* whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(whitespace);
    std::string result = text.substr(first, last - first + 1);
    // Unicode spaces at the ends too.
    while (!result.empty()) {
        gunichar c = g_utf8_get_char(result.c_str());
        if (!g_unichar_isspace(c)) break;
        result.erase(0, g_utf8_next_char(result.c_str()) - result.c_str());
    }
    while (!result.empty()) {
        const char* end = result.c_str() + result.size();
        const char* prev = g_utf8_find_prev_char(result.c_str(), end);
        if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
        result.resize(prev - result.c_str());
    }
    return result;
}

// The URL's last path component as written: "" without a path, "/" for the bare root.
std::string provisionalName(const std::string& url) {
    // The path stays percent-encoded until its last component is cut out, so an escaped slash
    // can't split it: "/x/a%20b.zip" gives "a b.zip", and "/x/a%2Fb" gives "a/b", which track's
    // sanitizing turns into "a-b".
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return downloadWord();
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    if (path.empty()) return downloadWord();
    if (path == "/") return "/";
    if (path.back() == '/') path.pop_back();
    gchar* decoded = g_uri_unescape_string(path.substr(path.rfind('/') + 1).c_str(), nullptr);
    // A malformed escape decodes to null; the resulting empty name becomes the download word in
    // sanitizedFileName.
    std::string name = decoded ? decoded : "";
    g_free(decoded);
    return name;
}

}  // namespace

BrowserDownloads::BrowserDownloads(FileOperations& files, std::function<std::string()> downloadFolder)
    : files_(files), downloadFolder_(std::move(downloadFolder)) {}

BrowserDownloads& BrowserDownloads::shared() {
    static BrowserDownloads instance(FileOperations::system(), [] { return BrowserSettings::shared().downloadDirectory(); });
    return instance;
}

// Turns any suggested text into a single path component that is never empty. For example
// "../a:b.txt" becomes "..-a-b.txt" when separators are replaced, then "-a-b.txt" once the leading
// dots are dropped.
std::string BrowserDownloads::sanitizedFileName(const std::string& input) {
    std::string valid = g_utf8_validate(input.c_str(), input.size(), nullptr) ? input : std::string();
    // The character walk below needs valid UTF-8, so bad bytes are replaced first instead of
    // rejecting the whole name.
    if (valid.empty() && !input.empty()) {
        gchar* fixed = g_utf8_make_valid(input.c_str(), input.size());
        valid = fixed;
        g_free(fixed);
    }
    std::string cleaned;
    for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        auto type = g_unichar_type(c);
        // Format characters include invisible ones such as bidirectional overrides, which could
        // make a name display with a different ending than it has.
        if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT) continue;
        if (c == '/' || c == '\\' || c == ':') {
            cleaned += '-';
            continue;
        }
        cleaned.append(p, g_utf8_next_char(p) - p);
    }
    // Trimming and dropping leading dots until neither changes anything, so that names made only of dots
    // and blanks come out empty.
    for (std::string before; before != cleaned;) {
        before = cleaned;
        cleaned = trimmed(cleaned);
        while (!cleaned.empty() && cleaned.front() == '.') cleaned.erase(0, 1);
    }
    if (cleaned.empty()) cleaned = downloadWord();
    // Limits are in bytes, but whole characters are dropped. The parts are shortened separately so
    // a long base doesn't cost the extension; with the dot the result is at most 213 bytes, which
    // leaves room for the " (n)" that uniqueDestination may add.
    auto [base, extension] = splitExtension(cleaned);
    while (extension.size() > 32) dropLastCharacter(extension);
    while (base.size() > 180) dropLastCharacter(base);
    if (base.empty()) base = downloadWord();
    return extension.empty() ? base : base + "." + extension;
}

// Key for reservedPaths_ only, not a path to write to. Composed form and lower case make "A.txt"
// and "a.txt" the same key, so two running downloads don't get names that collide on a
// case-insensitive file system. Insertion and removal must both use it.
std::string BrowserDownloads::normalizedPath(const std::string& path) {
    std::string standard = standardizedPath(path);
    gchar* composed = g_utf8_normalize(standard.c_str(), -1, G_NORMALIZE_NFC);
    std::string text = composed ? composed : standard;
    g_free(composed);
    gchar* lowered = g_utf8_strdown(text.c_str(), -1);
    text = lowered;
    g_free(lowered);
    return text;
}

// Tries "a.txt", then "a (1).txt", "a (2).txt" and so on until a name is neither reserved nor on
// disk. The returned path stays reserved until finish runs for the record that holds it.
Result<std::string> BrowserDownloads::uniqueDestination(const std::string& suggestedFilename) {
    std::string folder = downloadFolder_();
    QM_TRY_STATUS(files_.createDirectories(folder));
    auto [base, extension] = splitExtension(sanitizedFileName(suggestedFilename));
    for (int n = 0;; ++n) {
        std::string name = n == 0 ? base : base + " (" + std::to_string(n) + ")";
        if (!extension.empty()) name += "." + extension;
        std::string candidate = joinPath(folder, name);
        auto key = normalizedPath(candidate);
        if (reservedPaths_.count(key) || files_.exists(candidate)) continue;
        // The file need not exist yet when the next download asks, so the disk check alone would
        // hand out the same name twice.
        reservedPaths_.insert(key);
        return candidate;
    }
}

std::string BrowserDownloads::track(std::shared_ptr<DownloadHandle> download, const std::optional<std::string>& sourceURL) {
    // Tracking the same handle again must not add a second record, since activeRecord would only
    // ever find the first.
    if (auto existing = activeRecord(download.get())) return existing->id;
    auto record = std::make_shared<Record>();
    record->id = makeUuid();
    record->state = {StateKind::waiting, {}};
    record->download = std::move(download);
    record->sourceURL = sourceURL;
    // A provisional name for the list; decideDestination replaces it with the name of the chosen
    // file.
    record->name = sanitizedFileName(sourceURL ? provisionalName(*sourceURL) : downloadWord());
    records_.push_back(record);
    prune();
    postChange();
    // Posted after the record is in the list and the general change has gone out, so a listener
    // can look the record up by the id it receives.
    NotificationCenter::defaultCenter().post(kQuenmarDownloadDidStart, this,
                                             nlohmann::json{{"download", record->id}, {"name", record->name}});
    return record->id;
}

std::optional<std::string> BrowserDownloads::decideDestination(const DownloadHandle* download,
                                                               const std::string& suggestedFilename) {
    auto record = activeRecord(download);
    // Only a waiting record gets a file: a repeated request, or one that arrives after cancel,
    // yields nothing and leaves the record as it is.
    if (!record || record->state.kind != StateKind::waiting) return std::nullopt;
    auto destination = uniqueDestination(suggestedFilename);
    if (!destination) {
        // No destination is set at this point, so finish only records the error and drops the
        // handle; there is no file to delete.
        finish(download, {StateKind::failed, destination.error().message});
        return std::nullopt;
    }
    record->destination = *destination;
    // Shows the name actually used, such as "report (1).pdf", which may differ from the
    // suggestion.
    record->name = lastPathComponent(*destination);
    record->state = {StateKind::downloading, {}};
    postChange();
    return *destination;
}

void BrowserDownloads::updateProgress(const DownloadHandle* download, std::int64_t completed, std::int64_t total) {
    auto record = activeRecord(download);
    if (!record) return;
    record->completedBytes = completed;
    record->totalBytes = total;
    postChange();
}

void BrowserDownloads::didFinish(const DownloadHandle* download) { finish(download, {StateKind::completed, {}}); }

void BrowserDownloads::didFail(const DownloadHandle* download, bool wasCancelled, const std::string& message) {
    // A cancellation drops the engine's message; only a failure keeps it.
    finish(download, wasCancelled ? State{StateKind::cancelled, {}} : State{StateKind::failed, message});
}

// Common end of every download, listed or hidden. The final state replaces whatever was there, so
// a download that completes before its cancellation takes effect ends as completed.
void BrowserDownloads::finish(const DownloadHandle* download, State state) {
    auto record = activeRecord(download);
    if (!record) return;  // a download finishes only once
    record->state = state;
    // The record may have been marked as viewed while it was running; its result is news again. A
    // cancellation leaves the mark alone.
    if (state.kind == StateKind::completed || state.kind == StateKind::failed) record->hasBeenViewed = false;
    auto keepAlive = std::move(record->download);  // the engine object may still be calling us
    record->download.reset();
    if (record->destination) {
        // Whatever was written so far is deleted unless the download completed. Only a regular
        // file is touched, so a directory at that path stays.
        if (state.kind != StateKind::completed && files_.isRegularFile(*record->destination))
            (void)files_.removeFile(*record->destination);
        reservedPaths_.erase(normalizedPath(*record->destination));
    }
    // Must come after the handle is cleared, because prune takes a record without a handle as
    // finished.
    prune();
    postChange();
}

void BrowserDownloads::cancel(const std::string& id) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r->id == id; });
    if (it == records_.end()) return;
    auto record = *it;
    if (!record->download ||
        (record->state.kind != StateKind::waiting && record->state.kind != StateKind::downloading))
        return;
    // Set before the engine is called: cancel() may report the end before it returns, and a later
    // assignment would overwrite the final state.
    record->state = {StateKind::cancelling, {}};
    postChange();
    // A separate reference, because finish clears the record's own one during such a direct
    // callback.
    auto download = record->download;
    download->cancel();
}

void BrowserDownloads::open(const std::string& id) {
    auto r = record(id);
    if (r && r->state.kind == StateKind::completed && r->destination && openFile) openFile(*r->destination);
}

void BrowserDownloads::reveal(const std::string& id) {
    auto r = record(id);
    if (r && r->state.kind == StateKind::completed && r->destination && revealFile) revealFile(*r->destination);
}

// Takes the record off the list and cancels it if it is running; a completed file stays on disk.
void BrowserDownloads::remove(const std::string& id) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r->id == id; });
    if (it == records_.end()) return;
    auto record = *it;
    // If the handle reports its end from inside cancel(), finish has already cleared the download,
    // and the check below then keeps the record out of hidden_.
    if (record->state.isActive()) cancel(id);
    // A removed active download still finishes in the background; keep following it without listing it.
    if (record->download) hidden_.push_back(record);
    records_.erase(std::find(records_.begin(), records_.end(), record));
    postChange();
}

bool BrowserDownloads::markAllViewed() {
    bool changed = false;
    for (auto& record : records_) {
        if (!record->hasBeenViewed) {
            record->hasBeenViewed = true;
            changed = true;
        }
    }
    // Posting only on a real change lets a listener call this from its own change handler without
    // an endless loop.
    if (changed) postChange();
    return changed;
}

void BrowserDownloads::clearFinished() {
    records_.erase(std::remove_if(records_.begin(), records_.end(), [](const auto& r) { return !r->state.isActive(); }),
                   records_.end());
    postChange();
}

// Counts by handle, so a download being cancelled still counts until the engine reports its end;
// hidden ones do not.
std::size_t BrowserDownloads::activeDownloadCount() const {
    std::size_t count = 0;
    for (const auto& r : records_)
        if (r->download) ++count;
    return count;
}

// Copies, newest first, that stay valid when the records change later.
std::vector<BrowserDownloads::Snapshot> BrowserDownloads::snapshots() const {
    std::vector<Snapshot> result;
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        const auto& r = **it;
        result.push_back({r.id, r.name, r.state, r.destination, r.sourceURL, r.completedBytes, r.totalBytes});
    }
    return result;
}

// Progress weighted by bytes over the listed running downloads: 50 of 100 and 0 of 300 give 0.125,
// not 0.25. One unknown size makes the sum meaningless, so the answer is then nothing.
std::optional<double> BrowserDownloads::activeProgress() const {
    double completed = 0, total = 0;
    bool any = false;
    for (const auto& r : records_) {
        if (!r->download) continue;
        if (r->totalBytes < 1) return std::nullopt;
        any = true;
        completed += static_cast<double>(r->completedBytes);
        total += static_cast<double>(r->totalBytes);
    }
    if (!any) return std::nullopt;
    return std::clamp(completed / total, 0.0, 1.0);
}

// Finds listed records only. The pointer is not owning; don't keep it across calls that may remove
// or prune records.
const BrowserDownloads::Record* BrowserDownloads::record(const std::string& id) const {
    for (const auto& r : records_)
        if (r->id == id) return r.get();
    return nullptr;
}

std::shared_ptr<BrowserDownloads::Record> BrowserDownloads::activeRecord(const DownloadHandle* download) const {
    // Finished records hold a null handle, so a null argument would otherwise match one of them.
    if (!download) return nullptr;
    for (const auto& list : {&records_, &hidden_})
        for (const auto& r : *list)
            if (r->download.get() == download) return r;
    return nullptr;
}

void BrowserDownloads::prune() {
    hidden_.erase(std::remove_if(hidden_.begin(), hidden_.end(), [](const auto& r) { return !r->download; }),
                  hidden_.end());
    std::size_t finished = std::count_if(records_.begin(), records_.end(), [](const auto& r) { return !r->download; });
    // The list is in order of arrival, so the oldest finished records go first: with 22 finished,
    // two are dropped and running ones between them are skipped.
    for (auto it = records_.begin(); finished > finishedHistoryLimit && it != records_.end();) {
        if (!(*it)->download) {
            it = records_.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void BrowserDownloads::postChange() { NotificationCenter::defaultCenter().post(kQuenmarDownloadsDidChange, this); }

std::string BrowserDownloads::statusTitle(const Record& record) {
    std::string status;
    switch (record.state.kind) {
    case StateKind::waiting: status = QM_TR("Starting…", "Download menu and status"); break;
    case StateKind::downloading:
        if (record.totalBytes >= 1) {
            // The percentage is truncated, so 999 of 1000 bytes shows 99; the clamp covers an
            // engine that reports more bytes than the announced total.
            double fraction = std::clamp(static_cast<double>(record.completedBytes) / record.totalBytes, 0.0, 1.0);
            status = fillPlaceholders(QM_TR("%s%%", "Download completion percentage"),
                                      {std::to_string(static_cast<int>(fraction * 100))});
            // The format's "%%" is a literal percent sign.
            if (auto at = status.find("%%"); at != std::string::npos) status.erase(at, 1);
        } else {
            status = QM_TR("Downloading…", "Download menu and status");
        }
        break;
    case StateKind::cancelling: status = QM_TR("Cancelling…", "Download menu and status"); break;
    case StateKind::completed: status = QM_TR("Completed", "Download menu and status"); break;
    case StateKind::cancelled: status = QM_TR("Cancelled", "Download menu and status"); break;
    case StateKind::failed: status = QM_TR("Failed", "Download menu and status"); break;
    }
    return fillPlaceholders(QM_TR("%s — %s", "Download filename and status"), {record.name, status});
}

}  // namespace quenmar
