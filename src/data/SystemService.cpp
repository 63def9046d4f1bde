/*
 * Works out where the application keeps its data and creates those folders on demand.
 * DataDirectory joins the data home, the bundle identifier and a checked sub-path, and reaches the
 * disk through the FileOperations it was given. The SystemService functions forward to one shared
 * instance, and dataDirectory() there also remembers confirmed folders behind a mutex. Failures to
 * create or remove something are logged, not thrown.
 */
#include "data/SystemService.h"

#include <glib.h>

#include <map>
#include <mutex>

#include "base/LaunchMode.h"
#include "foundation/Logger.h"

namespace quenmar {

// Only the exact names "." and ".." are refused, so ".config" passes. A NUL is refused because C
// file calls would cut the path there.
bool isPlainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

DataDirectory::DataDirectory(std::optional<std::string> applicationSupport, std::optional<std::string> identifier, FileOperations& files)
    : applicationSupport_(std::move(applicationSupport)), identifier_(std::move(identifier)), files_(files) {}

// The sub-path is checked to its end before any folder is made, so a bad component leaves nothing
// behind on disk. An empty sub-path gives the identifier's own folder.
std::optional<std::string> DataDirectory::dataDirectory(const std::string& subPath) const {
    if (!applicationSupport_ || applicationSupport_->empty()) return std::nullopt;
    if (!identifier_ || !isPlainFolderName(*identifier_)) return std::nullopt;
    std::string path = joinPath(*applicationSupport_, *identifier_);
    if (!subPath.empty()) {
        std::size_t start = 0;
        // The bound includes size() so that the empty piece after a trailing "/" is visited too.
        // "Data/" yields "Data" and then an empty piece at the end, which is skipped; "a//b" has
        // its empty piece in the middle and is refused.
        while (start <= subPath.size()) {
            const auto end = std::min(subPath.find('/', start), subPath.size());
            const auto component = subPath.substr(start, end - start);
            // A trailing "/" is harmless; any other odd component could point the path elsewhere.
            if (!(component.empty() && end == subPath.size() && start > 0)) {
                if (!isPlainFolderName(component)) return std::nullopt;
                path = joinPath(path, component);
            }
            start = end + 1;
        }
    }
    (void)ensureDirectory(path);
    // The path is returned even when the folder could not be made; a caller that depends on the
    // folder has to check, as SystemService::dataDirectory() does before remembering it.
    return path;
}

// Checked before joining, because dataDirectory() would split "A/B" into two folders and would
// take an empty name as a trailing "/", returning the Apps folder itself.
std::optional<std::string> DataDirectory::appDirectory(const std::string& bundleFolderName) const {
    if (!isPlainFolderName(bundleFolderName)) return std::nullopt;
    return dataDirectory("Data/Apps/" + bundleFolderName);
}

bool DataDirectory::ensureDirectory(const std::string& path) const {
    if (files_.isDirectory(path)) return true;
    if (files_.exists(path)) {
        // Never delete what stands in the way: it may be the user's data.
        Logger::print("Error creating directory: a file is in the way at \"" + path + "\"");
        return false;
    }
    if (auto status = files_.createDirectories(path); !status) {
        Logger::print("Error creating directory: " + status.error().message);
        return false;
    }
    return true;
}

// A file that is already gone counts as removed. Other failures are logged and the caller is not
// told.
void DataDirectory::removeFile(const std::string& path) const {
    if (!files_.exists(path)) return;
    if (auto status = files_.removeFile(path); !status) Logger::print(status.error().message);
}

namespace SystemService {
const DataDirectory& shared() {
    // Built once, on first use, even with several threads calling; the identifier and data home
    // are fixed from then on. If either is missing, the lookups return nothing.
    static const DataDirectory directory = [] {
        std::optional<std::string> identifier;
        if (const auto& bundle = mainBundle()) identifier = bundle->identifier;
        const char* dataHome = g_get_user_data_dir();
        return DataDirectory(dataHome && *dataHome ? std::optional<std::string>(dataHome) : std::nullopt, identifier);
    }();
    return directory;
}
std::optional<std::string> dataDirectory(const std::string& subPath) {
    // Asked on every save and every new window: a folder made once is known from then on, so the file
    // system is asked once per sub-path and process.
    static std::mutex mutex;
    // Never freed, so the map is not destroyed along with other static objects at exit.
    static auto* known = new std::map<std::string, std::string>;
    {
        std::lock_guard lock(mutex);
        if (auto found = known->find(subPath); found != known->end()) return found->second;
    }
    // Runs without the lock so that disk work does not hold up other threads. Two threads may both
    // get here for one sub-path; emplace() then keeps the first entry.
    auto path = shared().dataDirectory(subPath);
    // A folder that could not be made is not remembered, so the next call tries again.
    if (path && shared().files().isDirectory(*path)) {
        std::lock_guard lock(mutex);
        known->emplace(subPath, *path);
    }
    return path;
}
std::optional<std::string> appDirectory(const std::string& bundleFolderName) { return shared().appDirectory(bundleFolderName); }
bool ensureDirectory(const std::string& path) { return shared().ensureDirectory(path); }
void removeFile(const std::string& path) { shared().removeFile(path); }
}  // namespace SystemService

}  // namespace quenmar
