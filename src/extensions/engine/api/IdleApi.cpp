#include "extensions/engine/api/IdleApi.h"

#include <algorithm>
#include <cmath>

#include "extensions/engine/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

IdleApi::IdleApi(BrowserExtensionHost& host, Scheduler& scheduler, ExtensionEventSink& events)
    : host_(host), scheduler_(scheduler), events_(events), timer_(scheduler) {}

IdleApi::~IdleApi() = default;

bool IdleApi::isAvailable(const ExtensionApiContext& context) const { return api::manifestListsPermission(context.manifest, "idle"); }

int IdleApi::clampInterval(double seconds) {
    if (!std::isfinite(seconds)) return kDefaultIntervalSeconds;
    return static_cast<int>(std::clamp(std::floor(seconds), double(kMinimumIntervalSeconds), double(kMaximumIntervalSeconds)));
}

void IdleApi::extensionLoaded(const ExtensionApiContext& context) {
    if (!isAvailable(context)) return;
    Watch watch;
    if (auto state = host_.idleState(watch.interval)) watch.lastState = *state;
    watches_[context.recordId] = watch;
    schedulePoll();
}

void IdleApi::extensionUnloaded(const std::string& recordId) {
    watches_.erase(recordId);
    if (watches_.empty()) timer_.cancel();
}

void IdleApi::schedulePoll() {
    if (watches_.empty() || timer_.isPending()) return;
    timer_.schedule(kPollSeconds, [this] {
        poll();
        schedulePoll();
    });
}

void IdleApi::poll() {
    for (auto& [recordId, watch] : watches_) {
        auto state = host_.idleState(watch.interval);
        if (!state || *state == watch.lastState) continue;
        watch.lastState = *state;
        events_.dispatchEvent(recordId, "idle.onStateChanged", json::array({*state}));
    }
}

void IdleApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    const json& first = api::argument(arguments, 0);
    if (!first.is_number()) return reply(api::invocationError("idle." + method, "the interval must be a number of seconds."));
    const int interval = clampInterval(first.get<double>());
    if (method == "queryState") {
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
    reply(failure("idle." + method + " is not a function."));
}

}  // namespace quenmar
