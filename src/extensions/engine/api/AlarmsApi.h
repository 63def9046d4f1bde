#pragma once
// chrome.alarms on the project's scheduler. Alarms belong to the extension's unique identifier and stay
// for the rest of the run when the extension is reloaded; an alarm that fell due while the extension was
// unloaded fires once when it is loaded again.
#include <map>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class AlarmsApi final : public ExtensionApi {
public:
    // Minimum delay and period in minutes; unpacked extensions in development would be exempt in other
    // browsers, but every extension here is installed.
    static constexpr double kMinimumMinutesMV3 = 0.5;
    static constexpr double kMinimumMinutesMV2 = 1.0;
    static constexpr std::size_t kMaximumAlarms = 500;

    AlarmsApi(Scheduler& scheduler, ExtensionEventSink& events);
    ~AlarmsApi() override;

    std::string apiNamespace() const override { return "alarms"; }
    std::vector<std::string> methods() const override { return {"create", "get", "getAll", "clear", "clearAll"}; }
    std::vector<std::string> events() const override { return {"onAlarm"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;
    void removeData(const std::string& uniqueIdentifier, std::function<void()> done) override;

private:
    struct Alarm {
        std::string name;
        Date scheduled;
        std::optional<double> periodMinutes;
        TaskId task = 0;
    };
    struct Extension {
        std::string recordId;  // empty while unloaded
        double minimumMinutes = kMinimumMinutesMV3;
        std::map<std::string, Alarm> alarms;
    };

    Result<nlohmann::json> create(Extension& extension, const std::string& identifier, const nlohmann::json& arguments);
    void arm(const std::string& identifier, Alarm& alarm);
    void fire(const std::string& identifier, const std::string& name);
    void disarm(Extension& extension);
    static nlohmann::json describe(const Alarm& alarm);

    Scheduler& scheduler_;
    ExtensionEventSink& events_;
    std::map<std::string, Extension> extensions_;        // by unique identifier
    std::map<std::string, std::string> loadedRecords_;  // record id -> unique identifier
};

}  // namespace quenmar
