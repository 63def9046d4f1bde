#pragma once
// chrome.storage: "local" and "sync" kept on disk per extension (sync is stored here only, with sync's
// quotas), "session" in memory until the extension unloads. Files are read and written on a serial worker
// (atomic replacement), so the main loop never waits for the disk; calls that arrive while an extension's
// files are being read wait for them in order. A change to "local" or "sync" is answered once it is on disk;
// when the write fails the call fails, and the values stay in memory, unsaved, for the next write.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/ExtensionFileWorker.h"
#include "extensions/engine/ExtensionApi.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

struct StorageQuota {
    std::size_t bytes = 0;         // 0: unlimited
    std::size_t bytesPerItem = 0;  // 0: no limit
    std::size_t maxItems = 0;      // 0: no limit
    int writesPerHour = 0;         // 0: no limit
    int writesPerMinute = 0;
};

class StorageApi final : public ExtensionApi {
public:
    static constexpr std::size_t kLocalQuotaBytes = 10485760;
    static constexpr std::size_t kSessionQuotaBytes = 10485760;
    static const StorageQuota kSyncQuota;

    // `folder` holds one sub-folder per extension; `scheduler` is the main loop that file results come back to.
    StorageApi(std::string folder, Scheduler& scheduler, ExtensionEventSink& events, FileOperations& files = FileOperations::system());
    ~StorageApi() override;

    std::string apiNamespace() const override { return "storage"; }
    std::vector<std::string> methods() const override;
    std::vector<std::string> events() const override;
    bool availableToContentScripts() const override { return true; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    nlohmann::json bootstrap(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;
    void removeData(const std::string& uniqueIdentifier, std::function<void()> done) override;

    // The folder that holds one extension's files.
    std::string folderFor(const std::string& uniqueIdentifier) const;
    // Blocks until every queued read and write has reached the disk (quit path and tests).
    void waitForWrites();

    // Chrome's byte count of one item: the key plus the value in JSON.
    static std::size_t itemBytes(const std::string& key, const nlohmann::json& value);

private:
    enum class Area { local, sync, session };
    struct Extension {
        std::string uniqueIdentifier;
        std::set<std::string> recordIds;
        bool unlimited = false;
        bool sessionOpenToContentScripts = false;
        bool loaded = false;
        bool loading = false;
        std::uint64_t generation = 0;
        std::deque<std::function<void()>> waiting;
        nlohmann::json local = nlohmann::json::object();
        nlohmann::json sync = nlohmann::json::object();
        nlohmann::json session = nlohmann::json::object();
        // What the files hold: a write that fails takes the areas back to it.
        nlohmann::json localStored = nlohmann::json::object();
        nlohmann::json syncStored = nlohmann::json::object();
        // Changes made to each stored area, and how many of them are on disk.
        std::uint64_t localEdits = 0, syncEdits = 0, localSaved = 0, syncSaved = 0;
        bool saveQueued = false;
        // Calls answered once the next write lands.
        std::vector<ExtensionApiReply> awaitingSave;
        // A failed write was told; the next one that lands ends the run of failures.
        bool saveFailing = false;
        std::deque<Date> syncWrites;
        std::optional<std::size_t> bytesInUse[3];  // per area, worked out on first need
    };

    Extension& extensionFor(const std::string& uniqueIdentifier);
    void whenLoaded(Extension& extension, std::function<void()> work);
    void startLoading(Extension& extension);
    void perform(Extension& extension, const ExtensionCaller& caller, Area area, const std::string& operation,
                 const nlohmann::json& arguments, const ExtensionApiReply& reply);
    nlohmann::json& items(Extension& extension, Area area);
    StorageQuota quotaFor(const Extension& extension, Area area) const;
    Status checkWriteRate(Extension& extension, Area area);
    void changed(Extension& extension, Area area, const nlohmann::json& changes);
    bool unsaved(const Extension& extension, Area area) const;
    void scheduleSave(Extension& extension);
    void saved(const std::string& identifier, std::uint64_t generation, std::uint64_t localEdits, std::uint64_t syncEdits,
               std::shared_ptr<const nlohmann::json> local, std::shared_ptr<const nlohmann::json> sync, const Status& written,
               std::vector<ExtensionApiReply> replies);
    void rollBackToStored(Extension& extension);

    std::string folder_;
    Scheduler& scheduler_;
    ExtensionEventSink& events_;
    FileOperations& files_;
    std::map<std::string, std::unique_ptr<Extension>> extensions_;  // by unique identifier
    std::map<std::string, ExtensionApiContext> contexts_;            // by record id
    WeakAnchor<StorageApi> anchor_{this};
    ExtensionFileWorker worker_;
};

}  // namespace quenmar
