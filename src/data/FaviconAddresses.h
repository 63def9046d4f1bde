#pragma once
// The addresses a site icon is known by: the page key, the page's origin and its parent domains'
// origins, the candidate icon addresses of a page, and the cache file of a key.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"

namespace quenmar {

inline constexpr std::size_t kFaviconMaximumBytes = 2'097'152;
inline constexpr std::size_t kFaviconMaximumAddressBytes = 4'194'304;

// The page without its fragment; an http(s) page with an empty path gets "/".
std::string faviconPageKey(const Url& page);
// "scheme://host[:port]/" for http(s) pages with a host; nothing otherwise.
std::optional<Url> faviconOrigin(const Url& page);
// The origin one domain label up (w.x.y.z → x.y.z); nothing for IP addresses and two-label hosts.
std::optional<Url> faviconParentOrigin(const Url& origin);
// Whether an icon stored for one page can be what the caches now answer for another: the same page key,
// or the stored page's origin is the other page's origin or one of its parent domains'.
bool faviconStoreReaches(const Url& storedPage, const Url& page);
// The icons the page declared (first 16), then its "/favicon.ico"; http, https and data only, no repeats.
std::vector<Url> faviconCandidates(const std::vector<std::string>& declared, const Url& page);
// The bytes of a "data:image/…;base64," address, or nothing.
std::optional<std::string> decodeFaviconDataAddress(const std::string& address);
// SHA-256 of the key in lower-case hex, with ".png".
std::string faviconCacheFileName(const std::string& key);
bool isFaviconCacheFileName(const std::string& name);

}  // namespace quenmar
