/*
 * Answers idle queries and raises idle.onStateChanged by comparing the host's state with the last
 * one seen for each extension. Loading an extension that lists the permission adds a watch and
 * starts a timer that rearms itself after each poll. All watches share that timer, and it is
 * cancelled when the last one goes.
 */
#include "extensions/engine/api/IdleApi.h"

#include "extensions/engine/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

IdleApi::IdleApi(BrowserExtensionHost& host, Scheduler& scheduler, ExtensionEventSink& events)
    : host_(host), scheduler_(scheduler), events_(events), timer_(scheduler) {}

IdleApi::~IdleApi() = default;

bool IdleApi::isAvailable(const ExtensionApiContext& context) const { return api::manifestListsPermission(context.manifest, "idle"); }

void IdleApi::extensionLoaded(const ExtensionApiContext& context) {
    if (!isAvailable(context)) return;
    Watch watch;
    // The starting state is recorded so that the first poll reports a change and not the state at
    // load. If the probe fails, lastState stays empty and the first successful poll does send an
    // event.
    if (auto state = host_.idleState(watch.interval)) watch.lastState = *state;
    watches_[context.recordId] = watch;
    schedulePoll();
}

void IdleApi::extensionUnloaded(const std::string& recordId) {
    watches_.erase(recordId);
    if (watches_.empty()) timer_.cancel();
}

void IdleApi::schedulePoll() {
    // Several extensions may load while the timer is pending; this check keeps them on one timer
    // instead of restarting its wait.
    if (watches_.empty() || timer_.isPending()) return;
    timer_.schedule(kPollSeconds, [this] {
        poll();
        schedulePoll();
    });
}

void IdleApi::poll() {
    for (auto& [recordId, watch] : watches_) {
        auto state = host_.idleState(watch.interval);
        // A failed probe leaves lastState alone, so the next successful one is still compared with
        // the last known state.
        if (!state || *state == watch.lastState) continue;
        watch.lastState = *state;
        events_.dispatchEvent(recordId, "idle.onStateChanged", json::array({*state}));
    }
}

void IdleApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    if (method != "queryState" && method != "setDetectionInterval") return reply(failure("idle." + method + " is not a function."));
    // The same rule as the internal bridge's: one whole number of seconds, at least 15.
    auto checked = BrowserExtensionHost::idleInterval("idle." + method, arguments);
    if (!checked) return reply(checked.error());
    const double interval = *checked;
    if (method == "queryState") {
        // The query uses the interval passed in this call and leaves the extension's watch
        // unchanged.
        auto state = host_.idleState(interval);
        if (!state) return reply(state.error());
        return reply(json(*state));
    }
    if (method == "setDetectionInterval") {
        auto found = watches_.find(caller.recordId);
        // The next look tells the extension if the new interval changes its state.
        if (found != watches_.end()) found->second.interval = interval;
        return reply(json());
    }
}

}  // namespace quenmar
