#pragma once
// chrome.declarativeNetRequest: the manifest's static rulesets, dynamic rules (kept in the extension's
// store folder across restarts) and session rules, carried out by the tabs' content filters. Rules the
// filters cannot carry out are refused naming the rule; a static one is skipped and logged. Reading the
// rulesets, writing the stored rules and building the filter list run on a worker; a call that changes
// rules answers once the tabs have the new list and the stored rules are on disk. When that write fails the
// call fails, and the rules in force stay marked unsaved for the next write.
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
        RuleList rules;  // the ones content filters can carry out
    };
    struct Prepared {
        std::vector<Ruleset> rulesets;
        std::vector<std::string> errors;
        RuleList dynamicRules;
        std::optional<std::set<std::string>> enabledRulesets;  // as the extension last set them
    };

private:
    struct Extension {
        std::string uniqueIdentifier;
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
    };

    void updateRules(const std::string& recordId, bool dynamic, const nlohmann::json& options, ExtensionApiReply reply);
    void updateEnabledRulesets(const std::string& recordId, const nlohmann::json& options, ExtensionApiReply reply);
    // Saves what outlives a restart; `done` hears whether it reached the disk.
    void store(const std::string& recordId, std::function<void(Status)> done);
    // Builds the whole list on the worker and hands it to the sink.
    void applyRules(const std::string& recordId, std::function<void(Status)> done);
    std::size_t enabledStaticRuleCount(const Extension& extension) const;

    FolderFor folderFor_;
    FileOperations& files_;
    ContentRuleSink* sink_ = nullptr;
    std::map<std::string, Extension> extensions_;  // by record id
    std::map<std::string, Prepared> prepared_;
    WeakAnchor<DeclarativeNetRequestApi> anchor_{this};
    ExtensionFileWorker worker_;
};

}  // namespace quenmar
