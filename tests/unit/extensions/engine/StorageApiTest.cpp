/*
 * Checks the storage areas of an extension: what calls answer, which events follow, what reaches
 * the disk and when a write is refused. The fixture keeps the folder while the API object can be
 * replaced, which plays a browser restart. Calls go through helpers that wait for the reply. Local
 * and sync data are files in a folder per extension, while session data ends with the extension or
 * the API object. File errors are injected through the file operations handed to the API.
 */
#include "extensions/engine/api/StorageApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ApiTestSupport.h"
#include "foundation/FileOperations.h"
#include "foundation/StorageNotices.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::callAndWait;

constexpr const char* kStorageRecord = "5B3A4C1E-0000-4000-8000-000000000001";
constexpr const char* kStorageIdentifier = "abcdefghijklmnopabcdefghijklmnop";

class StorageApiTest : public ::testing::Test {
protected:
    StorageApiTest() { reopen(); }

    // The old object is destroyed before the new one is built. Assigning alone would build the new
    // one first, leaving two objects on the same folder for a moment.
    void reopen(json manifest = {{"manifest_version", 3}, {"permissions", {"storage"}}}) {
        api.reset();
        api = std::make_unique<StorageApi>(folder.path(), MainLoopScheduler::shared(), events, files);
        api->extensionLoaded(test::context(kStorageRecord, kStorageIdentifier, manifest));
    }
    Result<json> call(const std::string& method, json arguments, ExtensionCaller::Surface surface = ExtensionCaller::Surface::Background) {
        return callAndWait(*api, test::caller(kStorageRecord, kStorageIdentifier, surface), method, arguments);
    }
    // For calls that are expected to succeed. A failure is recorded with its message, and the test
    // goes on with a null value.
    json value(const std::string& method, json arguments) {
        auto result = call(method, std::move(arguments));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? *result : json();
    }

    // The API is declared last, so it is destroyed first, while the folder, file operations and
    // event sink it was given still exist.
    test::TempDir folder;
    test::FaultyFileOperations files;
    test::RecordingEventSink events;
    std::unique_ptr<StorageApi> api;
};

TEST_F(StorageApiTest, GetAnswersEveryFormOfKeys) {
    value("local.set", json::array({{{"a", 1}, {"b", {{"nested", true}}}, {"c", "text"}}}));
    struct Case {
        const char* name;
        json keys;
        json expected;
    };
    // With an object, the keys name what is wanted and the values are defaults: a is stored as 1,
    // so its default 0 is not used, while d is missing and keeps its default. Missing keys in the
    // other forms are left out of the answer.
    const std::vector<Case> cases = {
        {"all", nullptr, {{"a", 1}, {"b", {{"nested", true}}}, {"c", "text"}}},
        {"one key", "a", {{"a", 1}}},
        {"missing key", "zzz", json::object()},
        {"list", {"a", "c", "zzz"}, {{"a", 1}, {"c", "text"}}},
        {"defaults fill what is missing", {{"a", 0}, {"d", "default"}}, {{"a", 1}, {"d", "default"}}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(value("local.get", json::array({item.keys})), item.expected);
    }
    // A number is none of the accepted forms and fails the call.
    EXPECT_FALSE(call("local.get", json::array({42})).ok());
}

TEST_F(StorageApiTest, ChangesCarryOldAndNewValuesAndOnlyRealChanges) {
    value("local.set", json::array({{{"a", 1}}}));
    value("local.set", json::array({{{"a", 2}, {"b", 3}}}));
    value("local.set", json::array({{{"a", 2}}}));  // no change: no event
    value("local.remove", json::array({"b"}));
    value("local.clear", json::array());

    // Five calls give four events, since the third one stored an equal value. A new key has no
    // oldValue and a removed key has no newValue. In the second event both keys of the one call
    // travel together, and the last lists only a, because b was already gone.
    auto changed = events.named("storage.onChanged");
    ASSERT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed[0].arguments, json::array({{{"a", {{"newValue", 1}}}}, "local"}));
    EXPECT_EQ(changed[1].arguments, json::array({{{"a", {{"oldValue", 1}, {"newValue", 2}}}, {"b", {{"newValue", 3}}}}, "local"}));
    EXPECT_EQ(changed[2].arguments, json::array({{{"b", {{"oldValue", 3}}}}, "local"}));
    EXPECT_EQ(changed[3].arguments, json::array({{{"a", {{"oldValue", 2}}}}, "local"}));
    EXPECT_EQ(changed[0].recordId, kStorageRecord);
    // Each change is also sent as an event of its own area, without replacing the general one.
    EXPECT_EQ(events.named("storage.local.onChanged").size(), 4u);
    EXPECT_TRUE(events.named("storage.sync.onChanged").empty());
}

TEST_F(StorageApiTest, LocalAndSyncSurviveARestartAndSessionDoesNot) {
    value("local.set", json::array({{{"kept", "local"}}}));
    value("sync.set", json::array({{{"kept", "sync"}}}));
    value("session.set", json::array({{{"kept", "session"}}}));
    reopen();
    EXPECT_EQ(value("local.get", json::array({nullptr})), json({{"kept", "local"}}));
    EXPECT_EQ(value("sync.get", json::array({nullptr})), json({{"kept", "sync"}}));
    EXPECT_EQ(value("session.get", json::array({nullptr})), json::object());
    // The file holds the items as one plain JSON object, so a test can read it without the API.
    const auto stored = test::readText(api->folderFor(kStorageIdentifier) + "/local.json");
    EXPECT_EQ(json::parse(stored), json({{"kept", "local"}}));
}

TEST_F(StorageApiTest, AFailedWriteFailsTheCallTellsOnceAndKeepsWhatIsStored) {
    using Operation = test::FaultyFileOperations::Operation;
    // Reads the disk directly, so that the test does not depend on what the API remembers. Empty
    // text counts as an area without items.
    const auto stored = [&](const char* file) {
        const auto text = test::readText(api->folderFor(kStorageIdentifier) + "/" + file);
        return text.empty() ? json::object() : json::parse(text);
    };
    struct Case {
        const char* name;
        const char* area;
        const char* file;
        Operation operation;
        int errorCode;
        const char* reason;
    };
    // The cases fail at different steps, writing the data or renaming the file, and each error
    // number has to come back as its system text in the message.
    const std::vector<Case> cases = {
        {"read-only folder", "local", "local.json", Operation::write, EROFS, "Read-only file system"},
        {"rename refused", "sync", "sync.json", Operation::rename, EACCES, "Permission denied"},
        {"disk full", "local", "local.json", Operation::write, ENOSPC, "No space left on device"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The notices are shared by the whole process, and a notice given for an earlier case
        // would spoil the count of one below.
        StorageNotices::shared().reset();
        const std::string area = item.area;
        // The local area is used by two cases, so what the earlier one stored has to go first.
        value(area + ".clear", json::array());
        ASSERT_TRUE(call(area + ".set", json::array({{{"kept", 0}}})).ok());
        // Two failures are set up, one for the set that follows and one for the remove further
        // down. The last set of the round then succeeds.
        files.failNext(item.operation, item.file, 2, false, item.errorCode);
        auto refused = call(area + ".set", json::array({{{"kept", 1}, {"added", 1}}}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, std::string("The extension's storage could not be saved: ") + item.reason + ".");
        // Calls answer what a restart would find.
        EXPECT_EQ(value(area + ".get", json::array({nullptr})), json({{"kept", 0}}));
        EXPECT_EQ(stored(item.file), json({{"kept", 0}}));
        // Listeners told of the change hear it undone.
        const auto changes = events.named("storage.onChanged");
        ASSERT_GE(changes.size(), 2u);
        // The set had already been announced when the write failed, so a second event takes it
        // back: added disappears again and kept returns from 1 to 0. Without it, listeners would
        // hold values that are not stored.
        EXPECT_EQ(changes.back().arguments, json::array({{{"added", {{"oldValue", 1}}}, {"kept", {{"oldValue", 1}, {"newValue", 0}}}}, area}));
        EXPECT_FALSE(call(area + ".remove", json::array({"kept"})).ok());
        EXPECT_EQ(value(area + ".get", json::array({nullptr})), json({{"kept", 0}}));
        // Told once, however many writes fail.
        EXPECT_EQ(StorageNotices::shared().takePending().size(), 1u);
        EXPECT_FALSE(StorageNotices::shared().hasPending());

        // A failure does not block the area. The next write also carries the old item, so the file
        // ends up complete.
        ASSERT_TRUE(call(area + ".set", json::array({{{"later", 2}}})).ok());
        EXPECT_EQ(stored(item.file), json({{"kept", 0}, {"later", 2}}));
    }
    // Leaves nothing behind in the shared notices for tests that run later in the same process.
    StorageNotices::shared().reset();
}

TEST_F(StorageApiTest, SessionEndsWhenTheExtensionUnloads) {
    value("session.set", json::array({{{"a", 1}}}));
    // The API object stays the same here, so it is unloading that must drop the session values,
    // not a restart.
    api->extensionUnloaded(kStorageRecord);
    api->extensionLoaded(test::context(kStorageRecord, kStorageIdentifier, {{"permissions", {"storage"}}}));
    EXPECT_EQ(value("session.get", json::array({nullptr})), json::object());
}

TEST_F(StorageApiTest, QuotasRefuseWritesWithTheBrowserTexts) {
    // The value by itself is as long as the limit, so the key and the quotes push the item over
    // it.
    const std::string big(StorageApi::kSyncQuota.bytesPerItem, 'x');
    json manyItems = json::object();
    // One more than the 512 items Chrome allows in sync. The items are tiny, so the count is
    // reached long before the byte limits.
    for (int index = 0; index < 513; ++index) manyItems["k" + std::to_string(index)] = index;
    json fullSync = json::object();
    // Each item stays below the limit for one item, but twenty of them hold 120,000 characters,
    // which is too much for the whole area.
    for (int index = 0; index < 20; ++index) fullSync["k" + std::to_string(index)] = std::string(6000, 'y');
    struct Case {
        const char* name;
        const char* method;
        json items;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"sync item too big", "sync.set", {{"big", big}}, "QUOTA_BYTES_PER_ITEM quota exceeded"},
        {"sync too many items", "sync.set", manyItems, "MAX_ITEMS quota exceeded"},
        {"sync total too big", "sync.set", fullSync, "QUOTA_BYTES quota exceeded"},
        {"local total too big", "local.set", {{"big", std::string(StorageApi::kLocalQuotaBytes, 'z')}}, "QUOTA_BYTES quota exceeded"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto result = call(item.method, json::array({item.items}));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, item.error);
    }
    // Nothing of a refused write is kept.
    EXPECT_EQ(value("sync.get", json::array({nullptr})), json::object());
    EXPECT_EQ(value("sync.getBytesInUse", json::array({nullptr})), 0);
    // The item limit counts the key and the value in JSON: exactly at the limit is allowed.
    const std::string fits(StorageApi::kSyncQuota.bytesPerItem - 3 - 2, 'x');  // key "fit" and the quotes
    EXPECT_TRUE(call("sync.set", json::array({{{"fit", fits}}})).ok());
    // The reported size uses the same count as the quota: 3 for the key, 2 for the quotes and the
    // rest for the text add up to exactly the limit.
    EXPECT_EQ(value("sync.getBytesInUse", json::array({"fit"})), StorageApi::kSyncQuota.bytesPerItem);
}

TEST_F(StorageApiTest, BytesInUseFollowsEveryChange) {
    struct Step {
        const char* method;
        json arguments;
        std::size_t expected;
    };
    // Sizes are key length plus the length of the value as JSON. The item a with "xy" is 1 + 4 =
    // 5, bb with true is 2 + 4 = 6, and c with [1,2] is 1 + 5. The third step leaves bb out but
    // the total stays at 11, because a set merges and does not replace the area. Removing a
    // missing key does no harm to the count.
    const std::vector<Step> steps = {
        {"sync.set", json::array({{{"a", 1}}}), 2},
        {"sync.set", json::array({{{"a", "xy"}, {"bb", true}}}), 5 + 6},
        {"sync.set", json::array({{{"a", "xy"}}}), 5 + 6},
        {"sync.remove", json::array({"a"}), 6},
        {"sync.remove", json::array({json::array({"bb", "missing"})}), 0},
        {"sync.set", json::array({{{"c", {1, 2}}}}), 1 + 5},
        {"sync.clear", json::array(), 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.method) + " " + step.arguments.dump());
        ASSERT_TRUE(call(step.method, step.arguments).ok());
        EXPECT_EQ(value("sync.getBytesInUse", json::array({nullptr})), step.expected);
    }
    // Replacing items with smaller ones fits even when the area is nearly full.
    json nearlyFull = json::object();
    // Ten items take 7,004 bytes and four take 7,005, because their keys are one character longer:
    // 98,060 in total.
    for (int index = 0; index < 14; ++index) nearlyFull["k" + std::to_string(index)] = std::string(7000, 'y');
    ASSERT_TRUE(call("sync.set", json::array({nearlyFull})).ok());
    // The old k0 must be subtracted before the check: 98,060 - 7,004 + 9 + 6,007 = 97,072. Adding
    // the new items without doing so would give 104,076.
    EXPECT_TRUE(call("sync.set", json::array({{{"k0", "small"}, {"extra", std::string(6000, 'z')}}})).ok());
    // Nothing is replaced this time, so the total would be 97,072 + 6,006 = 103,078, which is over
    // the limit.
    EXPECT_FALSE(call("sync.set", json::array({{{"more", std::string(6000, 'z')}}})).ok());
}

TEST_F(StorageApiTest, UnlimitedStorageLiftsTheLocalQuota) {
    // The permission is read from the manifest at load, so the API is opened again with it. The
    // same amount of data is refused in the quota test above.
    reopen({{"permissions", {"storage", "unlimitedStorage"}}});
    EXPECT_TRUE(call("local.set", json::array({{{"big", std::string(StorageApi::kLocalQuotaBytes, 'z')}}})).ok());
}

TEST_F(StorageApiTest, SyncLimitsWritesPerMinute) {
    // Each round stores a different number, so every call is a real change. All of them must fit
    // within the allowance, and the next one is refused.
    for (int index = 0; index < StorageApi::kSyncQuota.writesPerMinute; ++index)
        ASSERT_TRUE(call("sync.set", json::array({{{"n", index}}})).ok()) << index;
    auto refused = call("sync.set", json::array({{{"n", -1}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "MAX_WRITE_OPERATIONS_PER_MINUTE quota exceeded");
    // Local writes are not counted against the sync allowance.
    EXPECT_TRUE(call("local.set", json::array({{{"n", -1}}})).ok());
}

TEST_F(StorageApiTest, SessionIsClosedToContentScriptsUntilOpened) {
    value("session.set", json::array({{{"secret", 1}}}));
    auto refused = call("session.get", json::array({nullptr}), ExtensionCaller::Surface::ContentScript);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Access to storage is not allowed from this context.");
    // A content script cannot open the area for itself; the same call from the background succeeds
    // next.
    EXPECT_FALSE(call("session.setAccessLevel", json::array({{{"accessLevel", "TRUSTED_AND_UNTRUSTED_CONTEXTS"}}}),
                      ExtensionCaller::Surface::ContentScript)
                     .ok());
    // The new level applies to the values already stored, as the content script then reads the
    // item set before.
    value("session.setAccessLevel", json::array({{{"accessLevel", "TRUSTED_AND_UNTRUSTED_CONTEXTS"}}}));
    auto allowed = call("session.get", json::array({nullptr}), ExtensionCaller::Surface::ContentScript);
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(*allowed, json({{"secret", 1}}));
    // Local storage is open to content scripts as in other browsers.
    EXPECT_TRUE(call("local.get", json::array({nullptr}), ExtensionCaller::Surface::ContentScript).ok());
}

TEST_F(StorageApiTest, RemoveDataDropsFilesAndValuesOfThatExtensionOnly) {
    const std::string otherRecord = "5B3A4C1E-0000-4000-8000-000000000002";
    // A second extension in the same API object shows that removal is tied to one identifier.
    api->extensionLoaded(test::context(otherRecord, "other", {{"permissions", {"storage"}}}));
    value("local.set", json::array({{{"a", 1}}}));
    ASSERT_TRUE(callAndWait(*api, test::caller(otherRecord, "other"), "local.set", json::array({{{"b", 2}}})).ok());
    api->waitForWrites();
    // The other extension's file must be on disk before the removal, or finding it afterwards
    // would prove nothing.
    test::waitUntil([&] { return std::filesystem::exists(api->folderFor("other") + "/local.json"); });

    bool done = false;
    // The removal reports its end through the callback, so the folder is checked only after that.
    api->removeData(kStorageIdentifier, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(std::filesystem::exists(api->folderFor(kStorageIdentifier)));
    // The values in memory must go as well as the files. Opening the API again below checks that
    // nothing comes back from disk.
    EXPECT_EQ(value("local.get", json::array({nullptr})), json::object());
    EXPECT_TRUE(std::filesystem::exists(api->folderFor("other") + "/local.json"));
    reopen();
    EXPECT_EQ(value("local.get", json::array({nullptr})), json::object());
}

TEST_F(StorageApiTest, AnUnreadableFileIsSetAsideNotOverwritten) {
    // The path is asked for while the API still exists, since the next line destroys it.
    const std::string extensionFolder = api->folderFor(kStorageIdentifier);
    api.reset();
    std::filesystem::create_directories(extensionFolder);
    // Written while no API object exists, so the broken file is what the new one finds when it
    // first reads the area.
    test::writeText(extensionFolder + "/local.json", "{not json");
    reopen();
    EXPECT_EQ(value("local.get", json::array({nullptr})), json::object());
    // The area starts empty, but the original text is kept under another name, so a later write to
    // local.json cannot destroy it.
    EXPECT_EQ(test::readText(extensionFolder + "/local.unreadable.json"), "{not json");
}

TEST_F(StorageApiTest, IdentifiersCannotNameFoldersOutsideTheStorageFolder) {
    for (const std::string identifier : {"../escape", "a/b", "..", ""}) {
        SCOPED_TRACE(identifier);
        const auto path = api->folderFor(identifier);
        // Whatever the identifier contains, the result has to be one single component directly
        // below the storage folder. A slash or a .. taken over as it is would change the parent.
        EXPECT_EQ(parentPath(path), folder.path());
        EXPECT_NE(lastPathComponent(path), "..");
        EXPECT_EQ(lastPathComponent(path).find('/'), std::string::npos);
    }
}

TEST_F(StorageApiTest, CallsBeforeTheFilesAreReadWaitForThem) {
    value("local.set", json::array({{{"a", 1}}}));
    api.reset();
    // The object is new, so the item a exists only in the file at this point.
    api = std::make_unique<StorageApi>(folder.path(), MainLoopScheduler::shared(), events);
    // No extensionLoaded: the first call starts the read and a set made meanwhile applies on top of it.
    std::vector<std::string> order;
    // Called directly and not through the helper, which would wait for the reply and so keep the
    // two calls from overlapping.
    api->call(test::caller(kStorageRecord, kStorageIdentifier), "local.set", json::array({{{"b", 2}}}), [&](Result<json>) { order.push_back("set"); });
    std::optional<json> got;
    api->call(test::caller(kStorageRecord, kStorageIdentifier), "local.get", json::array({nullptr}), [&](Result<json> reply) {
        order.push_back("get");
        got = *reply;
    });
    // The set answers once on disk, which may come after the get; the get already sees it.
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(*got, json({{"a", 1}, {"b", 2}}));
}

}  // namespace
}  // namespace quenmar
