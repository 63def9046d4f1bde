/*
 * Keeps each extension's content rules, which are static rulesets from its package, saved dynamic
 * rules and session rules held in memory, and has them built into lists that the sink takes. At a
 * start, prepare reads the small files, extensionLoaded either loads the lists compiled earlier or
 * builds new ones, and finishStart lets the waiting calls run. An update puts a new rule list in
 * place, then saves and applies it, and goes back to the old one if it could not be applied. Slow
 * work goes through worker_, and its answers find the extension again by record id, because it may
 * have been unloaded meanwhile.
 */
#include "extensions/engine/api/DeclarativeNetRequestApi.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "data/StoredJson.h"
#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/api/ContentRuleTranslation.h"
#include "extensions/engine/PackageResource.h"
#include "foundation/FileOperations.h"
#include "foundation/Logger.h"
#include "foundation/StorageNotices.h"
#include "web/DocumentGate.h"

namespace quenmar {

using nlohmann::json;

namespace {

// The byte limit for reading the stored rules and each ruleset file: 64 * 1024 * 1024 =
// 67,108,864.
constexpr std::uint64_t kRulesetLimit = 64ull * 1024 * 1024;
constexpr const char* kName = "declarativeNetRequest.";

// A list is never edited once made; an update puts a new one in its place. Worker jobs can
// therefore share it without copying rules, and comparing two pointers tells whether a list is
// still the same one.
DeclarativeNetRequestApi::RuleList ruleList(std::vector<json> rules) {
    return std::make_shared<const std::vector<json>>(std::move(rules));
}

// Gives an array in every case: a manifest, section or list of the wrong type counts as having no
// rulesets, so callers can loop without checks.
json manifestRulesets(const json& manifest) {
    const auto section = manifest.is_object() ? manifest.value("declarative_net_request", json::object()) : json::object();
    const auto resources = section.is_object() ? section.value("rule_resources", json::array()) : json::array();
    return resources.is_array() ? resources : json::array();
}

// A ruleset file's rules that content filters can carry out; the others are reported.
std::vector<json> readableRules(const std::string& rulesetId, const json& parsed, std::vector<std::string>& errors) {
    std::vector<json> rules;
    // Ids are noted only for rules that translate, so a refused rule does not block its id for a
    // later one. Of rules with ids 1, 2, 1 the first two are kept and the third is reported.
    std::set<std::int64_t> ids;
    for (const auto& rule : parsed) {
        if (auto translated = content_rules::translateRule(rule); !translated) {
            errors.push_back("Ruleset \"" + rulesetId + "\": " + translated.error().message);
            continue;
        }
        if (!ids.insert(content_rules::ruleId(rule)).second) {
            errors.push_back("Ruleset \"" + rulesetId + "\": Rule with id " + std::to_string(content_rules::ruleId(rule)) + " does not have a unique ID.");
            continue;
        }
        rules.push_back(rule);
    }
    return rules;
}

// Picks out the rules that count toward kMaxRegexRules; a rule without a condition is not one of
// them.
bool isRegexRule(const json& rule) { return rule.value("condition", json::object()).contains("regexFilter"); }

// Two callbacks, for the write and for the tabs' list; `done` runs once both have been called.
std::pair<std::function<void(Status)>, std::function<void(Status)>> bothDone(std::function<void(Status saved, Status applied)> done) {
    // Shared by the two callbacks, which may be called in either order and long after bothDone has
    // returned.
    struct Outcomes {
        std::optional<Status> saved, applied;
        std::function<void(Status, Status)> done;
        void finishIfComplete() {
            // Taking done out before running it means it runs once, even if one of the callbacks
            // is called again.
            if (saved && applied && done) std::exchange(done, nullptr)(*saved, *applied);
        }
    };
    auto outcomes = std::make_shared<Outcomes>();
    outcomes->done = std::move(done);
    return {[outcomes](Status saved) {
                outcomes->saved = std::move(saved);
                outcomes->finishIfComplete();
            },
            [outcomes](Status applied) {
                outcomes->applied = std::move(applied);
                outcomes->finishIfComplete();
            }};
}

// The message leaves out the path, while the error code is passed on unchanged.
Error notSaved(const Error& error) {
    return failure("Internal error while updating dynamic rules: " + api::failureReasonWithoutPath(error) + ".", error.code);
}

}  // namespace

DeclarativeNetRequestApi::DeclarativeNetRequestApi(FolderFor folderFor, Scheduler& mainLoop, FileOperations& files)
    : folderFor_(std::move(folderFor)), files_(files), runToken_([] {
          // A new token for each object, which cacheInputs adds beside the session change count,
          // since that count is not saved between runs. GLib hands over memory that must be freed,
          // hence the copy before g_free.
          gchar* token = g_uuid_string_random();
          std::string out = token;
          g_free(token);
          return out;
      }()),
      worker_(mainLoop) {}

// Cut before the members go, so answers from the worker or the sink that arrive later find no
// object and stop.
DeclarativeNetRequestApi::~DeclarativeNetRequestApi() { anchor_.cut(); }

std::vector<std::string> DeclarativeNetRequestApi::methods() const {
    return {"updateDynamicRules", "getDynamicRules", "updateSessionRules", "getSessionRules", "updateEnabledRulesets",
            "getEnabledRulesets", "getAvailableStaticRuleCount", "isRegexSupported"};
}

bool DeclarativeNetRequestApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "declarativeNetRequest") ||
           api::manifestListsPermission(context.manifest, "declarativeNetRequestWithHostAccess");
}

json DeclarativeNetRequestApi::bootstrap(const ExtensionApiContext&) const {
    // The limits as extension scripts see them. The separate limits for "unsafe" rules equal the
    // general ones because updateRules counts all rules alike.
    return {{"GUARANTEED_MINIMUM_STATIC_RULES", kGuaranteedStaticRules},
            {"MAX_NUMBER_OF_DYNAMIC_RULES", kMaxDynamicRules},
            {"MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES", kMaxDynamicRules},
            {"MAX_NUMBER_OF_SESSION_RULES", kMaxSessionRules},
            {"MAX_NUMBER_OF_UNSAFE_SESSION_RULES", kMaxSessionRules},
            {"MAX_NUMBER_OF_REGEX_RULES", kMaxRegexRules},
            {"MAX_NUMBER_OF_STATIC_RULESETS", 100},
            {"MAX_NUMBER_OF_ENABLED_STATIC_RULESETS", 50},
            {"DYNAMIC_RULESET_ID", "_dynamic"},
            {"SESSION_RULESET_ID", "_session"}};
}

// Reads what a start needs without touching the state of loaded extensions. The result travels
// through extensionPrepared to extensionLoaded; an extension without the permission gets an empty
// value.
std::any DeclarativeNetRequestApi::prepare(const ExtensionApiContext& context) const {
    if (!isAvailable(context)) return {};
    // Only what is cheap to read: the rules themselves are read once the start knows whether it needs them.
    Prepared prepared;
    const auto resources = manifestRulesets(context.manifest);
    auto package = PackageResources::open(context.packagePath);
    for (const auto& resource : resources) {
        // A ruleset without an id is reported and passed over, and the ones after it are still
        // taken.
        if (!resource.is_object() || !resource.contains("id") || !resource["id"].is_string()) {
            prepared.errors.push_back("A ruleset in \"declarative_net_request.rule_resources\" has no id.");
            continue;
        }
        // The rules start as an empty list and not as null, because enabledStaticRuleCount and the
        // list builder's sources use the pointer without a check.
        Ruleset ruleset{resource["id"].get<std::string>(), resource.value("enabled", false), resource.value("path", std::string()), {}, ruleList({})};
        ruleset.file.id = ruleset.id;
        // File, size and modification time go into the cache inputs, so a changed ruleset file can
        // be told from the one the compiled lists were built from. If the package or the entry
        // cannot be identified, the id alone remains.
        if (auto identity = package ? package->identity(ruleset.path) : std::nullopt)
            ruleset.file = {ruleset.id, identity->file, identity->size, identity->modified};
        prepared.rulesets.push_back(std::move(ruleset));
    }
    prepared.dynamicRules = ruleList({});
    auto& files = files_;
    const auto folder = folderFor_(context.uniqueIdentifier);
    const auto storedPath = joinPath(folder, kStoredRulesFile);
    // A missing, unreadable or malformed file leaves the empty list set above and the manifest's
    // own choice of rulesets.
    if (files.isRegularFile(storedPath)) {
        auto bytes = files.readFile(storedPath, kRulesetLimit);
        auto stored = bytes ? stored_json::parse(*bytes) : Result<json>(bytes.error());
        if (stored && stored->is_object()) {
            std::vector<json> dynamicRules;
            // Taken over unchecked at this point; readRules later drops the ones that do not
            // translate.
            for (const auto& rule : stored->value("dynamicRules", json::array())) dynamicRules.push_back(rule);
            prepared.dynamicRules = ruleList(std::move(dynamicRules));
            // The count goes on from its saved value. Starting over at zero would let different
            // rules reach a count already used in an earlier cache key.
            if (auto changes = stored->find("changes"); changes != stored->end() && changes->is_number_unsigned())
                prepared.dynamicChanges = changes->get<std::uint64_t>();
            if (auto enabled = stored->find("enabledRulesets"); enabled != stored->end() && enabled->is_array()) {
                std::set<std::string> ids;
                for (const auto& id : *enabled)
                    if (id.is_string()) ids.insert(id.get<std::string>());
                // Set only when a list was saved. An empty saved list means that every ruleset was
                // turned off, while no saved list means that the manifest decides.
                prepared.enabledRulesets = std::move(ids);
            }
        }
    }
    const auto indexPath = joinPath(folder, kCompiledIndexFile);
    // The index holds only a key and list names, so a much smaller limit than for rules is enough.
    if (files.isRegularFile(indexPath))
        if (auto text = files.readFile(indexPath, 64 * 1024)) prepared.compiled = content_rules::parseIndex(*text);
    return prepared;
}

DeclarativeNetRequestApi::ReadRules DeclarativeNetRequestApi::readRules(const std::string& packagePath, const std::vector<Ruleset>& rulesets,
                                                                        const RuleList& dynamicRules) {
    // Runs inside a worker job and works from its arguments alone. The result has one list per
    // ruleset in the same order, because readRulesThen pairs them by position.
    ReadRules read;
    auto package = PackageResources::open(packagePath);
    for (const auto& ruleset : rulesets) {
        auto text = package ? package->read(ruleset.path, kRulesetLimit) : Result<std::optional<std::string>>(package.error());
        // Two cases end here: the read failed, or it succeeded but the package has no such file.
        // Only the first has an error message to add.
        if (!text || !*text) {
            read.errors.push_back("Ruleset \"" + ruleset.id + "\": could not read \"" + ruleset.path + "\"" + (text ? "." : ": " + text.error().message));
            // An empty list keeps the positions aligned; leaving it out would give the next
            // ruleset's rules to this one.
            read.rulesets.push_back(ruleList({}));
        } else if (auto parsed = json::parse(**text, nullptr, false); !parsed.is_array()) {
            // Parsing without exceptions yields a discarded value for broken JSON, which is no
            // array either, so bad syntax and a wrong shape share this message.
            read.errors.push_back("Ruleset \"" + ruleset.id + "\": \"" + ruleset.path + "\" is not a JSON list of rules.");
            read.rulesets.push_back(ruleList({}));
        } else {
            read.rulesets.push_back(ruleList(readableRules(ruleset.id, parsed, read.errors)));
        }
    }
    // Dynamic rules that do not translate are left out without a report, unlike those of the
    // package's rulesets.
    std::vector<json> dynamic;
    if (dynamicRules)
        for (const auto& rule : *dynamicRules)
            if (content_rules::translateRule(rule)) dynamic.push_back(rule);
    read.dynamicRules = ruleList(std::move(dynamic));
    return read;
}

void DeclarativeNetRequestApi::extensionPrepared(const ExtensionApiContext& context, std::any prepared) {
    // The pointer form of any_cast gives null for the empty value that prepare returns without the
    // permission, so nothing is kept for such an extension.
    if (auto* made = std::any_cast<Prepared>(&prepared)) prepared_[context.recordId] = std::move(*made);
}

// Collects everything the built lists depend on. The counters stand for the contents of the
// dynamic and session rules, so each change to those lists must raise its counter, or old compiled
// lists would pass for current.
content_rules::CacheInputs DeclarativeNetRequestApi::cacheInputs(const Extension& extension) const {
    content_rules::CacheInputs inputs;
    inputs.extensionVersion = extension.version;
    // Only enabled rulesets go in, in manifest order, so turning one on or off changes the inputs
    // as well.
    for (const auto& ruleset : extension.rulesets)
        if (extension.enabled.count(ruleset.id)) inputs.enabledRulesets.push_back(ruleset.file);
    inputs.dynamicChanges = extension.dynamicChanges;
    inputs.sessionChanges = extension.sessionChanges;
    inputs.runToken = runToken_;
    return inputs;
}

void DeclarativeNetRequestApi::extensionLoaded(const ExtensionApiContext& context) {
    // This test also makes the any_cast below hold, since prepare returns an empty value only when
    // the permission is missing.
    if (!isAvailable(context)) return;
    auto found = prepared_.find(context.recordId);
    // A load without a worker reads here.
    auto prepared = found != prepared_.end() ? std::move(found->second) : std::any_cast<Prepared>(prepare(context));
    // A prepared result serves one load. Left in the map, it would be taken again by a later load,
    // although rules may have been saved in between.
    if (found != prepared_.end()) prepared_.erase(found);
    auto& extension = extensions_[context.recordId];
    extension.uniqueIdentifier = context.uniqueIdentifier;
    extension.packagePath = context.packagePath;
    extension.version = context.manifest.is_object() ? context.manifest.value("version", std::string()) : std::string();
    // Tells this load from earlier ones under the same record id. If the extension goes and
    // returns while a job runs, the number has moved from, say, 3 to 4, and the answer meant for 3
    // is dropped.
    extension.load = ++loads_;
    extension.rulesets = std::move(prepared.rulesets);
    extension.dynamicRules = prepared.dynamicRules ? prepared.dynamicRules : ruleList({});
    // Session rules are never saved, so each load begins without them.
    extension.sessionRules = ruleList({});
    extension.dynamicChanges = prepared.dynamicChanges;
    // The saved choice wins over the manifest as a whole. With "a" and "gone" saved and a manifest
    // listing "a" and "b", only "a" is enabled, even if "b" is on by default.
    for (const auto& ruleset : extension.rulesets)
        if (prepared.enabledRulesets ? prepared.enabledRulesets->count(ruleset.id) > 0 : ruleset.enabledByDefault) extension.enabled.insert(ruleset.id);
    if (sink_)
        for (const auto& error : prepared.errors) sink_->reportError(context.recordId, error);
    // Keeps pages waiting until the rules are in place. It is released by finishStart, or earlier
    // when the compiled lists could be loaded. Without a sink there is nothing to wait for.
    if (sink_) extension.documentHold = DocumentGate::shared().hold();
    const auto recordId = context.recordId;
    // The full start: read the rules, build and apply the lists, then finish. finishStart is
    // reached even when applying failed, so waiting calls are not left hanging.
    const auto compileAndStart = [this, recordId] {
        readRulesThen(recordId, [this, recordId] { applyRules(recordId, [this, recordId](Status applied) { finishStart(recordId, std::move(applied)); }); });
    };
    // The key can be computed only now, as cacheInputs reads the version, rulesets, enabled ids
    // and change counts filled in above.
    if (!sink_ || !prepared.compiled || prepared.compiled->key != content_rules::cacheKey(cacheInputs(extension))) return compileAndStart();
    // Nothing the lists were built from changed: pages wait only for loading them.
    const auto folder = joinPath(folderFor_(extension.uniqueIdentifier), kCompiledFolder);
    const auto load = extension.load;
    sink_->load(recordId, folder, prepared.compiled->names, [this, self = anchor_.ref(), recordId, load, compileAndStart](Status loaded) {
        auto* api = self.get();
        // The empty iterator is a placeholder for a missing object; it is never compared, because
        // !api is tested before it.
        auto found = api ? api->extensions_.find(recordId) : std::map<std::string, Extension>::iterator();
        if (!api || found == api->extensions_.end() || found->second.load != load) return;
        // Lists that the index names but the sink cannot load are built anew, with the pages still
        // held.
        if (!loaded) return compileAndStart();
        // Calls wait for the rules themselves; pages need not. The lists are built meanwhile, so the
        // first update builds only what it changes.
        readRulesThen(recordId, [this, recordId] {
            finishStart(recordId, success());
            prebuildLists(recordId);
        });
        found->second.documentHold.reset();
    });
}

void DeclarativeNetRequestApi::readRulesThen(const std::string& recordId, std::function<void()> then) {
    // The extension must be loaded, since at() throws for an unknown id.
    auto& extension = extensions_.at(recordId);
    worker_.run<std::shared_ptr<ReadRules>>(
        nullptr,
        [packagePath = extension.packagePath, rulesets = extension.rulesets, dynamic = extension.dynamicRules](const std::atomic<bool>&) -> Result<std::shared_ptr<ReadRules>> {
            // The job has its own copies of the path, rulesets and dynamic list, so the extension
            // may change or go while it runs.
            return std::make_shared<ReadRules>(readRules(packagePath, rulesets, dynamic));
        },
        [self = anchor_.ref(), recordId, load = extension.load, then = std::move(then)](Result<std::shared_ptr<ReadRules>> read) {
            auto* api = self.get();
            auto found = api ? api->extensions_.find(recordId) : std::map<std::string, Extension>::iterator();
            // For an extension that has gone or been loaded anew, the continuation is dropped as
            // well; a new load brings its own.
            if (!api || found == api->extensions_.end() || found->second.load != load) return;
            auto& extension = found->second;
            // If the job itself fails, the lists stay as they were and the start still goes on, so
            // calls do not wait for ever.
            if (read) {
                // Pairs the lists with the rulesets by position, within the bounds of both.
                for (std::size_t i = 0; i < extension.rulesets.size() && i < (*read)->rulesets.size(); ++i) extension.rulesets[i].rules = (*read)->rulesets[i];
                extension.dynamicRules = (*read)->dynamicRules;
                if (api->sink_)
                    for (const auto& error : (*read)->errors) api->sink_->reportError(recordId, error);
            }
            then();
        });
}

void DeclarativeNetRequestApi::finishStart(const std::string& recordId, Status applied) {
    if (!applied && sink_) sink_->reportError(recordId, "The extension's content rules could not be applied: " + applied.error().message);
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    // Set before the waiting calls run; otherwise each would find the start unfinished and queue
    // itself again.
    found->second.started = true;
    found->second.documentHold.reset();
    // The queue is moved out of the extension first, so the loop does not depend on the entry
    // still being there after a call has run.
    for (auto& work : std::exchange(found->second.waiting, {})) work();
}

void DeclarativeNetRequestApi::extensionUnloaded(const std::string& recordId) {
    // Also clears what was prepared for a load that never came.
    prepared_.erase(recordId);
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    // Rules whose write failed get one more try as the extension goes.
    if (found->second.edits != found->second.saved) store(recordId, [](Status) {});
    // Comes after the last store, which has to find the extension to put its text together.
    // Answers still on their way then meet no entry.
    extensions_.erase(found);
    if (sink_) sink_->remove(recordId);
}

void DeclarativeNetRequestApi::removeData(const std::string& uniqueIdentifier, std::function<void()> done) {
    const auto folder = folderFor_(uniqueIdentifier);
    worker_.run<bool>(
        nullptr,
        [folder](const std::atomic<bool>&) -> Result<bool> {
            // With an error code these calls do not throw. A file that is missing or cannot be
            // deleted does not stop the others, and done runs either way.
            std::error_code error;
            std::filesystem::remove(joinPath(folder, kStoredRulesFile), error);
            std::filesystem::remove(joinPath(folder, kCompiledIndexFile), error);
            std::filesystem::remove_all(joinPath(folder, kCompiledFolder), error);
            return true;
        },
        [done = std::move(done)](Result<bool>) {
            if (done) done();
        });
}

// Meaningful only once the rules have been read, as the lists are empty until then; call makes
// sure of that by waiting for the start. Rules refused by readableRules are not counted.
std::size_t DeclarativeNetRequestApi::enabledStaticRuleCount(const Extension& extension) const {
    std::size_t count = 0;
    for (const auto& ruleset : extension.rulesets)
        if (extension.enabled.count(ruleset.id)) count += ruleset.rules->size();
    return count;
}

void DeclarativeNetRequestApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = extensions_.find(caller.recordId);
    if (found == extensions_.end()) return reply(failure("The extension is not loaded."));
    auto& extension = found->second;
    if (!extension.started) {
        // Calls that come too early are kept with copies of their arguments, because the
        // references end with this call. finishStart runs them in the order they came.
        extension.waiting.push_back([this, caller, method, arguments, reply = std::move(reply)]() mutable {
            call(caller, method, arguments, std::move(reply));
        });
        return;
    }
    const auto& first = api::argument(arguments, 0);
    // A missing argument counts as empty options, while a value of another wrong type is refused
    // in updateRules.
    if (method == "updateDynamicRules" || method == "updateSessionRules")
        return updateRules(caller.recordId, method == "updateDynamicRules", first.is_null() ? json::object() : first, std::move(reply));
    if (method == "getDynamicRules" || method == "getSessionRules") {
        const auto& rules = method == "getDynamicRules" ? *extension.dynamicRules : *extension.sessionRules;
        std::set<std::int64_t> wanted;
        // Without a ruleIds list all rules are returned; with an empty one, none.
        const bool filtered = first.is_object() && first.contains("ruleIds") && first["ruleIds"].is_array();
        if (filtered)
            for (const auto& id : first["ruleIds"])
                if (id.is_number_integer()) wanted.insert(id.get<std::int64_t>());
        auto out = json::array();
        for (const auto& rule : rules)
            if (!filtered || wanted.count(content_rules::ruleId(rule))) out.push_back(rule);
        return reply(out);
    }
    if (method == "updateEnabledRulesets") return updateEnabledRulesets(caller.recordId, first, std::move(reply));
    if (method == "getEnabledRulesets") {
        auto out = json::array();
        for (const auto& ruleset : extension.rulesets)
            if (extension.enabled.count(ruleset.id)) out.push_back(ruleset.id);
        return reply(out);
    }
    if (method == "getAvailableStaticRuleCount") {
        const auto used = enabledStaticRuleCount(extension);
        // The comparison comes first because the unsigned subtraction would wrap. With a limit of
        // 30 and 12 rules in use the answer is 18, and with 30 or more it is 0.
        return reply(json(used >= kGuaranteedStaticRules ? 0 : kGuaranteedStaticRules - used));
    }
    if (method == "isRegexSupported") {
        if (!first.is_object() || !first.contains("regex") || !first["regex"].is_string())
            return reply(api::invocationError("declarativeNetRequest.isRegexSupported", "\"regex\" must be a string."));
        // An unsupported expression is a normal answer and no error, and the reason is the same
        // text whatever the cause.
        if (content_rules::unsupportedRegex(first["regex"].get<std::string>())) return reply(json{{"isSupported", false}, {"reason", "syntaxError"}});
        return reply(json{{"isSupported", true}});
    }
    reply(failure(kName + method + " is not a function."));
}

// The new list is put together and checked in full on the side, so any refusal before the exchange
// leaves the extension's rules as they were.
void DeclarativeNetRequestApi::updateRules(const std::string& recordId, bool dynamic, const json& options, ExtensionApiReply reply) {
    auto& extension = extensions_.at(recordId);
    const std::string apiMethod = std::string(kName) + (dynamic ? "updateDynamicRules" : "updateSessionRules");
    if (!options.is_object()) return reply(api::invocationError(apiMethod, "options must be an object."));
    const auto removeIds = options.value("removeRuleIds", json::array());
    const auto addRules = options.value("addRules", json::array());
    if (!removeIds.is_array() || !addRules.is_array()) return reply(api::invocationError(apiMethod, "removeRuleIds and addRules must be lists."));
    std::set<std::int64_t> removed;
    // Ids that are not integers are passed over, and an id that no rule has is not an error.
    for (const auto& id : removeIds)
        if (id.is_number_integer()) removed.insert(id.get<std::int64_t>());
    // A reference to the extension's own member, so the assignment further down changes the
    // extension itself.
    auto& current = dynamic ? extension.dynamicRules : extension.sessionRules;
    std::vector<json> rules;
    std::set<std::int64_t> ids;
    // Removal comes before adding, so one call can replace a rule: with rules 1 and 2, removing 2
    // and adding a new 2 works, while adding it without the removal fails as not unique.
    for (const auto& rule : *current) {
        const auto id = content_rules::ruleId(rule);
        if (removed.count(id)) continue;
        rules.push_back(rule);
        ids.insert(id);
    }
    for (const auto& rule : addRules) {
        if (auto translated = content_rules::translateRule(rule); !translated) return reply(translated.error());
        const auto id = content_rules::ruleId(rule);
        // Catches a clash with a rule that stays as well as the same id twice within addRules.
        if (!ids.insert(id).second) return reply(failure("Rule with id " + std::to_string(id) + " does not have a unique ID."));
        rules.push_back(rule);
    }
    // The limit applies to the resulting list, so rules removed in the same call make room for new
    // ones.
    if (rules.size() > (dynamic ? kMaxDynamicRules : kMaxSessionRules))
        return reply(failure(dynamic ? "Dynamic rule count exceeded." : "Session rule count exceeded."));
    // count_if returns a signed number, hence the cast. Dynamic and session rules each have this
    // allowance to themselves.
    if (std::count_if(rules.begin(), rules.end(), isRegexRule) > static_cast<std::ptrdiff_t>(kMaxRegexRules))
        return reply(failure(dynamic ? "Dynamic rule count for regex rules exceeded." : "Session rule count for regex rules exceeded."));
    // Keeps the old list alive for the way back. The new one counts from here on, before it is
    // saved or applied, so a call that follows builds on it.
    auto previous = current;
    current = ruleList(std::move(rules));
    ++(dynamic ? extension.dynamicChanges : extension.sessionChanges);
    auto attempted = current;
    auto [saved, applied] = bothDone([this, recordId, dynamic, previous, attempted, reply = std::move(reply)](Status saved, Status applied) {
        // Rules that were applied but not saved stay in effect although the reply is an error; the
        // gap between edits and saved makes extensionUnloaded try the write again.
        if (applied) return saved ? reply(json()) : reply(notSaved(saved.error()));
        // The list was not taken: the rules go back to what the tabs still have.
        auto found = extensions_.find(recordId);
        if (found != extensions_.end()) {
            auto& rules = dynamic ? found->second.dynamicRules : found->second.sessionRules;
            // Compares the pointers, not the rules. If a later update has already replaced the
            // list, it stays, and this failure is only reported.
            if (rules == attempted) {
                rules = previous;
                // Going back counts as a change too: from count 5 the failed attempt was 6 and the
                // restored rules get 7, so the key of the failed rules is not used for the old
                // ones.
                ++(dynamic ? found->second.dynamicChanges : found->second.sessionChanges);
                if (dynamic) store(recordId, [](Status) {});
                applyRules(recordId, [](Status) {});
            }
        }
        // A folder that takes no writes fails the compiled list too; the failed save is the reason.
        reply(saved ? applied.error() : notSaved(saved.error()));
    });
    // Session rules are not written to disk, so their save is reported as done at once; without
    // that, bothDone would wait for ever.
    if (dynamic) store(recordId, std::move(saved));
    else saved(success());
    applyRules(recordId, std::move(applied));
}

void DeclarativeNetRequestApi::updateEnabledRulesets(const std::string& recordId, const json& options, ExtensionApiReply reply) {
    auto& extension = extensions_.at(recordId);
    if (!options.is_object()) return reply(api::invocationError("declarativeNetRequest.updateEnabledRulesets", "options must be an object."));
    // The changes are made on a copy, so an invalid id anywhere in the lists leaves the enabled
    // set untouched.
    auto enabled = extension.enabled;
    auto known = [&](const std::string& id) {
        return std::any_of(extension.rulesets.begin(), extension.rulesets.end(), [&](const Ruleset& ruleset) { return ruleset.id == id; });
    };
    // Disabling goes first, so an id named in both lists ends up enabled.
    for (const auto& [key, enable] : {std::pair{"disableRulesetIds", false}, std::pair{"enableRulesetIds", true}}) {
        const auto ids = options.value(key, json::array());
        if (!ids.is_array()) return reply(api::invocationError("declarativeNetRequest.updateEnabledRulesets", std::string(key) + " must be a list."));
        for (const auto& id : ids) {
            // One unknown id refuses the whole call; an id that is not a string is shown as its
            // JSON text.
            if (!id.is_string() || !known(id.get<std::string>())) return reply(failure("Invalid ruleset id: " + (id.is_string() ? id.get<std::string>() : id.dump()) + "."));
            if (enable) enabled.insert(id.get<std::string>());
            else enabled.erase(id.get<std::string>());
        }
    }
    // Exchanged before counting because enabledStaticRuleCount reads the extension's own set. The
    // old set is now in the local variable, ready to be exchanged back.
    std::swap(extension.enabled, enabled);
    if (enabledStaticRuleCount(extension) > kGuaranteedStaticRules) {
        // What the extension had stays.
        std::swap(extension.enabled, enabled);
        return reply(failure("The number of enabled static rules exceeds the limit."));
    }
    // When both steps fail, the failed save is the one reported.
    auto [saved, applied] = bothDone([reply = std::move(reply)](Status saved, Status applied) {
        if (!saved) reply(failure("Internal error while updating enabled rulesets: " + api::failureReasonWithoutPath(saved.error()) + ".", saved.error().code));
        else if (!applied) reply(failure("Invalid call to declarativeNetRequest.updateEnabledRulesets(). Failed to apply rules."));
        else reply(json());
    });
    store(recordId, std::move(saved));
    applyRules(recordId, std::move(applied));
}

void DeclarativeNetRequestApi::store(const std::string& recordId, std::function<void(Status)> done) {
    auto found = extensions_.find(recordId);
    // With the extension gone there is nothing to write, and done still runs so that no caller is
    // left waiting.
    if (found == extensions_.end()) return done(success());
    auto& extension = found->second;
    // Numbers this write. The extension counts as saved when saved has caught up with edits.
    const auto edit = ++extension.edits;
    auto enabled = json::array();
    for (const auto& ruleset : extension.rulesets)
        if (extension.enabled.count(ruleset.id)) enabled.push_back(ruleset.id);
    const auto folder = folderFor_(extension.uniqueIdentifier);
    // The whole file is made from the current state here, so the job never reads the extension.
    // Invalid UTF-8 in a rule is replaced, as dump would otherwise throw.
    auto text = json{{"dynamicRules", *extension.dynamicRules}, {"enabledRulesets", enabled}, {"changes", extension.dynamicChanges}}.dump(-1, ' ', false, json::error_handler_t::replace);
    worker_.run<Ok>(
        nullptr,
        [files = &files_, folder, text = std::move(text)](const std::atomic<bool>&) -> Status {
            // The first save may find no folder yet. The atomic write means that an interrupted
            // save does not leave half a file for the next start.
            QM_TRY_STATUS(files->createDirectories(folder));
            return writeFileAtomically(*files, joinPath(folder, kStoredRulesFile), text);
        },
        [self = anchor_.ref(), recordId, folder, edit, done = std::move(done)](Status written) {
            auto* api = self.get();
            auto found = api ? api->extensions_.find(recordId) : std::map<std::string, Extension>::iterator();
            if (api && found != api->extensions_.end()) {
                auto& extension = found->second;
                if (written) {
                    // Keeps the highest number: if write 5 has been confirmed, a later answer for
                    // 4 does not set it back.
                    extension.saved = std::max(extension.saved, edit);
                    extension.saveFailing = false;
                } else if (!std::exchange(extension.saveFailing, true)) {
                    // Logged only for the first of several failures in a row; a successful write
                    // arms it again.
                    Logger::print("Unable to save the content rules of extension " + extension.uniqueIdentifier + ": " + written.error().message);
                }
            }
            if (!written) StorageNotices::shared().writeFailed(joinPath(folder, kStoredRulesFile), written.error().code);
            done(std::move(written));
        });
}

void DeclarativeNetRequestApi::applyRules(const std::string& recordId, std::function<void(Status)> done) {
    auto found = extensions_.find(recordId);
    // Without a sink an update still counts as applied, so its reply can go out.
    if (found == extensions_.end() || !sink_) return done(success());
    auto& extension = found->second;
    auto sources = sourcesOf(extension);
    const auto folder = joinPath(folderFor_(extension.uniqueIdentifier), kCompiledFolder);
    // Numbers this attempt, so its answer can tell whether a newer one has begun since.
    const auto apply = ++extension.applies;
    // Computed together with the sources and before the build, so the key describes the rules that
    // go into these lists even if an update changes the extension meanwhile.
    auto key = content_rules::cacheKey(cacheInputs(extension));
    using Lists = std::vector<ContentRuleList>;
    worker_.run<Lists>(
        nullptr,
        [builder = extension.lists, sources = std::move(sources)](const std::atomic<bool>&) -> Result<Lists> {
            // The job holds shared pointers to the builder and the rule lists, which keeps them
            // alive even if the extension is unloaded during the build.
            return builder->build(sources, kMaxListEntries);
        },
        [self = anchor_.ref(), recordId, folder, apply, key = std::move(key), done = std::move(done)](Result<Lists> built) mutable {
            auto* api = self.get();
            // An extension that went away during the build needs no lists, so this ends as a
            // success and the sink is not called.
            if (!api || !api->sink_ || !api->extensions_.count(recordId)) return done(success());
            if (!built) return done(built.error());
            content_rules::CompiledIndex index{std::move(key), {}};
            for (const auto& list : *built) index.names.push_back(list.name);
            api->sink_->apply(recordId, folder, std::move(*built), [self, recordId, apply, index, done = std::move(done)](Status applied) {
                // The index names the tabs' lists only; an empty list leaves nothing to load.
                auto* api = self.get();
                // If a second attempt began before the first was answered, the first writes no
                // index, as its lists are about to be replaced.
                auto found = api ? api->extensions_.find(recordId) : std::map<std::string, Extension>::iterator();
                if (applied && api && found != api->extensions_.end() && found->second.applies == apply && !index.names.empty())
                    api->writeIndex(api->folderFor_(found->second.uniqueIdentifier), index);
                done(std::move(applied));
            });
        });
}

void DeclarativeNetRequestApi::prebuildLists(const std::string& recordId) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    // The built lists themselves are thrown away; what counts is what the builder, shared with
    // applyRules, has ready afterwards. The sink and the index are not involved.
    worker_.run<Ok>(
        nullptr,
        [builder = found->second.lists, sources = sourcesOf(found->second)](const std::atomic<bool>&) -> Status {
            (void)builder->build(sources, kMaxListEntries);
            return success();
        },
        [](Status) {});
}

// Copies pointers only, not rules. Enabled rulesets come in manifest order, then the dynamic rules
// and last the session rules; the latter two are passed on even when empty.
std::vector<DeclarativeNetRequestApi::RuleList> DeclarativeNetRequestApi::sourcesOf(const Extension& extension) {
    std::vector<RuleList> sources;
    for (const auto& ruleset : extension.rulesets)
        if (extension.enabled.count(ruleset.id)) sources.push_back(ruleset.rules);
    sources.push_back(extension.dynamicRules);
    sources.push_back(extension.sessionRules);
    return sources;
}

void DeclarativeNetRequestApi::writeIndex(const std::string& folder, const content_rules::CompiledIndex& index) {
    // Reached only after the sink has taken the lists, so the index does not name lists that were
    // refused. The text is made before the job starts, which leaves the job independent of the
    // caller's index.
    worker_.run<Ok>(
        nullptr,
        [files = &files_, folder, text = content_rules::indexText(index)](const std::atomic<bool>&) -> Status {
            QM_TRY_STATUS(files->createDirectories(folder));
            return writeFileAtomically(*files, joinPath(folder, kCompiledIndexFile), text);
        },
        // The next start compiles again when it is missing.
        [](Status) {});
}

}  // namespace quenmar
