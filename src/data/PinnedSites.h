#pragma once
// The pinned sites shared by all browser windows ("pins.json").
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/StoredJson.h"
#include "foundation/FileOperations.h"
#include "foundation/Url.h"

namespace quenmar {

inline constexpr const char* kPinnedSitesDidChange = "PinnedSitesDidChange";
inline constexpr const char* kRemovedPinIDKey = "removedPinID";

struct PinnedSite {
    std::string id;  // canonical upper-case UUID text
    Url url;
    std::string title;
    bool operator==(const PinnedSite&) const = default;
};

template <>
struct JsonCoding<PinnedSite> {
    static OrderedJson encode(const PinnedSite& pin);
    static PinnedSite decode(const nlohmann::json& json);
};

// The first pin of each id, and only http, https and file pins; what is stored stays as it is.
std::vector<PinnedSite> cleanPinnedSites(const std::vector<PinnedSite>& pins);

std::vector<PinnedSite> loadPinnedSites(const std::string& dataFolder, FileOperations& files = FileOperations::system());
// The transform sees the stored list (before cleaning); the answer is the cleaned list, or nothing on failure.
std::optional<std::vector<PinnedSite>> updatePinnedSites(const std::string& dataFolder,
                                                         const std::function<bool(std::vector<PinnedSite>&)>& transform,
                                                         FileOperations& files = FileOperations::system());

}  // namespace quenmar
