#include "data/PinnedSites.h"

#include <set>

#include "data/ProtectedFile.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"
#include "foundation/Logger.h"

namespace quenmar {

OrderedJson JsonCoding<PinnedSite>::encode(const PinnedSite& pin) {
    OrderedJson json = OrderedJson::object();
    json["id"] = canonicalUuid(pin.id).value_or(pin.id);
    json["url"] = pin.url.str();
    json["title"] = pin.title;
    return json;
}

PinnedSite JsonCoding<PinnedSite>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "pin");
    auto id = canonicalUuid(requiredString(json, "id"));
    if (!id) throw JsonDecodeError("invalid UUID for key \"id\"");
    auto url = requiredUrl(json, "url");
    return PinnedSite{*id, std::move(url), requiredString(json, "title")};
}

std::vector<PinnedSite> cleanPinnedSites(const std::vector<PinnedSite>& pins) {
    std::set<std::string> seen;
    std::vector<PinnedSite> kept;
    for (const auto& pin : pins) {
        if (!seen.insert(pin.id).second) continue;
        const auto& scheme = pin.url.scheme();
        if (scheme == "http" || scheme == "https" || scheme == "file") kept.push_back(pin);
    }
    return kept;
}

std::vector<PinnedSite> loadPinnedSites(const std::string& dataFolder, FileOperations& files) {
    const ProtectedFile::Location location("pins.json", dataFolder, files);
    auto read = ProtectedFile::read<std::vector<PinnedSite>>(location);
    if (!read) {
        Logger::print("Unable to read the pins; the file is kept as it is: " + read.error().message);
        return {};
    }
    return cleanPinnedSites(read->value_or(std::vector<PinnedSite>{}));
}

std::optional<std::vector<PinnedSite>> updatePinnedSites(const std::string& dataFolder,
                                                         const std::function<bool(std::vector<PinnedSite>&)>& transform,
                                                         FileOperations& files) {
    const ProtectedFile::Location location("pins.json", dataFolder, files);
    auto modified = ProtectedFile::modify<std::vector<PinnedSite>>(location, [] { return std::vector<PinnedSite>{}; }, transform);
    if (!modified) {
        Logger::print("Unable to save the pins: " + modified.error().message);
        return std::nullopt;
    }
    return cleanPinnedSites(modified->value);
}

}  // namespace quenmar
