#pragma once
// The saved browser windows and their tabs ("session.json").
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/ProtectedFile.h"
#include "data/StoredJson.h"
#include "foundation/FileOperations.h"
#include "foundation/Url.h"

namespace quenmar {

struct BrowserSessionTab {
    Url url;
    std::optional<std::string> title;
    std::optional<std::string> pinnedSiteID;  // canonical upper-case UUID text
    std::optional<bool> isUnloaded;
    bool operator==(const BrowserSessionTab&) const = default;
};

// How a window covered the screen; the frame is the one it returns to.
enum class BrowserWindowState { maximized, fullScreen };

struct BrowserSessionWindow {
    std::vector<BrowserSessionTab> tabs;
    std::int64_t selectedIndex = 0;
    std::optional<std::string> frame;  // "{{x, y}, {w, h}}"
    std::optional<bool> selectsEmptyTab;
    std::optional<BrowserWindowState> state;  // absent for an ordinary window, and in files written before
    bool operator==(const BrowserSessionWindow&) const = default;
};

struct BrowserSession {
    static constexpr std::int64_t currentVersion = 2;

    std::vector<BrowserSessionWindow> windows;
    std::optional<std::int64_t> version;
    bool operator==(const BrowserSession&) const = default;

    // Only tabs with these (lower-cased) schemes are saved, restored and remembered as closed.
    static const std::set<std::string>& savableSchemes();
    static bool isSavable(const Url& url);
    // The empty session an update starts from.
    static BrowserSession makeDefault() { return BrowserSession{{}, currentVersion}; }

    // The writer's transform: replaces the stored windows and version unless they are equal.
    static bool update(BrowserSession& stored, const BrowserSession& session);
};

template <>
struct JsonCoding<BrowserSessionTab> {
    static OrderedJson encode(const BrowserSessionTab& tab);
    static BrowserSessionTab decode(const nlohmann::json& json);
};
template <>
struct JsonCoding<BrowserSessionWindow> {
    static OrderedJson encode(const BrowserSessionWindow& window);
    static BrowserSessionWindow decode(const nlohmann::json& json);
};
template <>
struct JsonCoding<BrowserSession> {
    static OrderedJson encode(const BrowserSession& session);
    static BrowserSession decode(const nlohmann::json& json);
};

// One window as it is to be restored, or nothing when none of its tabs can be (older versions
// stored the tabs in reverse order).
std::optional<BrowserSessionWindow> cleanSessionWindow(const BrowserSessionWindow& window, std::optional<std::int64_t> version);

// The cleaned session of the data folder, or nothing when there is nothing to restore. Fails when the
// store cannot be locked or read; a damaged file is set aside and reads as nothing.
Result<std::optional<BrowserSession>> loadBrowserSession(const std::string& dataFolder, FileOperations& files = FileOperations::system());

// The writer's protected update: true when the file was written, false when it already held the session.
Result<bool> writeBrowserSession(const std::string& dataFolder, const BrowserSession& session, FileOperations& files = FileOperations::system());

// Queues the session for the folder's one session writer, which writes it off the calling thread; sessions
// queued while a write runs go into the next write, so only the newest is written. `failed` runs on the
// main loop when a write fails.
void saveBrowserSession(const std::string& dataFolder, BrowserSession session, std::function<void(const Error&)> failed,
                        FileOperations& files = FileOperations::system());

}  // namespace quenmar
