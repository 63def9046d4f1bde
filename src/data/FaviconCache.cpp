/*
 * Finds and keeps page icons in memory and in a folder of PNG files. A lookup tries the page key
 * first, then the page's origin and its parent origins, asking memory before disk at each stage.
 * Bytes from disk pass through the decoder before they count as an icon, and failed disk lookups
 * are remembered in diskMisses_. Storing fills the same keys that lookups use, so both sides must
 * build them alike, and it clears the remembered misses.
 */
#include "data/FaviconCache.h"

#include <algorithm>

#include "data/FaviconAddresses.h"

namespace quenmar {

std::optional<FaviconIcon> FaviconMemoryCache::get(const std::string& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    // splice moves the list node without copying it, and the iterators held in entries_ stay
    // valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void FaviconMemoryCache::put(const std::string& key, FaviconIcon icon) {
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second->second = std::move(icon);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.emplace_front(key, std::move(icon));
    entries_[key] = order_.begin();
    // With the default limit of 256, the 257th key pushes out the entry at the back. The map entry
    // goes first because its key is read from the list node that pop_back destroys.
    while (entries_.size() > limit_) {
        entries_.erase(order_.back().first);
        order_.pop_back();
    }
}

std::optional<std::string> FaviconDiskCache::read(const std::string& key) const {
    const auto path = joinPath(folder_, faviconCacheFileName(key));
    const auto info = files_.fileInfo(path);
    // Checking the size first avoids reading an oversized file; usable files hold 1 to 131072
    // bytes.
    if (!info || !info->isRegularFile || info->size < 1 || info->size > kFaviconFileMaximumBytes) return std::nullopt;
    auto bytes = files_.readFile(path, kFaviconFileMaximumBytes);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

void FaviconDiskCache::store(const FaviconIcon& icon, const std::vector<std::string>& keys) {
    if (keys.empty() || icon.width > 64 || icon.height > 64 || icon.png.empty() || icon.png.size() > kFaviconFileMaximumBytes) return;
    if (!files_.createDirectories(folder_)) return;
    for (const auto& key : keys) {
        // A failed write ends the work silently: files already written stay, and no trimming
        // follows.
        if (!writeFileAtomically(files_, joinPath(folder_, faviconCacheFileName(key)), icon.png)) return;
    }
    prune();
}

void FaviconDiskCache::prune() {
    constexpr std::size_t maximumFiles = 256;
    constexpr std::uint64_t maximumBytes = 8'388'608;
    auto names = files_.listDirectory(folder_);
    if (!names) return;
    struct Entry {
        std::string path;
        std::uint64_t size;
        Date modified;
    };
    std::vector<Entry> entries;
    for (const auto& name : names.value()) {
        // Files with other names are neither counted nor removed, so the limits apply to icon
        // files alone.
        if (name.empty() || name.front() == '.' || !isFaviconCacheFileName(name)) continue;
        const auto path = joinPath(folder_, name);
        const auto info = files_.fileInfo(path);
        if (!info || !info->isRegularFile) continue;
        entries.push_back({path, info->size, info->modified});
    }
    // Age is the modification time, so reading an icon does not protect it from removal.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.size;
    std::size_t count = entries.size();
    for (const auto& entry : entries) {
        // Either limit can force removal: 258 tiny files lose the two oldest, while files of 128
        // KiB reach the byte limit at 64. A file that cannot be removed still counts, so the loop
        // goes on to the next oldest.
        if (count <= maximumFiles && total <= maximumBytes) break;
        if (files_.removeFile(entry.path)) {
            --count;
            total -= entry.size;
        }
    }
}

// A file that fails to decode counts as a miss just like an absent one.
std::optional<FaviconIcon> FaviconCache::readDisk(const std::string& key) {
    constexpr std::size_t maximumMisses = 4096;
    if (diskMisses_.count(key)) return std::nullopt;
    auto bytes = disk_.read(key);
    auto icon = bytes ? decoder_.makeIcon(*bytes) : std::nullopt;
    if (!icon) {
        // Forgetting the misses costs just repeated disk lookups, and it bounds the set at 4096
        // keys.
        if (diskMisses_.size() >= maximumMisses) diskMisses_.clear();
        diskMisses_.insert(key);
    }
    return icon;
}

std::optional<FaviconIcon> FaviconCache::cachedIcon(const Url& page) {
    const auto key = faviconPageKey(page);
    if (auto icon = pageCache_.get(key)) return icon;
    if (auto icon = readDisk(key)) {
        pageCache_.put(key, *icon);
        return icon;
    }
    if (page.isWeb() && (page.path().empty() || page.path() == "/")) {
        // A root page also finds an icon stored under the address without the slash.
        std::string bare = page.scheme() + "://" + page.str().substr(page.scheme().size() + 3);
        bare = bare.substr(0, bare.find('#'));
        const auto query = bare.find('?');
        std::string beforeQuery = bare.substr(0, query);
        if (!beforeQuery.empty() && beforeQuery.back() == '/') beforeQuery.pop_back();
        const std::string alternative = beforeQuery + (query == std::string::npos ? "" : bare.substr(query));
        if (auto icon = readDisk(alternative)) {
            pageCache_.put(key, *icon);
            return icon;
        }
    }
    // An origin's icon is not copied into pageCache_, so a newer icon stored for that origin shows
    // at the next lookup.
    for (auto origin = faviconOrigin(page); origin; origin = faviconParentOrigin(*origin)) {
        if (auto icon = originCache_.get(origin->str())) return icon;
        if (auto icon = readDisk("origin:" + origin->str())) {
            originCache_.put(origin->str(), *icon);
            return icon;
        }
    }
    return std::nullopt;
}

void FaviconCache::store(const Url& page, const Url& iconAddress, const FaviconIcon& icon) {
    if (iconAddress.scheme() != "data") addressCache_.put(iconAddress.str(), icon);
    const auto key = faviconPageKey(page);
    pageCache_.put(key, icon);
    std::vector<std::string> keys = {key};
    if (auto origin = faviconOrigin(page)) {
        originCache_.put(origin->str(), icon);
        keys.push_back("origin:" + origin->str());
    }
    // A key left in diskMisses_ would hide the file about to be written.
    for (const auto& stored : keys) diskMisses_.erase(stored);
    disk_.store(icon, keys);
    // Posted last, so an observer that asks for the page's icon finds it in memory, even when the
    // disk write failed.
    if (center_) center_->post(kFaviconCacheDidStoreIcon, this, {{"page", page.str()}});
}

}  // namespace quenmar
