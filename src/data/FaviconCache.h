#pragma once
// Site icons kept for everyone who shows them: three small memory caches and PNG files in the cache
// folder, looked up by page, then by origin and the origins of parent domains.
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"

namespace quenmar {

struct FaviconIcon {
    std::string png;  // at most 64 x 64 pixels
    int width = 0;
    int height = 0;
};

inline constexpr std::size_t kFaviconFileMaximumBytes = 131'072;

// Posted by a cache that was given a centre, after it stored an icon; user info "page": the page's address.
inline constexpr const char* kFaviconCacheDidStoreIcon = "FaviconCacheDidStoreIcon";

// Turns downloaded or stored bytes into a 64-pixel icon; the platform's image code does the work.
class FaviconImageDecoder {
public:
    virtual ~FaviconImageDecoder() = default;
    virtual std::optional<FaviconIcon> makeIcon(const std::string& bytes) const = 0;
};

// A memory cache that forgets the least recently used entry beyond its limit.
class FaviconMemoryCache {
public:
    explicit FaviconMemoryCache(std::size_t limit = 256) : limit_(limit) {}
    std::optional<FaviconIcon> get(const std::string& key);
    void put(const std::string& key, FaviconIcon icon);
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t limit_;
    std::list<std::pair<std::string, FaviconIcon>> order_;  // most recent first
    std::map<std::string, std::list<std::pair<std::string, FaviconIcon>>::iterator> entries_;
};

class FaviconDiskCache {
public:
    FaviconDiskCache(std::string folder, FileOperations& files = FileOperations::system()) : folder_(std::move(folder)), files_(files) {}
    std::optional<std::string> read(const std::string& key) const;
    // Writes the icon under every key, then trims the folder; nothing for icons beyond the limits.
    void store(const FaviconIcon& icon, const std::vector<std::string>& keys);
    // Oldest first out, until at most 256 files and 8 MiB remain.
    void prune();
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    FileOperations& files_;
};

class FaviconCache {
public:
    // center: where stored icons are announced; none announces nothing.
    FaviconCache(FaviconDiskCache disk, const FaviconImageDecoder& decoder, NotificationCenter* center = nullptr)
        : disk_(std::move(disk)), decoder_(decoder), center_(center) {}

    // Looks in the caches only; never loads anything.
    std::optional<FaviconIcon> cachedIcon(const Url& page);
    std::optional<FaviconIcon> iconForAddress(const Url& icon) { return addressCache_.get(icon.str()); }
    // Remembers an icon found for a page (and, except for data addresses, under its own address).
    void store(const Url& page, const Url& iconAddress, const FaviconIcon& icon);

    FaviconDiskCache& disk() { return disk_; }

private:
    // Nothing for keys already missed: a restore asks for the same missing files once per tab.
    std::optional<FaviconIcon> readDisk(const std::string& key);

    FaviconDiskCache disk_;
    const FaviconImageDecoder& decoder_;
    NotificationCenter* center_;
    FaviconMemoryCache pageCache_;
    FaviconMemoryCache originCache_;
    FaviconMemoryCache addressCache_;
    // Disk keys without a usable file; a key leaves when this cache stores an icon under it.
    std::set<std::string> diskMisses_;
};

}  // namespace quenmar
