/*
 * Compiles a content rule per extension and keeps it in step with the content managers attached
 * for that extension. prepare starts an asynchronous compile; compiled stores the outcome, adds
 * the filter to the managers gathered so far and releases the work queued by whenCompiled. An
 * extension has to be prepared before managers are attached, since attach ignores an unknown uuid.
 * Apart from the rules, a signal hook notes which page asked for which new window, and a per-view
 * table remembers the site an extension page was opened for.
 */
#include "extensions/engine/gtk/ExtensionResourceGuard.h"

#include <algorithm>

#include "extensions/engine/ExtensionResourceAccess.h"
#include "foundation/Logger.h"

namespace quenmar {
namespace {

// The 33rd remembered request pushes out the oldest.
constexpr std::size_t kRememberedOpeners = 32;

// A compile can finish after the guard is destroyed. Its callback therefore looks for the guard
// here instead of carrying a pointer to it.
ExtensionResourceGuard* liveGuard = nullptr;

}  // namespace

ExtensionResourceGuard::ExtensionResourceGuard() {
    const auto folder = std::string(g_get_user_cache_dir()) + "/org.quenmar.Quenmar/ExtensionContentRules";
    store_ = GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
    // Every view's request for a new window, before any handler may stop it: which page asked.
    viewClass_ = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);  // its signals exist once the class does
    createSignal_ = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook sees the signal from every web view in the process, so no view has to be
    // connected on its own.
    hook_ = g_signal_add_emission_hook(createSignal_, 0, windowRequested, this, nullptr);
    liveGuard = this;
}

ExtensionResourceGuard::~ExtensionResourceGuard() {
    // Cleared only if it still names this guard, so a newer one stays reachable.
    if (liveGuard == this) liveGuard = nullptr;
    g_signal_remove_emission_hook(createSignal_, hook_);
    g_type_class_unref(viewClass_);
    for (auto& [uuid, rules] : rules_) {
        // The filter is taken out of the managers before the reference held here is dropped,
        // because removal needs the pointer to be valid.
        for (auto& manager : rules.managers)
            if (rules.filter) webkit_user_content_manager_remove_filter(manager.get(), rules.filter);
        if (rules.filter) webkit_user_content_filter_unref(rules.filter);
    }
}

// Returning TRUE keeps the hook installed, and FALSE would remove it, so even calls with nothing
// to record return TRUE. The first value is the view that emitted the signal, the second its
// navigation action.
gboolean ExtensionResourceGuard::windowRequested(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    if (count < 2) return TRUE;
    auto* opener = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    auto* action = static_cast<WebKitNavigationAction*>(g_value_get_boxed(&values[1]));
    auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* asked = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* openerURL = opener ? webkit_web_view_get_uri(opener) : nullptr;
    if (!asked || !openerURL) return TRUE;
    auto& openers = static_cast<ExtensionResourceGuard*>(self)->openers_;
    openers.emplace_back(asked, openerURL);
    if (openers.size() > kRememberedOpeners) openers.pop_front();
    return TRUE;
}

void ExtensionResourceGuard::prepare(const std::string& uuid, const nlohmann::json& manifest, const std::string& baseURL) {
    auto& rules = rules_[uuid];
    // Tells this compile from an earlier one for the same uuid. If an extension is prepared as 1,
    // forgotten and prepared again as 2, the late result of 1 does not match the stored 2 and
    // compiled drops it.
    rules.generation = nextGeneration_++;
    const auto json = extensionResourceRules(manifest, baseURL);
    auto* bytes = g_bytes_new(json.data(), json.size());
    struct Job {
        std::string uuid;
        std::uint64_t generation;
    };
    webkit_user_content_filter_store_save(
        store_.get(), ("extension-" + uuid).c_str(), bytes, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            // The finish call hands over a reference, so each path from here either stores the
            // filter or unrefs it.
            auto* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
            if (!filter) {
                QM_LOG_ERROR(std::string("Could not compile an extension's content rule: ") + (error ? error->message : ""));
                if (error) g_error_free(error);
            }
            if (liveGuard) liveGuard->compiled(job->uuid, job->generation, filter);
            else if (filter) webkit_user_content_filter_unref(filter);
        },
        new Job{uuid, rules.generation});
    // The pending save holds its own reference to the bytes.
    g_bytes_unref(bytes);
}

// Takes over the filter reference. A null filter means the compile failed: that is recorded, and
// the waiting work still runs so that nobody waits forever.
void ExtensionResourceGuard::compiled(const std::string& uuid, std::uint64_t generation, WebKitUserContentFilter* filter) {
    auto found = rules_.find(uuid);
    if (found == rules_.end() || found->second.generation != generation) {
        if (filter) webkit_user_content_filter_unref(filter);
        return;
    }
    auto& rules = found->second;
    rules.filter = filter;
    rules.failed = !filter;
    if (filter)
        for (auto& manager : rules.managers) webkit_user_content_manager_add_filter(manager.get(), filter);
    // Runs after the outcome is stored, so work that asks state sees the decision. The list is
    // swapped out first, so work that changes or forgets this entry cannot disturb the loop.
    for (auto& work : std::exchange(rules.waiting, {})) work();
}

void ExtensionResourceGuard::forget(const std::string& uuid) {
    auto found = rules_.find(uuid);
    if (found == rules_.end()) return;
    // The entry leaves the map before the waiting work runs, so that work finds the extension
    // unknown: state gives none, and whenCompiled runs its work at once instead of queueing it.
    auto rules = std::move(found->second);
    rules_.erase(found);
    for (auto& manager : rules.managers)
        if (rules.filter) webkit_user_content_manager_remove_filter(manager.get(), rules.filter);
    if (rules.filter) webkit_user_content_filter_unref(rules.filter);
    for (auto& work : rules.waiting) work();
}

// During a compile the manager is just listed and compiled adds the filter later; with the rule
// ready it gets the filter here.
void ExtensionResourceGuard::attach(const std::string& uuid, WebKitUserContentManager* manager) {
    auto found = rules_.find(uuid);
    if (found == rules_.end()) return;
    found->second.managers.push_back(GObjectPtr<WebKitUserContentManager>::retain(manager));
    if (found->second.filter) webkit_user_content_manager_add_filter(manager, found->second.filter);
}

void ExtensionResourceGuard::detach(const std::string& uuid, WebKitUserContentManager* manager) {
    auto found = rules_.find(uuid);
    if (found == rules_.end()) return;
    auto& managers = found->second.managers;
    auto it = std::find_if(managers.begin(), managers.end(), [&](const auto& held) { return held.get() == manager; });
    if (it == managers.end()) return;
    if (found->second.filter) webkit_user_content_manager_remove_filter(manager, found->second.filter);
    managers.erase(it);
}

// An unknown extension, a failed compile and a manager that was not attached all give none. For an
// attached manager, pending means the compile is still running.
ExtensionResourceGuard::State ExtensionResourceGuard::state(const std::string& uuid, WebKitUserContentManager* manager) const {
    auto found = rules_.find(uuid);
    if (found == rules_.end() || found->second.failed) return State::none;
    const auto& managers = found->second.managers;
    if (std::none_of(managers.begin(), managers.end(), [&](const auto& held) { return held.get() == manager; })) return State::none;
    return found->second.filter ? State::guarded : State::pending;
}

// Work may run before this call returns, so callers must be ready for that. It is not told the
// outcome and has to ask state.
void ExtensionResourceGuard::whenCompiled(const std::string& uuid, std::function<void()> work) {
    auto found = rules_.find(uuid);
    if (found == rules_.end() || found->second.filter || found->second.failed) return work();
    found->second.waiting.push_back(std::move(work));
}

std::optional<std::string> ExtensionResourceGuard::openerOf(const std::string& url) const {
    // Searched from the newest end: if page A and then page B asked for the same address, B is the
    // answer. Addresses must match exactly.
    for (auto it = openers_.rbegin(); it != openers_.rend(); ++it)
        if (it->first == url) return it->second;
    return std::nullopt;
}

std::optional<std::string> ExtensionResourceGuard::sharedWith(WebKitWebView* view, const std::string& uuid) const {
    auto found = shared_.find(view);
    if (found == shared_.end()) return std::nullopt;
    auto site = found->second.find(uuid);
    return site == found->second.end() ? std::nullopt : std::optional<std::string>(site->second);
}

// Views are keyed by bare pointer with no reference held, so viewGone has to be called when one is
// destroyed; otherwise a new view at the same address would inherit its sites.
void ExtensionResourceGuard::setSharedWith(WebKitWebView* view, const std::string& uuid, const std::string& site) { shared_[view][uuid] = site; }

void ExtensionResourceGuard::clearSharedWith(WebKitWebView* view, const std::string& uuid) {
    auto found = shared_.find(view);
    if (found != shared_.end()) found->second.erase(uuid);
}

void ExtensionResourceGuard::viewGone(WebKitWebView* view) { shared_.erase(view); }

}  // namespace quenmar
