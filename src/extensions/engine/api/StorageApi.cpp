/*
 * Keeps each extension's key-value data in memory, answers reads from there, and answers changes
 * to local or sync once a background write has finished. A call is split into area and operation,
 * waits until the extension's files are loaded, then runs on the live values. A change raises an
 * edit count and sends events; a posted save snapshots the unsaved areas for the worker, and its
 * result either raises the saved counts or rolls memory back. Generation numbers let results from
 * before a data removal be dropped, and the weak anchor keeps late callbacks off a destroyed
 * object.
 */
#include "extensions/engine/api/StorageApi.h"

#include <filesystem>
#include <system_error>

#include "data/StoredJson.h"
#include "extensions/engine/ApiArguments.h"
#include "foundation/FileOperations.h"
#include "foundation/Logger.h"
#include "foundation/StorageNotices.h"

namespace quenmar {
namespace {

using nlohmann::json;

constexpr std::uint64_t kFileLimit = 64ull * 1024 * 1024;
constexpr const char* kLocalFile = "local.json";
constexpr const char* kSyncFile = "sync.json";
// The accessLevel values are compared as exact text; the second one opens the session area to
// content scripts.
constexpr const char* kTrustedContexts = "TRUSTED_CONTEXTS";
constexpr const char* kUntrustedContexts = "TRUSTED_AND_UNTRUSTED_CONTEXTS";

// The numbers follow the order of the Area enum, which callers cast to int. Reordering that enum
// means changing these cases and the fixed index in extensionUnloaded as well.
const char* areaName(int area) {
    switch (area) {
        case 0: return "local";
        case 1: return "sync";
        default: return "session";
    }
}

// An extension's identifier names its folder only when it cannot name anything else.
std::string jsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Decides whether an identifier can be a folder name unchanged: 1 to 64 characters from a-z, 0-9
// and the hyphen. Dots and slashes fail, so "../b" cannot lead out of the storage folder;
// folderFor encodes it instead.
bool isPlainIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// Writes each byte as two hex digits after "x-", so "A.b" becomes "x-412e62".
std::string hexOf(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out = "x-";
    // Read as unsigned char, because a negative char would index outside the digit table after the
    // shift.
    for (unsigned char c : text) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The keys a get/getBytesInUse call asks for: nothing means every key.
Result<std::optional<std::vector<std::string>>> requestedKeys(const json& keys, const std::string& apiMethod) {
    // An empty optional and an empty list differ: null makes the caller answer for the whole area,
    // while [] asks for no key and gives an empty object or zero.
    if (keys.is_null()) return std::optional<std::vector<std::string>>();
    std::vector<std::string> out;
    if (keys.is_string()) {
        out.push_back(keys.get<std::string>());
    } else if (keys.is_array()) {
        for (const auto& key : keys) {
            if (!key.is_string()) return api::invocationError(apiMethod, "keys must be strings.");
            out.push_back(key.get<std::string>());
        }
    } else if (keys.is_object()) {
        // The names alone are taken here; for get, perform uses the object's values as defaults.
        for (const auto& [key, value] : keys.items()) out.push_back(key);
    } else {
        return api::invocationError(apiMethod, "keys must be a string, an array of strings or an object.");
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

// Serialises every value, so the cost grows with the area. For changes, perform keeps the sum in
// bytesInUse and adjusts it by differences.
std::size_t totalBytes(const json& items) {
    std::size_t total = 0;
    for (const auto& [key, value] : items.items()) total += StorageApi::itemBytes(key, value);
    return total;
}

struct LoadedFiles {
    json local = json::object();
    json sync = json::object();
};

// Runs on the worker. A missing file is normal for an extension that has stored nothing. A file
// that is not JSON, or whose top level is not an object, is renamed out of the way, since the
// other methods rely on each area being an object.
json readArea(FileOperations& files, const std::string& path) {
    if (!files.isRegularFile(path)) return json::object();
    auto bytes = files.readFile(path, kFileLimit);
    if (!bytes) return json::object();
    auto parsed = stored_json::parse(*bytes);
    if (parsed && parsed->is_object()) return std::move(parsed).value();
    // Keep what could not be read beside the store instead of overwriting it with the next write.
    (void)files.rename(path, deletingPathExtension(path) + ".unreadable.json");
    return json::object();
}

// Runs on the worker with immutable snapshots, so the main loop can go on changing its own copies.
// A null pointer means that the area has nothing unsaved and its file stays untouched.
Status writeAreas(FileOperations& files, const std::string& folder, const std::shared_ptr<const json>& local, const std::shared_ptr<const json>& sync) {
    QM_TRY_STATUS(files.createDirectories(folder));
    if (local) QM_TRY_STATUS(writeFileAtomically(files, joinPath(folder, kLocalFile), jsonText(*local)));
    if (sync) QM_TRY_STATUS(writeFileAtomically(files, joinPath(folder, kSyncFile), jsonText(*sync)));
    return success();
}

}  // namespace

// In field order: total bytes, bytes per item, items, writes per hour, writes per minute. They
// bind sync even with unlimitedStorage, which quotaFor consults for local alone.
const StorageQuota StorageApi::kSyncQuota{102400, 8192, 512, 1800, 120};

StorageApi::StorageApi(std::string folder, Scheduler& scheduler, ExtensionEventSink& events, FileOperations& files)
    : folder_(std::move(folder)), scheduler_(scheduler), events_(events), files_(files), worker_(scheduler) {}

StorageApi::~StorageApi() {
    // Cut first, so that load and save results still under way see the dead reference and leave
    // the members alone.
    anchor_.cut();
    // Saves still waiting for the next turn of the loop are written now, so nothing set is lost at quit.
    for (auto& [identifier, extension] : extensions_) {
        // Edits happen only after loading. An extension that is not loaded holds empty
        // placeholders, which must not replace its files.
        if (!extension->loaded || (!unsaved(*extension, Area::local) && !unsaved(*extension, Area::sync))) continue;
        std::shared_ptr<const json> local, sync;
        if (unsaved(*extension, Area::local)) local = std::make_shared<const json>(extension->local);
        if (unsaved(*extension, Area::sync)) sync = std::make_shared<const json>(extension->sync);
        // The lambdas capture snapshots, the folder and the FileOperations pointer but not this
        // object, so they do not depend on its members. The FileOperations has to live until the
        // write has run.
        worker_.run<Ok>(
            nullptr,
            [files = &files_, folder = folderFor(identifier), local = std::move(local), sync = std::move(sync)](const std::atomic<bool>&) -> Status {
                return writeAreas(*files, folder, local, sync);
            },
            [folder = folderFor(identifier)](Status written) {
                if (!written) Logger::print("Unable to save an extension's storage in " + folder + ": " + written.error().message);
            });
    }
}

// Three areas times six operations give 18 names, plus one for session alone. A new operation has
// to be added here and in perform.
std::vector<std::string> StorageApi::methods() const {
    std::vector<std::string> out;
    for (const char* area : {"local", "sync", "session"})
        for (const char* method : {"get", "set", "remove", "clear", "getBytesInUse", "getKeys"})
            out.push_back(std::string(area) + "." + method);
    out.push_back("session.setAccessLevel");
    return out;
}

std::vector<std::string> StorageApi::events() const {
    return {"onChanged", "local.onChanged", "sync.onChanged", "session.onChanged"};
}

bool StorageApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "storage");
}

json StorageApi::bootstrap(const ExtensionApiContext&) const {
    json quotas = {{"local", {{"QUOTA_BYTES", kLocalQuotaBytes}}},
                   {"session", {{"QUOTA_BYTES", kSessionQuotaBytes}}},
                   {"sync",
                    {{"QUOTA_BYTES", kSyncQuota.bytes},
                     {"QUOTA_BYTES_PER_ITEM", kSyncQuota.bytesPerItem},
                     {"MAX_ITEMS", kSyncQuota.maxItems},
                     {"MAX_WRITE_OPERATIONS_PER_HOUR", kSyncQuota.writesPerHour},
                     {"MAX_WRITE_OPERATIONS_PER_MINUTE", kSyncQuota.writesPerMinute}}}};
    return {{"quotas", quotas}};
}

// "abc-1" keeps its name, while "A.b" goes to "x-412e62". Changing this mapping would leave
// existing data behind in the old folders.
std::string StorageApi::folderFor(const std::string& uniqueIdentifier) const {
    return joinPath(folder_, isPlainIdentifier(uniqueIdentifier) ? uniqueIdentifier : hexOf(uniqueIdentifier));
}

// Strings count with their JSON quotes and escapes: key "ab" with the text value "x" costs 2 + 3 =
// 5. The value passes through the same serialiser as the file, which replaces invalid UTF-8
// instead of throwing.
std::size_t StorageApi::itemBytes(const std::string& key, const json& value) {
    return key.size() + jsonText(value).size();
}

// Covers work already handed to the worker; a save still posted on the scheduler joins it only
// when its turn comes.
void StorageApi::waitForWrites() { worker_.waitUntilIdle(); }

// Creates an entry that is not yet loaded on first use. Entries stay in the map after an unload,
// so a reloaded extension finds local and sync in memory.
StorageApi::Extension& StorageApi::extensionFor(const std::string& uniqueIdentifier) {
    auto& slot = extensions_[uniqueIdentifier];
    if (!slot) {
        slot = std::make_unique<Extension>();
        slot->uniqueIdentifier = uniqueIdentifier;
    }
    return *slot;
}

void StorageApi::extensionLoaded(const ExtensionApiContext& context) {
    contexts_[context.recordId] = context;
    auto& extension = extensionFor(context.uniqueIdentifier);
    // Records with the same identifier share one set of areas, but change events are sent per
    // record, so each id is kept.
    extension.recordIds.insert(context.recordId);
    extension.unlimited = api::manifestListsPermission(context.manifest, "unlimitedStorage");
    if (!extension.loaded) startLoading(extension);
}

void StorageApi::extensionUnloaded(const std::string& recordId) {
    auto context = contexts_.find(recordId);
    if (context == contexts_.end()) return;
    auto found = extensions_.find(context->second.uniqueIdentifier);
    // The identifier inside this context was needed for the lookup above, so the erase has to come
    // after it.
    contexts_.erase(context);
    if (found == extensions_.end()) return;
    // Session storage lives as long as the extension runs.
    found->second->session = json::object();
    // Index 2 is session. The cached size belonged to the cleared items and is worked out again at
    // the next change.
    found->second->bytesInUse[2].reset();
    found->second->sessionOpenToContentScripts = false;
    found->second->recordIds.erase(recordId);
}

void StorageApi::removeData(const std::string& uniqueIdentifier, std::function<void()> done) {
    if (auto found = extensions_.find(uniqueIdentifier); found != extensions_.end()) {
        auto& extension = *found->second;
        // A load or save already under way carries the old number, so its result cannot bring
        // removed values back into memory.
        ++extension.generation;
        extension.local = json::object();
        extension.sync = json::object();
        extension.session = json::object();
        extension.localStored = json::object();
        extension.syncStored = json::object();
        // With edit and saved counts equal, nothing is unsaved: a save still posted on the
        // scheduler writes no file and just answers its waiting calls.
        extension.localEdits = extension.syncEdits = extension.localSaved = extension.syncSaved = 0;
        extension.syncWrites.clear();
        for (auto& bytes : extension.bytesInUse) bytes.reset();
        // Calls waiting for the old files now find nothing stored.
        extension.loading = false;
        extension.loaded = true;
        auto waiting = std::move(extension.waiting);
        for (auto& work : waiting) work();
    }
    const std::string folder = folderFor(uniqueIdentifier);
    // The serial worker runs this behind writes queued earlier, so they cannot recreate the folder
    // afterwards. A set among the calls just run posts its save for a later turn, which puts it
    // behind the deletion.
    worker_.run<Ok>(
        nullptr,
        [folder](const std::atomic<bool>&) -> Status {
            std::error_code error;
            // The error code overload does not throw on a file system error, and a folder that
            // never existed counts as success.
            std::filesystem::remove_all(folder, error);
            if (error) return failure("The extension's stored data could not be removed: " + error.message());
            return success();
        },
        [done = std::move(done)](Status) {
            if (done) done();
        });
}

void StorageApi::startLoading(Extension& extension) {
    if (extension.loading || extension.loaded) return;
    extension.loading = true;
    const std::string folder = folderFor(extension.uniqueIdentifier);
    const std::string identifier = extension.uniqueIdentifier;
    // Compared again when the files arrive, because removeData may have raised the number in the
    // meantime.
    const std::uint64_t generation = extension.generation;
    const auto alive = anchor_.ref();
    worker_.run<LoadedFiles>(
        nullptr,
        [files = &files_, folder](const std::atomic<bool>&) -> Result<LoadedFiles> {
            // Uses copies of the folder and the FileOperations pointer; the extension's entry
            // belongs to the main loop and is not touched here.
            LoadedFiles loaded;
            loaded.local = readArea(*files, joinPath(folder, kLocalFile));
            loaded.sync = readArea(*files, joinPath(folder, kSyncFile));
            return loaded;
        },
        [this, alive, identifier, generation](Result<LoadedFiles> files) {
            if (!alive) return;
            auto found = extensions_.find(identifier);
            if (found == extensions_.end() || found->second->generation != generation) return;
            auto& extension = *found->second;
            if (files) {
                extension.local = std::move(files->local);
                extension.sync = std::move(files->sync);
                // Memory and files agree at this point, so these copies are the first state a
                // failed write can fall back to.
                extension.localStored = extension.local;
                extension.syncStored = extension.sync;
            }
            for (auto& bytes : extension.bytesInUse) bytes.reset();
            extension.loading = false;
            // Set before the waiting calls run, so that a call made from inside one of them is
            // performed directly instead of being queued again.
            extension.loaded = true;
            auto waiting = std::move(extension.waiting);
            for (auto& work : waiting) work();
        });
}

// Runs the work inside this call when the files are in memory, otherwise queues it in arrival
// order. Session calls wait too, although their values do not come from a file.
void StorageApi::whenLoaded(Extension& extension, std::function<void()> work) {
    if (extension.loaded) {
        work();
        return;
    }
    extension.waiting.push_back(std::move(work));
    startLoading(extension);
}

void StorageApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    // "local.get" splits at the first dot into "local" and "get". A name without a dot leaves the
    // area text empty, which matches no area and fails below.
    const auto dot = method.find('.');
    const std::string areaText = dot == std::string::npos ? "" : method.substr(0, dot);
    const std::string operation = dot == std::string::npos ? method : method.substr(dot + 1);
    Area area;
    if (areaText == "local") area = Area::local;
    else if (areaText == "sync") area = Area::sync;
    else if (areaText == "session") area = Area::session;
    else return reply(failure("storage." + method + " is not a function."));
    if (caller.uniqueIdentifier.empty()) return reply(failure("The extension identity is missing."));

    auto& extension = extensionFor(caller.uniqueIdentifier);
    // Checked on arrival, before the call can be queued. The flag starts false and returns to
    // false on unload, so content scripts stay out until setAccessLevel opens the area.
    if (area == Area::session && caller.surface == ExtensionCaller::Surface::ContentScript &&
        !extension.sessionOpenToContentScripts) {
        return reply(failure("Access to storage is not allowed from this context."));
    }
    const std::string identifier = caller.uniqueIdentifier;
    const auto alive = anchor_.ref();
    // Captured by value, because a queued call runs after the caller's references have ended. The
    // entry is looked up again by identifier.
    whenLoaded(extension, [this, alive, identifier, caller, area, operation, arguments, reply] {
        if (!alive) return;
        auto found = extensions_.find(identifier);
        if (found == extensions_.end()) return reply(failure("The extension's storage is unavailable."));
        perform(*found->second, caller, area, operation, arguments, reply);
    });
}

json& StorageApi::items(Extension& extension, Area area) {
    switch (area) {
        case Area::local: return extension.local;
        case Area::sync: return extension.sync;
        default: return extension.session;
    }
}

// A zero field means no limit, so the default StorageQuota frees local entirely, and a quota built
// from one number limits total bytes alone.
StorageQuota StorageApi::quotaFor(const Extension& extension, Area area) const {
    switch (area) {
        case Area::sync: return kSyncQuota;
        case Area::local: return extension.unlimited ? StorageQuota{} : StorageQuota{kLocalQuotaBytes};
        default: return StorageQuota{kSessionQuotaBytes};
    }
}

// Sliding window over the times of accepted sync writes, oldest first. A refused call is not
// recorded, while an accepted one counts even if it changes nothing. perform asks last, after its
// other checks, so an invalid or oversized request uses up no slot.
Status StorageApi::checkWriteRate(Extension& extension, Area area) {
    if (area != Area::sync) return success();
    const auto now = scheduler_.clock().now();
    auto& writes = extension.syncWrites;
    while (!writes.empty() && now - writes.front() >= std::chrono::hours(1)) writes.pop_front();
    if (static_cast<int>(writes.size()) >= kSyncQuota.writesPerHour)
        return failure("MAX_WRITE_OPERATIONS_PER_HOUR quota exceeded");
    // With 120 times younger than a minute, the next write is refused until the oldest of them is
    // a full minute old.
    int lastMinute = 0;
    for (const auto& when : writes)
        if (now - when < std::chrono::minutes(1)) ++lastMinute;
    if (lastMinute >= kSyncQuota.writesPerMinute) return failure("MAX_WRITE_OPERATIONS_PER_MINUTE quota exceeded");
    writes.push_back(now);
    return success();
}

// Runs one operation on loaded data. Reads reply and return early; set, remove and clear record
// their changes, alter the live values and meet at the end, which sends events and arranges the
// save.
void StorageApi::perform(Extension& extension, const ExtensionCaller& caller, Area area, const std::string& operation,
                         const json& arguments, const ExtensionApiReply& reply) {
    const std::string apiMethod = std::string("storage.") + areaName(static_cast<int>(area)) + "." + operation;
    json& stored = items(extension, area);
    const json& first = api::argument(arguments, 0);

    if (operation == "get") {
        // With {"a":1} stored, asking for {"a":0,"b":2} gives {"a":1,"b":2}: stored values replace
        // defaults. For a plain name or a list, keys that are not stored are left out of the
        // answer.
        auto keys = requestedKeys(first, apiMethod);
        if (!keys) return reply(keys.error());
        if (!*keys) return reply(stored);
        json result = json::object();
        if (first.is_object()) result = first;  // defaults for keys that are not stored
        for (const auto& key : **keys)
            if (auto it = stored.find(key); it != stored.end()) result[key] = *it;
        return reply(result);
    }
    if (operation == "getKeys") {
        json keys = json::array();
        for (const auto& [key, value] : stored.items()) keys.push_back(key);
        return reply(keys);
    }
    if (operation == "getBytesInUse") {
        auto keys = requestedKeys(first, apiMethod);
        if (!keys) return reply(keys.error());
        if (!*keys) return reply(json(totalBytes(stored)));
        std::size_t total = 0;
        for (const auto& key : **keys)
            if (auto it = stored.find(key); it != stored.end()) total += itemBytes(key, *it);
        return reply(json(total));
    }
    if (operation == "setAccessLevel") {
        if (area != Area::session) return reply(failure(apiMethod + " is not a function."));
        // While the area is closed, call has already turned content scripts away; this keeps them
        // from changing the level once it is open.
        if (caller.surface == ExtensionCaller::Surface::ContentScript)
            return reply(failure("Access to storage is not allowed from this context."));
        const json* level = first.is_object() && first.contains("accessLevel") ? &first["accessLevel"] : nullptr;
        if (!level || !level->is_string() ||
            (level->get<std::string>() != kTrustedContexts && level->get<std::string>() != kUntrustedContexts)) {
            return reply(api::invocationError(apiMethod, "accessLevel must be \"TRUSTED_CONTEXTS\" or \"TRUSTED_AND_UNTRUSTED_CONTEXTS\"."));
        }
        extension.sessionOpenToContentScripts = level->get<std::string>() == kUntrustedContexts;
        return reply(json());
    }

    // Changes are worked out against the stored values without copying them: an area may hold megabytes.
    json changes = json::object();
    // A reference into the cache, so the branches below keep it in step with the items. It must
    // hold a value before they do arithmetic on it.
    std::optional<std::size_t>& cachedBytes = extension.bytesInUse[static_cast<int>(area)];
    if (!cachedBytes) cachedBytes = totalBytes(stored);
    if (operation == "set") {
        if (!first.is_object()) return reply(api::invocationError(apiMethod, "items must be an object."));
        const auto quota = quotaFor(extension, area);
        // This pass only measures; nothing is stored until every limit has been checked, so a
        // refused set leaves the area as it was. With {"a":1} stored (2 bytes), setting a to 10
        // and b to true gives removedBytes 2, added 3 + 5 = 8, newKeys 1 and a total of 2 - 2 + 8
        // = 8.
        std::size_t added = 0, removedBytes = 0, newKeys = 0;
        for (const auto& [key, value] : first.items()) {
            const std::size_t bytes = itemBytes(key, value);
            if (quota.bytesPerItem && bytes > quota.bytesPerItem) return reply(failure("QUOTA_BYTES_PER_ITEM quota exceeded"));
            auto old = stored.find(key);
            // An equal value raises no event and adds no bytes, though the limit per item has
            // already been applied to it.
            if (old != stored.end() && *old == value) continue;
            json change = {{"newValue", value}};
            if (old != stored.end()) {
                change["oldValue"] = *old;
                removedBytes += itemBytes(key, *old);
            } else {
                ++newKeys;
            }
            added += bytes;
            changes[key] = std::move(change);
        }
        if (quota.maxItems && stored.size() + newKeys > quota.maxItems) return reply(failure("MAX_ITEMS quota exceeded"));
        // The subtraction cannot go below zero, since the replaced items are part of the cached
        // total.
        if (quota.bytes && *cachedBytes - removedBytes + added > quota.bytes) return reply(failure("QUOTA_BYTES quota exceeded"));
        if (auto allowed = checkWriteRate(extension, area); !allowed) return reply(allowed.error());
        for (const auto& [key, change] : changes.items()) stored[key] = change["newValue"];
        *cachedBytes = *cachedBytes - removedBytes + added;
    } else if (operation == "remove") {
        std::vector<std::string> keys;
        if (first.is_string()) {
            keys.push_back(first.get<std::string>());
        } else if (first.is_array()) {
            for (const auto& key : first) {
                if (!key.is_string()) return reply(api::invocationError(apiMethod, "keys must be strings."));
                keys.push_back(key.get<std::string>());
            }
        } else {
            return reply(api::invocationError(apiMethod, "keys must be a string or an array of strings."));
        }
        if (auto allowed = checkWriteRate(extension, area); !allowed) return reply(allowed.error());
        for (const auto& key : keys) {
            auto old = stored.find(key);
            // Also covers a key listed twice: the first round has already erased it.
            if (old == stored.end()) continue;
            *cachedBytes -= itemBytes(key, *old);
            // The size was subtracted while the value was still in place; from here on it belongs
            // to the change record.
            changes[key] = {{"oldValue", std::move(*old)}};
            stored.erase(old);
        }
    } else if (operation == "clear") {
        if (auto allowed = checkWriteRate(extension, area); !allowed) return reply(allowed.error());
        // Moving avoids copying a large area, but leaves emptied values behind until the
        // assignment below replaces them.
        for (auto& [key, value] : stored.items()) changes[key] = {{"oldValue", std::move(value)}};
        stored = json::object();
        *cachedBytes = 0;
    } else {
        return reply(failure(apiMethod + " is not a function."));
    }
    // Listeners hear of the change before it is saved; if the write fails, rollBackToStored sends
    // them the reverse.
    changed(extension, area, changes);
    // A write is done once it is on disk; one that changes nothing still waits for values not saved yet.
    if (!unsaved(extension, area)) return reply(json());
    extension.awaitingSave.push_back(reply);
    scheduleSave(extension);
}

// Session lives in memory alone and never counts as unsaved, so its changes are answered at once.
bool StorageApi::unsaved(const Extension& extension, Area area) const {
    if (area == Area::local) return extension.localEdits != extension.localSaved;
    if (area == Area::sync) return extension.syncEdits != extension.syncSaved;
    return false;
}

void StorageApi::changed(Extension& extension, Area area, const json& changes) {
    if (changes.empty()) return;
    if (area == Area::local) ++extension.localEdits;
    if (area == Area::sync) ++extension.syncEdits;
    const std::string name = areaName(static_cast<int>(area));
    for (const auto& recordId : extension.recordIds) {
        // The general event carries the area name as a second argument; the area's own event
        // leaves it out.
        events_.dispatchEvent(recordId, "storage.onChanged", json::array({changes, name}));
        events_.dispatchEvent(recordId, "storage." + name + ".onChanged", json::array({changes}));
    }
}

// One write per extension and turn of the loop, however many calls changed it.
void StorageApi::scheduleSave(Extension& extension) {
    // Later changes join the save already posted. The flag is cleared when that save runs, so
    // changes made after its snapshot get a save of their own.
    if (extension.saveQueued) return;
    extension.saveQueued = true;
    const std::string identifier = extension.uniqueIdentifier;
    const auto alive = anchor_.ref();
    scheduler_.post([this, alive, identifier] {
        if (!alive) return;
        auto found = extensions_.find(identifier);
        if (found == extensions_.end()) return;
        auto& extension = *found->second;
        extension.saveQueued = false;
        // Taking the replies in the same turn as the snapshots ties each answer to the write that
        // holds its values.
        auto replies = std::exchange(extension.awaitingSave, {});
        std::shared_ptr<const json> local, sync;
        if (unsaved(extension, Area::local)) local = std::make_shared<const json>(extension.local);
        if (unsaved(extension, Area::sync)) sync = std::make_shared<const json>(extension.sync);
        // Reached when the data was removed, or rolled back after a failed write, since this save
        // was posted.
        if (!local && !sync) {
            for (auto& reply : replies) reply(json());
            return;
        }
        // The edit counts are captured together with the snapshots, so saved knows which changes
        // this write covers.
        worker_.run<Ok>(
            nullptr,
            [files = &files_, folder = folderFor(identifier), local, sync](const std::atomic<bool>&) -> Status {
                return writeAreas(*files, folder, local, sync);
            },
            [this, alive, identifier, generation = extension.generation, localEdits = extension.localEdits, syncEdits = extension.syncEdits,
             local, sync, replies = std::move(replies)](Status written) mutable {
                if (alive) saved(identifier, generation, localEdits, syncEdits, std::move(local), std::move(sync), written, std::move(replies));
            });
    });
}

// Back on the main loop. Replies are answered even if the generation has moved on; only the
// bookkeeping is skipped then.
void StorageApi::saved(const std::string& identifier, std::uint64_t generation, std::uint64_t localEdits, std::uint64_t syncEdits,
                       std::shared_ptr<const json> local, std::shared_ptr<const json> sync, const Status& written,
                       std::vector<ExtensionApiReply> replies) {
    auto found = extensions_.find(identifier);
    if (found != extensions_.end() && found->second->generation == generation) {
        auto& extension = *found->second;
        if (written) {
            // If the snapshot was taken at edit 5 and a sixth came during the write, localSaved
            // becomes 5 against localEdits 6 and the area still counts as unsaved.
            extension.localSaved = std::max(extension.localSaved, localEdits);
            extension.syncSaved = std::max(extension.syncSaved, syncEdits);
            if (local) extension.localStored = *local;
            if (sync) extension.syncStored = *sync;
            extension.saveFailing = false;
        } else {
            // exchange returns the previous flag, so only the first failure of a run is logged.
            if (!std::exchange(extension.saveFailing, true))
                Logger::print("Unable to save the storage of extension " + identifier + ": " + written.error().message);
            // Nothing unsaved is kept, so calls answer what a restart would find; later writes went with it.
            rollBackToStored(extension);
            // These calls came after the snapshot and the rollback has just undone their values,
            // so they fail together with this write.
            for (auto& reply : std::exchange(extension.awaitingSave, {})) replies.push_back(std::move(reply));
        }
    }
    if (!written) StorageNotices::shared().writeFailed(joinPath(folderFor(identifier), kLocalFile), written.error().code);
    for (auto& reply : replies) {
        if (written) reply(json());
        else reply(failure("The extension's storage could not be saved: " + api::failureReasonWithoutPath(written.error()) + ".", written.error().code));
    }
}

// Returns local and sync to the values last loaded or written and tells listeners the difference.
// With a=2, b=1 in memory and a=1, c=3 stored, the changes are a from 2 to 1, b removed, and c
// back with 3.
void StorageApi::rollBackToStored(Extension& extension) {
    for (const auto area : {Area::local, Area::sync}) {
        auto& current = items(extension, area);
        const auto& stored = area == Area::local ? extension.localStored : extension.syncStored;
        json changes = json::object();
        for (const auto& [key, value] : current.items()) {
            const auto kept = stored.find(key);
            if (kept == stored.end()) changes[key] = {{"oldValue", value}};
            else if (*kept != value) changes[key] = {{"oldValue", value}, {"newValue", *kept}};
        }
        for (const auto& [key, value] : stored.items())
            if (!current.contains(key)) changes[key] = {{"newValue", value}};
        current = stored;
        extension.bytesInUse[static_cast<int>(area)].reset();
        changed(extension, area, changes);
    }
    // changed has raised the edit counts for the rollback itself; levelling them keeps the
    // restored values from being written again.
    extension.localSaved = extension.localEdits;
    extension.syncSaved = extension.syncEdits;
}

}  // namespace quenmar
