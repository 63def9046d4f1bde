#pragma once
// chrome.declarativeNetRequest: the manifest's static rulesets, dynamic rules (kept in the extension's
// store folder across restarts) and session rules, carried out by the tabs' content filters. Rules the
// filters cannot carry out are refused naming the rule; a static one is skipped and logged. Reading the
// rulesets, writing the stored rules and building the filter list run on a worker; a call that changes
// rules answers once the tabs have the new list and the stored rules are on disk. When that write fails the
// call fails, and the rules in force stay marked unsaved for the next write.
// Each source of rules (an enabled ruleset, the dynamic rules, the session rules) has lists of its own, so
// an update compiles only the lists it changed (see ContentRuleCache.h).
// New pages wait at a start until the rules are in the tabs. When nothing the lists were built from
// changed (see ContentRuleCache.h) that is only loading the compiled lists; the rules themselves are read
// afterwards, and the extension's calls wait for them.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/ExtensionFileWorker.h"
#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/ContentRuleCache.h"
#include "extensions/engine/api/ContentRuleSink.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class DeclarativeNetRequestApi final : public ExtensionApi {
public:
    static constexpr std::size_t kGuaranteedStaticRules = 30000;
    static constexpr std::size_t kMaxDynamicRules = 30000;
    static constexpr std::size_t kMaxSessionRules = 5000;
    static constexpr std::size_t kMaxRegexRules = 1000;
    // The file in the extension's store folder, and the folder of its compiled filters beside it.
    static constexpr const char* kStoredRulesFile = "declarative-net-request.json";
    static constexpr const char* kCompiledFolder = "ContentRules";
    // Beside them: which compiled lists the tabs last got, and what they were built from.
    static constexpr const char* kCompiledIndexFile = "declarative-net-request-compiled.json";
    // The most entries in one list handed to WebKit's compiler.
    static constexpr std::size_t kMaxListEntries = 50000;

    using RuleList = std::shared_ptr<const std::vector<nlohmann::json>>;
    // Gives the store folder of an extension by its unique identifier (the storage namespace's).
    using FolderFor = std::function<std::string(const std::string& uniqueIdentifier)>;
    DeclarativeNetRequestApi(FolderFor folderFor, Scheduler& mainLoop, FileOperations& files = FileOperations::system());
    ~DeclarativeNetRequestApi() override;

    // Where rules take effect; none (tests of the bookkeeping alone) answers at once.
    void setSink(ContentRuleSink* sink) { sink_ = sink; }

    std::string apiNamespace() const override { return "declarativeNetRequest"; }
    std::vector<std::string> methods() const override;
    std::vector<std::string> events() const override { return {"onRuleMatchedDebug"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    nlohmann::json bootstrap(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    std::any prepare(const ExtensionApiContext& context) const override;
    void extensionPrepared(const ExtensionApiContext& context, std::any prepared) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;
    void removeData(const std::string& uniqueIdentifier, std::function<void()> done) override;

    // Blocks until queued file work has run (tests and quit).
    void waitForWrites() { worker_.waitUntilIdle(); }

    struct Ruleset {
        std::string id;
        bool enabledByDefault = false;
        std::string path;                // in the package
        content_rules::RulesetFile file;  // its identity, for the compiled lists' key
        RuleList rules;                  // the ones content filters can carry out, once read
    };
    struct Prepared {
        std::vector<Ruleset> rulesets;
        std::vector<std::string> errors;
        RuleList dynamicRules;  // as stored, not checked yet
        std::optional<std::set<std::string>> enabledRulesets;  // as the extension last set them
        std::uint64_t dynamicChanges = 0;
        std::optional<content_rules::CompiledIndex> compiled;  // lists compiled before, whatever they were built from
    };
    // The rulesets' rules and the stored dynamic rules, read and checked (a worker's job).
    struct ReadRules {
        std::vector<RuleList> rulesets;  // in the order of Prepared::rulesets
        RuleList dynamicRules;
        std::vector<std::string> errors;
    };
    static ReadRules readRules(const std::string& packagePath, const std::vector<Ruleset>& rulesets, const RuleList& dynamicRules);

private:
    struct Extension {
        std::string uniqueIdentifier;
        std::string packagePath;
        std::string version;
        std::uint64_t load = 0;  // which load of the extension this is
        std::vector<Ruleset> rulesets;
        std::set<std::string> enabled;
        RuleList dynamicRules;
        RuleList sessionRules;
        // Calls wait until the rules the extension starts with are in the tabs, so answers match them.
        bool started = false;
        std::vector<std::function<void()>> waiting;
        // New pages wait for those rules too.
        std::shared_ptr<void> documentHold;
        // Changes to what is stored, and how many of them are on disk.
        std::uint64_t edits = 0, saved = 0;
        // A failed write was told; the next one that lands ends the run of failures.
        bool saveFailing = false;
        // Changes to the dynamic (stored) and session rules, for the compiled lists' key.
        std::uint64_t dynamicChanges = 0, sessionChanges = 0;
        // Lists handed to the tabs; only the latest one's index is written.
        std::uint64_t applies = 0;
        // Each source's lists as last built, so an update builds only the sources it changed.
        std::shared_ptr<content_rules::SourceListBuilder> lists = std::make_shared<content_rules::SourceListBuilder>();
    };

    void updateRules(const std::string& recordId, bool dynamic, const nlohmann::json& options, ExtensionApiReply reply);
    void updateEnabledRulesets(const std::string& recordId, const nlohmann::json& options, ExtensionApiReply reply);
    // Saves what outlives a restart; `done` hears whether it reached the disk.
    void store(const std::string& recordId, std::function<void(Status)> done);
    // Builds the lists of the sources that changed on the worker and hands them all to the sink, which
    // compiles only lists it has not compiled before; once the tabs have them, their index is written.
    void applyRules(const std::string& recordId, std::function<void(Status)> done);
    void writeIndex(const std::string& folder, const content_rules::CompiledIndex& index);
    // Builds the lists on the worker without handing them over: a start that only loaded them.
    void prebuildLists(const std::string& recordId);
    // The rule lists in the order the tabs' lists follow: enabled rulesets, dynamic, session.
    static std::vector<RuleList> sourcesOf(const Extension& extension);
    // Reads and checks the extension's rules on the worker, then runs `then` on the main loop.
    void readRulesThen(const std::string& recordId, std::function<void()> then);
    // The rules are in the tabs: calls go on, new pages too.
    void finishStart(const std::string& recordId, Status applied);
    content_rules::CacheInputs cacheInputs(const Extension& extension) const;
    std::size_t enabledStaticRuleCount(const Extension& extension) const;

    FolderFor folderFor_;
    FileOperations& files_;
    ContentRuleSink* sink_ = nullptr;
    std::map<std::string, Extension> extensions_;  // by record id
    std::map<std::string, Prepared> prepared_;
    std::uint64_t loads_ = 0;
    const std::string runToken_;
    WeakAnchor<DeclarativeNetRequestApi> anchor_{this};
    ExtensionFileWorker worker_;
};

}  // namespace quenmar
