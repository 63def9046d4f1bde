/*
 * Checks how an extension's blocking rules get from its package and its calls into the compiled
 * lists that tabs use. The fixture writes a package with two rulesets and starts the namespace
 * against a sink that records what it is given and counts compiling and loading separately. Calls
 * change rules, the namespace hands its lists to the sink, and the tests read back url-filters,
 * list names and counters. start() unloads the running namespace and builds another over the same
 * folders and the same sink, so only stored rules and compiled lists carry over. Write failures
 * and compiler refusals are armed just before the call they should hit.
 */
#include "extensions/engine/api/DeclarativeNetRequestApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ApiTestSupport.h"
#include "foundation/FileOperations.h"
#include "foundation/StorageNotices.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::callAndWait;

// Key of the sink's maps. The storage folder goes by the identifier below instead, so the two are
// not interchangeable.
constexpr const char* kRulesRecord = "7C1D2E3F-0000-4000-8000-0000000000D1";
constexpr const char* kRulesIdentifier = "rulesextension";

// Keeps what would reach the tabs: the last lists per extension, and the errors for its log. Lists are
// kept by folder and name, as WebKit's store keeps them: one found there is not compiled again.
class RecordingSink final : public ContentRuleSink {
public:
    // Takes the extension's complete set of lists, replacing the earlier set, and answers before
    // returning.
    void apply(const std::string& recordId, const std::string& folder, std::vector<ContentRuleList> lists, std::function<void(Status)> done) override {
        // Returns before anything is recorded, so a refusal leaves lists, names and counters
        // alone. It holds for one call; the next is accepted.
        if (refuseNext) {
            refuseNext = false;
            return done(failure("Compiler refused the list."));
        }
        std::vector<std::string> names;
        for (const auto& list : lists) {
            names.push_back(list.name);
            // A name not seen before yields an empty string, which marks it as not compiled. Text
            // under a known name is never replaced, so a list with new content has to come under a
            // new name to take effect.
            auto& kept = compiled[joinPath(folder, list.name)];
            if (kept.empty()) {
                kept = *list.text;
                ++compiledLists;
            }
        }
        // Must follow the loop, because install reads the texts back out of compiled.
        install(recordId, folder, names);
        folders[recordId] = folder;
        applied.push_back(names);
        // Counts accepted calls, even when each list in them was already known; compiledLists
        // counts the new lists.
        ++compiles;
        done(success());
    }
    // What a WebKit store kept is loaded, or the load fails.
    void load(const std::string& recordId, const std::string& folder, std::vector<std::string> names, std::function<void(Status)> done) override {
        // Checks all names before installing any, so a failed load leaves the current lists in
        // place and raises no counter.
        for (const auto& name : names)
            if (!compiled.count(joinPath(folder, name))) return done(failure("Not compiled."));
        install(recordId, folder, names);
        ++loads;
        done(success());
    }
    // The entries of all the lists, one after the other.
    void install(const std::string& recordId, const std::string& folder, const std::vector<std::string>& names) {
        // Starts from an empty array, so an extension without lists still gets an entry. at()
        // throws for an unknown name, so callers must have stored or checked each name first.
        auto& entries = lists[recordId] = json::array();
        for (const auto& name : names)
            for (auto& entry : json::parse(compiled.at(joinPath(folder, name)))) entries.push_back(std::move(entry));
    }
    // Leaves compiled untouched, which is what lets a later start load instead of compile.
    void remove(const std::string& recordId) override { lists.erase(recordId); }
    // Errors pile up across restarts, as nothing clears them.
    void reportError(const std::string& recordId, const std::string& text) override { errors[recordId].push_back(text); }

    // The url-filters in the extension's lists, in order.
    std::vector<std::string> filters(const std::string& recordId) const {
        // Empty both for an extension that has no entry and for one whose lists hold no rules;
        // look at lists itself to tell these apart.
        std::vector<std::string> out;
        auto found = lists.find(recordId);
        if (found == lists.end()) return out;
        for (const auto& entry : found->second) out.push_back(entry["trigger"]["url-filter"]);
        return out;
    }

    // An entry exists from the first install until remove, and start() waits for it.
    std::map<std::string, json> lists;
    std::map<std::string, std::string> folders;
    std::map<std::string, std::vector<std::string>> errors;
    std::vector<std::vector<std::string>> applied;  // the names of each apply's lists
    std::map<std::string, std::string> compiled;   // by folder and name
    // Accepted applies, successful loads, and lists stored for the first time.
    int compiles = 0, loads = 0, compiledLists = 0;
    bool refuseNext = false;
};

// Limited to images, so rules in the tests differ only in id, filter and action, and an answer can
// be compared with a rule built the same way.
json imageRule(int id, const std::string& filter, const std::string& type = "block") {
    return {{"id", id}, {"action", {{"type", type}}}, {"condition", {{"urlFilter", filter}, {"resourceTypes", {"image"}}}}};
}

// Gives each test a started extension whose "ads" ruleset is on and "extra" off, with write faults
// possible in the namespace's own storage.
class DeclarativeNetRequestApiTest : public ::testing::Test {
protected:
    DeclarativeNetRequestApiTest() {
        const auto package = temp.file("package");
        // The package is written with the real file operations, so a fault armed on files can only
        // hit what the namespace does.
        auto& files = FileOperations::system();
        (void)files.createDirectories(package);
        (void)files.writeFile(joinPath(package, "ads.json"), json::array({imageRule(1, "ad1"), imageRule(2, "ad2"),
                                                                          {{"id", 3}, {"action", {{"type", "redirect"}}}, {"condition", json::object()}}})
                                                                 .dump());
        (void)files.writeFile(joinPath(package, "extra.json"), json::array({imageRule(1, "extra")}).dump());
        // "ads" holds two image rules and a redirect, which no list can express here; "extra"
        // reuses rule id 1, which is allowed as ids belong to their ruleset.
        manifest = {{"manifest_version", 3},
                    {"permissions", {"declarativeNetRequest"}},
                    {"declarative_net_request",
                     {{"rule_resources", {{{"id", "ads"}, {"enabled", true}, {"path", "ads.json"}}, {{"id", "extra"}, {"enabled", false}, {"path", "extra.json"}}}}}}};
        // Comes last, as it reads both the manifest and the package written above.
        start();
    }
    // A fresh namespace over the same folders: what a restart finds.
    void start() {
        // Null on the first start only. Unloading writes what is still unsaved, and the wait lets
        // that reach the disk before the next namespace reads the same folder.
        if (api) {
            api->extensionUnloaded(kRulesRecord);
            api->waitForWrites();
        }
        api = std::make_unique<DeclarativeNetRequestApi>([this](const std::string& id) { return joinPath(temp.file("storage"), id); },
                                                         MainLoopScheduler::shared(), files);
        // The sink has to be in place before the extension is prepared, since that is when lists
        // may be handed over.
        api->setSink(&sink);
        const auto context = test::context(kRulesRecord, kRulesIdentifier, manifest, temp.file("package"));
        // Taken after the old namespace is finished and before the new one begins, so compiling
        // caused by earlier calls is not counted as part of this start.
        compilesBefore = sink.compiles;
        loadsBefore = sink.loads;
        // The result of prepare is passed on first and the extension announced as loaded second,
        // the order each start here follows.
        api->extensionPrepared(context, api->prepare(context));
        api->extensionLoaded(context);
        // Lists may arrive later than the calls return. Unloading removed the old entry, so the
        // wait cannot be met by lists of the previous run.
        ASSERT_TRUE(test::waitUntil([&] { return sink.lists.count(kRulesRecord) > 0; }));
    }
    Result<json> call(const std::string& method, json arguments) {
        return callAndWait(*api, test::caller(kRulesRecord, kRulesIdentifier), method, std::move(arguments));
    }

    // Whether the last start compiled its lists or only loaded those of an earlier one.
    bool startCompiled() const { return sink.compiles > compilesBefore && sink.loads == loadsBefore; }
    // Both counters are compared, so a start that loaded and then compiled as well satisfies
    // neither this nor startCompiled.
    bool startLoaded() const { return sink.loads > loadsBefore && sink.compiles == compilesBefore; }

    // Declared first and so destroyed last: the folders outlast the namespace that writes to them.
    test::TempDir temp;
    int compilesBefore = 0, loadsBefore = 0;
    test::FaultyFileOperations files;
    json manifest;
    RecordingSink sink;
    // Declared last so that it goes first, while the sink and the file operations it uses still
    // exist.
    std::unique_ptr<DeclarativeNetRequestApi> api;
};

// Covers the manifest's rulesets: what applies at the start, what is reported, and how a call
// switches them.
TEST_F(DeclarativeNetRequestApiTest, StaticRulesetsApplyAndARuleFiltersCannotCarryOutIsLoggedAndSkipped) {
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2"}));
    // Just the redirect rule is reported, by its id and action, and the other two of its ruleset
    // still apply.
    ASSERT_EQ(sink.errors[kRulesRecord].size(), 1u);
    EXPECT_NE(sink.errors[kRulesRecord][0].find("Rule with id 3"), std::string::npos) << sink.errors[kRulesRecord][0];
    EXPECT_NE(sink.errors[kRulesRecord][0].find("redirect"), std::string::npos);
    // The folder is named after the identifier, not the record id that keys the map.
    EXPECT_EQ(sink.folders[kRulesRecord], joinPath(joinPath(temp.file("storage"), kRulesIdentifier), DeclarativeNetRequestApi::kCompiledFolder));
    EXPECT_EQ(*call("getEnabledRulesets", json::array()), json({"ads"}));
    // Only rules in force use up the allowance. "ads" has three, one of them skipped, so two are
    // taken off.
    EXPECT_EQ(*call("getAvailableStaticRuleCount", json::array()), 30000 - 2);

    // Enabling and disabling happen in one call and give one new set of lists, "extra" alone.
    ASSERT_TRUE(call("updateEnabledRulesets", json::array({{{"enableRulesetIds", {"extra"}}, {"disableRulesetIds", {"ads"}}}})).ok());
    EXPECT_EQ(sink.filters(kRulesRecord), std::vector<std::string>{"extra"});
    EXPECT_EQ(*call("getEnabledRulesets", json::array()), json({"extra"}));
    // An id the manifest does not declare fails the call with the id in the message.
    auto unknown = call("updateEnabledRulesets", json::array({{{"enableRulesetIds", {"nope"}}}}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "Invalid ruleset id: nope.");

    // The choice of rulesets outlives a restart.
    start();
    EXPECT_EQ(sink.filters(kRulesRecord), std::vector<std::string>{"extra"});
}

// Puts dynamic and session rules side by side: both apply at once, but only the dynamic ones are
// stored.
TEST_F(DeclarativeNetRequestApiTest, DynamicRulesAreCheckedKeptAcrossARestartAndSessionRulesAreNot) {
    const json headers = {{"id", 11}, {"action", {{"type", "modifyHeaders"}}}, {"condition", json::object()}};
    // Rule 10 is fine by itself, yet it is turned down together with rule 11: an update is
    // accepted whole or not at all.
    auto refused = call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn"), headers}}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("Rule with id 11"), std::string::npos) << refused.error().message;
    EXPECT_EQ(*call("getDynamicRules", json::array()), json::array()) << "nothing of a refused call is kept";

    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn"), imageRule(12, "keep", "allow")}}}})).ok());
    // Id 10 is already taken by a stored rule. A different filter does not help, as ids must be
    // unique among the dynamic rules.
    auto duplicate = call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "again")}}}}));
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error().message, "Rule with id 10 does not have a unique ID.");
    // WebKit works through a list in order and an exception cancels only what came before it,
    // hence "keep" standing last in each of the three lists.
    ASSERT_TRUE(call("updateSessionRules", json::array({{{"addRules", {imageRule(20, "session")}}}})).ok());
    // Each source in lists of its own; the allow rule goes with every list whose rules it outranks.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "keep", "dyn", "keep", "session", "keep"}));
    // ruleIds narrows the answer, and the rule comes back just as it was given.
    EXPECT_EQ(*call("getDynamicRules", json::array({{{"ruleIds", {12}}}})), json::array({imageRule(12, "keep", "allow")}));

    start();
    // The session list is gone together with its copy of the allow rule: seven filters become
    // five.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "keep", "dyn", "keep"}));
    EXPECT_EQ(*call("getSessionRules", json::array()), json::array());

    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"removeRuleIds", {10}}}})).ok());
    // Without "dyn" there is nothing left to block in the dynamic list, so the allow rule stays
    // only behind the static rules.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "keep"}));
}

// Relies on a list's name changing with its content: the same name means the same rules, which the
// sink need not compile again.
TEST_F(DeclarativeNetRequestApiTest, AnUpdateCompilesOnlyTheListsItChanged) {
    // Only static rules exist yet, so the one list of the first apply is the static one; it stays
    // at position 0 below.
    const auto staticList = sink.applied.back().at(0);
    const auto before = sink.compiledLists;
    // Both lists are handed over, but the static one has a known name, so the counter goes up by
    // one.
    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn")}}}})).ok());
    EXPECT_EQ(sink.compiledLists, before + 1) << "the dynamic list alone";
    EXPECT_EQ(sink.applied.back().at(0), staticList);
    ASSERT_TRUE(call("updateSessionRules", json::array({{{"addRules", {imageRule(20, "session")}}}})).ok());
    EXPECT_EQ(sink.compiledLists, before + 2) << "the session list alone";
    // An allow rule that outranks the static rules changes their list too.
    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(11, "ad1", "allow")}}}})).ok());
    EXPECT_NE(sink.applied.back().at(0), staticList);
    // The static list is now ad1, ad2, ad1 with the exception last, so its content and therefore
    // its name differ.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "ad1", "dyn", "ad1", "session", "ad1"}));
    // Gone again: every list is one compiled before.
    const auto compiledBefore = sink.compiledLists;
    // Taking the exception out brings back the three earlier contents under their earlier names,
    // so the sink gets another apply without a single new list.
    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"removeRuleIds", {11}}}})).ok());
    EXPECT_EQ(sink.applied.back().at(0), staticList);
    EXPECT_EQ(sink.compiledLists, compiledBefore);
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "dyn", "session"}));
}

// A failed save and a refused list are treated differently: after the first the new rules stay in
// force and unsaved, after the second they are withdrawn.
TEST_F(DeclarativeNetRequestApiTest, AFailedWriteFailsTheCallAndKeepsTheRulesForTheNextWrite) {
    using Operation = test::FaultyFileOperations::Operation;
    // Reads the stored file itself instead of asking the namespace, which would answer from
    // memory. A missing or empty file counts as an empty object, so contains() still works.
    const auto stored = [&] {
        const auto text = test::readText(joinPath(joinPath(temp.file("storage"), kRulesIdentifier), DeclarativeNetRequestApi::kStoredRulesFile));
        return text.empty() ? json::object() : json::parse(text);
    };
    // EROFS is where the "Read-only file system" in the expected message comes from.
    files.failNext(Operation::write, DeclarativeNetRequestApi::kStoredRulesFile, 1, false, EROFS);
    auto refused = call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn")}}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Internal error while updating dynamic rules: Read-only file system.");
    // The rules stay in force, unsaved.
    EXPECT_EQ(*call("getDynamicRules", json::array()), json::array({imageRule(10, "dyn")}));
    // The tabs already use the rule although the call failed, so memory and tabs agree and only
    // the disk is behind.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "dyn"}));
    EXPECT_FALSE(stored().contains("dynamicRules"));

    // A save can also fail at its rename, after the write went through, and the stored file must
    // then be as it was.
    files.failNext(Operation::rename, DeclarativeNetRequestApi::kStoredRulesFile);
    EXPECT_FALSE(call("updateEnabledRulesets", json::array({{{"enableRulesetIds", {"extra"}}}})).ok());
    EXPECT_FALSE(stored().contains("dynamicRules"));

    // The next write that lands carries them, and a restart finds them.
    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(11, "more")}}}})).ok());
    EXPECT_EQ(stored()["dynamicRules"], json::array({imageRule(10, "dyn"), imageRule(11, "more")}));
    // "extra" comes from the call that failed at its rename: its choice was kept in memory and is
    // saved along with the rules.
    EXPECT_EQ(stored()["enabledRulesets"], json::array({"ads", "extra"}));

    // Rules left unsaved when the extension goes are written as it goes.
    files.failNext(Operation::write, DeclarativeNetRequestApi::kStoredRulesFile);
    // The removal of rule 10 holds in memory alone. start() unloads first, which writes it, so the
    // next namespace finds only rule 11.
    ASSERT_FALSE(call("updateDynamicRules", json::array({{{"removeRuleIds", {10}}}})).ok());
    start();
    EXPECT_EQ(*call("getDynamicRules", json::array()), json::array({imageRule(11, "more")}));

    // A folder that takes no writes fails the compiled list as well: the failed save is the reason given,
    // and the person is told.
    StorageNotices::shared().reset();
    files.failNext(Operation::write, DeclarativeNetRequestApi::kStoredRulesFile, 2, false, EROFS);
    // The save and the compiling both fail in the same call, which is the one way to see which
    // error wins.
    sink.refuseNext = true;
    auto both = call("updateDynamicRules", json::array({{{"addRules", {imageRule(13, "both")}}}}));
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().message, "Internal error while updating dynamic rules: Read-only file system.");
    // Rule 13 is withdrawn, unlike rule 10 after its failed save, because here the tabs never got
    // the list.
    EXPECT_EQ(*call("getDynamicRules", json::array()), json::array({imageRule(11, "more")}));
    EXPECT_EQ(StorageNotices::shared().takePending().size(), 1u);
    // The notices are shared by the whole process, so none may be left for other tests.
    StorageNotices::shared().reset();
}

// After a refusal the namespace returns to the rules it had, so that what calls report matches
// what tabs use.
TEST_F(DeclarativeNetRequestApiTest, AListTheCompilerRefusesLeavesTheRulesAsTheTabsHaveThem) {
    ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn")}}}})).ok());
    sink.refuseNext = true;
    ASSERT_FALSE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(11, "broken")}}}})).ok());
    EXPECT_EQ(*call("getDynamicRules", json::array()), json::array({imageRule(10, "dyn")}));
    // Three filters are ad1, ad2 and dyn. The wait allows for the earlier lists being put back
    // after the call has answered.
    ASSERT_TRUE(test::waitUntil([&] { return sink.filters(kRulesRecord).size() == 3; }));
    start();
    // A restart reads the stored rules, so the refused rule 11 must not be among them either.
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad2", "dyn"}));
}

// Unloading empties the sink's entry and closes the namespace to calls; starting again leads to
// the same list names.
TEST_F(DeclarativeNetRequestApiTest, UnloadingTakesTheRulesAwayAndTheSameRulesKeepTheirDigest) {
    const auto first = sink.applied.back();
    api->extensionUnloaded(kRulesRecord);
    EXPECT_FALSE(sink.lists.count(kRulesRecord));
    EXPECT_FALSE(call("getDynamicRules", json::array()).ok());
    start();
    // A start that loads adds nothing to applied, and one that compiles must arrive at the same
    // names, so the last entry equals the first either way.
    EXPECT_EQ(sink.applied.back(), first);

    EXPECT_EQ(*call("isRegexSupported", json::array({{{"regex", "^https://[a-z]+/"}}})), json({{"isSupported", true}}));
    // WebKit's content rule patterns have no alternation, so a valid regular expression such as
    // "a|b" is still reported as unsupported.
    EXPECT_EQ(*call("isRegexSupported", json::array({{{"regex", "a|b"}}})), json({{"isSupported", false}, {"reason", "syntaxError"}}));
}

// Each step makes one change and restarts, then checks whether the start could reuse the compiled
// lists and whether the rules are right regardless.
TEST_F(DeclarativeNetRequestApiTest, AStartLoadsTheListsCompiledBeforeUnlessWhatTheyWereBuiltFromChanged) {
    EXPECT_TRUE(startCompiled()) << "the first start has nothing to load";
    namespace fs = std::filesystem;
    const auto ads = joinPath(temp.file("package"), "ads.json");
    struct Case {
        const char* change;
        // An ASSERT inside one of these leaves only the lambda; the loop goes on and restarts
        // regardless, with the failure recorded.
        std::function<void()> make;
        bool compiles;
        std::vector<std::string> after;  // the tabs' filters after the restart
    };
    // The steps build on each other, so their order cannot change: "ad22" from the second stays in
    // all later lists, and removing rule 10 needs the step that added it. Size and modification
    // time of an enabled ruleset's file each force compiling by themselves, a disabled one's time
    // does not.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false, {"ad1", "ad2"}},
        {"a ruleset's size", [&] { (void)FileOperations::system().writeFile(ads, json::array({imageRule(1, "ad1"), imageRule(2, "ad22")}).dump()); }, true, {"ad1", "ad22"}},
        {"a ruleset's time, not its size", [&] { fs::last_write_time(ads, fs::last_write_time(ads) + std::chrono::seconds(5)); }, true, {"ad1", "ad22"}},
        {"a disabled ruleset's file", [&] { fs::last_write_time(joinPath(temp.file("package"), "extra.json"), fs::file_time_type::clock::now() + std::chrono::hours(1)); }, false, {"ad1", "ad22"}},
        {"the extension's version", [&] { manifest["version"] = "2.0"; }, true, {"ad1", "ad22"}},
        // What calls change is compiled while the extension runs; the next start finds that list.
        {"the dynamic rules, by a call", [&] { ASSERT_TRUE(call("updateDynamicRules", json::array({{{"addRules", {imageRule(10, "dyn")}}}})).ok()); }, false, {"ad1", "ad22", "dyn"}},
        {"the dynamic rules, back to none", [&] { ASSERT_TRUE(call("updateDynamicRules", json::array({{{"removeRuleIds", {10}}}})).ok()); }, false, {"ad1", "ad22"}},
        {"the enabled rulesets, by a call", [&] { ASSERT_TRUE(call("updateEnabledRulesets", json::array({{{"enableRulesetIds", {"extra"}}}})).ok()); }, false, {"ad1", "ad22", "extra"}},
        // Session rules end with the run, so its last list is of no use to the next.
        {"the session rules", [&] { ASSERT_TRUE(call("updateSessionRules", json::array({{{"addRules", {imageRule(20, "session")}}}})).ok()); }, true, {"ad1", "ad22", "extra"}},
        {"nothing again", [] {}, false, {"ad1", "ad22", "extra"}},
    };
    for (const auto& step : cases) {
        // Has to run before start(), which takes its counts afterwards, so that compiling done by
        // the step's own call is left out.
        step.make();
        start();
        EXPECT_EQ(startCompiled(), step.compiles) << step.change;
        // The opposite of the line above, so a start that did neither or both fails one of the two
        // checks.
        EXPECT_EQ(startLoaded(), !step.compiles) << step.change;
        // Either way the tabs have the rules in force, and calls see them.
        EXPECT_EQ(sink.filters(kRulesRecord), step.after) << step.change;
        EXPECT_TRUE(call("getDynamicRules", json::array()).ok()) << step.change;
    }
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad22", "extra"}));
    // ad1, ad22 and extra are in force, which makes three. After a start that only loaded lists,
    // the count has to come from the rules themselves.
    EXPECT_EQ(*call("getAvailableStaticRuleCount", json::array()), 30000 - 3) << "the rules are read after the lists are loaded";

    // Lists that went missing are compiled again.
    sink.compiled.clear();
    start();
    EXPECT_TRUE(sink.compiles > compilesBefore);
    EXPECT_EQ(sink.filters(kRulesRecord), (std::vector<std::string>{"ad1", "ad22", "extra"}));
}

}  // namespace
}  // namespace quenmar
