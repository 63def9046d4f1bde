#pragma once
// chrome.idle over the extension host's probes. State changes are found by looking once a second while an
// extension that may use the namespace is loaded; each extension has its own detection interval.
#include <map>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/BrowserExtensionHost.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class IdleApi final : public ExtensionApi {
public:
    static constexpr int kDefaultIntervalSeconds = 60;
    static constexpr double kPollSeconds = 1;

    IdleApi(BrowserExtensionHost& host, Scheduler& scheduler, ExtensionEventSink& events);
    ~IdleApi() override;

    std::string apiNamespace() const override { return "idle"; }
    std::vector<std::string> methods() const override { return {"queryState", "setDetectionInterval"}; }
    std::vector<std::string> events() const override { return {"onStateChanged"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;

    // Looks at the state now and tells extensions whose state changed (also what the timer does).
    void poll();

private:
    struct Watch {
        double interval = kDefaultIntervalSeconds;
        std::string lastState;
    };
    void schedulePoll();

    BrowserExtensionHost& host_;
    Scheduler& scheduler_;
    ExtensionEventSink& events_;
    std::map<std::string, Watch> watches_;  // by record id
    ScheduledTask timer_;
};

}  // namespace quenmar
