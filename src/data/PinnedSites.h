#pragma once
// The pinned sites shared by all browser windows ("pins.json").
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/StoredJson.h"
#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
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

// The cleaned pins; fails when the store cannot be locked or read (a damaged file is set aside and reads as none).
Result<std::vector<PinnedSite>> loadPinnedSites(const std::string& dataFolder, FileOperations& files = FileOperations::system());
// The transform sees the stored list (before cleaning); the answer is the cleaned list, or nothing on failure.
std::optional<std::vector<PinnedSite>> updatePinnedSites(const std::string& dataFolder,
                                                         const std::function<bool(std::vector<PinnedSite>&)>& transform,
                                                         FileOperations& files = FileOperations::system());

// What a window shows of pins it could not read: none, with the reason in the log.
std::vector<PinnedSite> pinsOrNone(const Result<std::vector<PinnedSite>>& read);

template <typename T>
class StoreWriter;

// The pins of one data folder as the windows of this process share them: read once, changed at once in
// memory, written by the folder's pins writer off the main thread. Main thread only.
class PinnedSitesStore {
public:
    // The one store of the folder in this process.
    static PinnedSitesStore& forFolder(const std::string& dataFolder, FileOperations& files = FileOperations::system());

    PinnedSitesStore(const std::string& dataFolder, FileOperations& files, Scheduler& scheduler = MainLoopScheduler::shared(),
                     NotificationCenter& center = NotificationCenter::defaultCenter());

    // The cleaned pins. The first call reads the file (waiting for its writer); later ones never touch it.
    // A failed read is tried again by the next call.
    Result<std::vector<PinnedSite>> pins();
    // Applies the transform to the stored list now and queues it for the file; the answer is the cleaned
    // list after it. When the write fails, the message is printed, `failed` runs, and the pins return to
    // what the file holds. Whenever the file turns out to hold other pins than the ones answered (a
    // failed write, another process), "PinnedSitesDidChange" is posted with the store as its object.
    std::vector<PinnedSite> update(const std::function<bool(std::vector<PinnedSite>&)>& transform, std::function<void()> failed = nullptr);
    // Blocks until the changes queued so far have landed.
    void flush();

private:
    void landed(bool succeeded);

    std::shared_ptr<StoreWriter<std::vector<PinnedSite>>> writer_;
    Scheduler& scheduler_;
    NotificationCenter& center_;
    // The stored list as this process expects it once its queued changes have landed.
    std::optional<std::vector<PinnedSite>> expected_;
    int writesInFlight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenmar
