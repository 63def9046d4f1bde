/*
 * Converts browser windows and tabs to and from their stored JSON, and reads and writes them as
 * one protected file. Loading decodes the file first and then cleans each window, which drops tabs
 * that cannot be restored, brings older tab orders up to date and corrects the selected index.
 * Saving skips that cleaning and stores the session as given. The direct write and the queued one
 * share the same transform, so both leave the file alone when it already holds an equal session.
 */
#include "data/BrowserSession.h"

#include <algorithm>

#include "data/QMItem.h"
#include "data/StoreWriter.h"
#include "foundation/Checks.h"
#include "foundation/JsonConventions.h"

namespace quenmar {

const std::set<std::string>& BrowserSession::savableSchemes() {
    // Extensions' own pages come back too, once their extension runs again.
    static const std::set<std::string> schemes{"http", "https", "file", "webkit-extension"};
    return schemes;
}

bool BrowserSession::isSavable(const Url& url) { return savableSchemes().count(url.scheme()) > 0; }

bool BrowserSession::update(BrowserSession& stored, const BrowserSession& session) {
    // Returning false reports that nothing changed, which writeBrowserSession passes on as its
    // result. The version is compared too, so equal windows under an older version still count as
    // a change.
    if (stored.windows == session.windows && stored.version == session.version) return false;
    stored.windows = session.windows;
    stored.version = session.version;
    return true;
}

OrderedJson JsonCoding<BrowserSessionTab>::encode(const BrowserSessionTab& tab) {
    OrderedJson json = OrderedJson::object();
    json["url"] = tab.url.str();
    if (tab.title) json["title"] = *tab.title;
    // Brings the identifier into the canonical form that decoding also produces, so a tab compares
    // equal after a round trip.
    if (tab.pinnedSiteID) json["pinnedSiteID"] = canonicalUuid(*tab.pinnedSiteID).value_or(*tab.pinnedSiteID);
    if (tab.isUnloaded) json["isUnloaded"] = *tab.isUnloaded;
    return json;
}

BrowserSessionTab JsonCoding<BrowserSessionTab>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "tab");
    // The pinned site stays empty here and is filled below only after its text has been checked.
    BrowserSessionTab tab{requiredUrl(json, "url"), optionalString(json, "title"), std::nullopt, optionalBool(json, "isUnloaded")};
    if (auto id = optionalString(json, "pinnedSiteID")) {
        tab.pinnedSiteID = canonicalUuid(*id);
        // A missing identifier is fine, but one that is present and invalid fails the decoding
        // instead of being dropped silently.
        if (!tab.pinnedSiteID) throw JsonDecodeError("invalid UUID for key \"pinnedSiteID\"");
    }
    return tab;
}

namespace {

constexpr const char* kMaximizedState = "maximized";
constexpr const char* kFullScreenState = "fullScreen";

// A state this version does not know reads as an ordinary window.
std::optional<BrowserWindowState> windowStateOf(const nlohmann::json& window) {
    const auto found = window.find("state");
    // An absent state and one of another JSON type both read as an ordinary window, so a bad value
    // here does not cost the window its tabs.
    if (found == window.end() || !found->is_string()) return std::nullopt;
    if (*found == kMaximizedState) return BrowserWindowState::maximized;
    if (*found == kFullScreenState) return BrowserWindowState::fullScreen;
    return std::nullopt;
}

}  // namespace

OrderedJson JsonCoding<BrowserSessionWindow>::encode(const BrowserSessionWindow& window) {
    OrderedJson json = OrderedJson::object();
    json["tabs"] = JsonCoding<std::vector<BrowserSessionTab>>::encode(window.tabs);
    json["selectedIndex"] = window.selectedIndex;
    // Optional values are left out when unset rather than written as null, so decoding finds them
    // absent again.
    if (window.frame) json["frame"] = *window.frame;
    if (window.selectsEmptyTab) json["selectsEmptyTab"] = *window.selectsEmptyTab;
    // The choice covers exactly the two states of the enum; a third one would be written as full
    // screen until this line is extended.
    if (window.state) json["state"] = *window.state == BrowserWindowState::maximized ? kMaximizedState : kFullScreenState;
    return json;
}

BrowserSessionWindow JsonCoding<BrowserSessionWindow>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "window");
    BrowserSessionWindow window;
    window.tabs = JsonCoding<std::vector<BrowserSessionTab>>::decode(*field(json, "tabs", true));
    // Taken as stored, even when it is negative or beyond the last tab; cleanSessionWindow brings
    // it into range.
    window.selectedIndex = requiredInteger(json, "selectedIndex");
    window.frame = optionalString(json, "frame");
    window.selectsEmptyTab = optionalBool(json, "selectsEmptyTab");
    window.state = windowStateOf(json);
    return window;
}

OrderedJson JsonCoding<BrowserSession>::encode(const BrowserSession& session) {
    OrderedJson json = OrderedJson::object();
    json["windows"] = JsonCoding<std::vector<BrowserSessionWindow>>::encode(session.windows);
    if (session.version) json["version"] = *session.version;
    return json;
}

BrowserSession JsonCoding<BrowserSession>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "session");
    BrowserSession session;
    session.windows = JsonCoding<std::vector<BrowserSessionWindow>>::decode(*field(json, "windows", true));
    session.version = optionalInteger(json, "version");
    return session;
}

// Works in a fixed order: clamp the index, turn an older tab order round, then filter. The index
// must follow each step so that it still points at the tab the user had selected.
std::optional<BrowserSessionWindow> cleanSessionWindow(const BrowserSessionWindow& window, std::optional<std::int64_t> version) {
    if (window.tabs.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(window.tabs.size());
    // With 3 tabs a stored 9 becomes 2 and a stored -1 becomes 0. The empty window has to be gone
    // by now, since the upper bound would otherwise lie below the lower one.
    std::int64_t index = std::clamp<std::int64_t>(window.selectedIndex, 0, count - 1);
    std::vector<BrowserSessionTab> ordered = window.tabs;
    // A file without a version counts as old. The index is mirrored along with the tabs: of 3
    // tabs, index 0 becomes 2.
    if (!version || *version < BrowserSession::currentVersion) {
        std::reverse(ordered.begin(), ordered.end());
        index = count - 1 - index;
    }

    BrowserSessionWindow cleaned;
    cleaned.frame = window.frame;
    cleaned.selectsEmptyTab = window.selectsEmptyTab;
    cleaned.state = window.state;
    // Holds, for each kept tab, its place before filtering, in rising order, so the selected tab
    // can be found again.
    std::vector<std::int64_t> positions;
    for (std::int64_t position = 0; position < count; ++position) {
        if (!BrowserSession::isSavable(ordered[position].url)) continue;
        cleaned.tabs.push_back(ordered[position]);
        positions.push_back(position);
    }
    if (cleaned.tabs.empty()) return std::nullopt;

    const auto found = std::find(positions.begin(), positions.end(), index);
    const auto last = static_cast<std::int64_t>(positions.size()) - 1;
    // If tabs 0 and 2 of three are kept, a selected 2 is found at place 1. A selected 1 was
    // dropped, so the smaller of 1 and the last place, 1, is used, which selects the tab that
    // followed it.
    cleaned.selectedIndex = found != positions.end() ? found - positions.begin() : std::min(index, last);
    return cleaned;
}

Result<std::optional<BrowserSession>> loadBrowserSession(const std::string& dataFolder, FileOperations& files) {
    const ProtectedFile::Location location("session.json", dataFolder, files);
    QM_TRY(const auto read, ProtectedFile::read<BrowserSession>(location));
    // No stored session is a success with an empty value, kept apart from a failed read, which
    // returns an error.
    if (!read) return std::optional<BrowserSession>();
    const auto& stored = *read;
    // Marked with the current version because cleaning has already put the tabs in the current
    // order; an older mark would have them reversed again at the next cleaning.
    BrowserSession session{{}, BrowserSession::currentVersion};
    for (const auto& window : stored.windows) {
        if (auto cleaned = cleanSessionWindow(window, stored.version)) session.windows.push_back(std::move(*cleaned));
    }
    // A session whose windows were all dropped is reported as nothing to restore, so a returned
    // session has at least one window, each with at least one tab.
    if (session.windows.empty()) return std::optional<BrowserSession>();
    return std::optional<BrowserSession>(std::move(session));
}

Result<bool> writeBrowserSession(const std::string& dataFolder, const BrowserSession& session, FileOperations& files) {
    const ProtectedFile::Location location("session.json", dataFolder, files);
    // The comparison runs inside the protected update, against what the file holds at that moment.
    // The lambda may capture by reference because its result is needed before this function
    // returns.
    QM_TRY(auto modified, ProtectedFile::modify<BrowserSession>(location, BrowserSession::makeDefault,
                                                                [&](BrowserSession& stored) { return BrowserSession::update(stored, session); }));
    return modified.changed;
}

void saveBrowserSession(const std::string& dataFolder, BrowserSession session, std::function<void(const Error&)> failed, FileOperations& files) {
    QM_ASSERT_MAIN_THREAD();
    auto writer = sharedStoreWriter<BrowserSession>(ProtectedFile::Location("session.json", dataFolder, files), nullptr, BrowserSession::makeDefault);
    // The session moves into the transform, which may run after this call has returned and so must
    // not refer to the caller's data.
    writer->update([session = std::move(session)](BrowserSession& stored) { return BrowserSession::update(stored, session); },
                   [failed = std::move(failed)](const Result<bool>& written) {
                       // The callback may be empty, and a write that succeeds or finds nothing to
                       // change stays silent.
                       if (!written && failed) failed(written.error());
                   });
}

}  // namespace quenmar
