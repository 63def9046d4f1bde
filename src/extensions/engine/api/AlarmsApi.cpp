/*
 * Keeps named alarms per unique identifier and turns each one into a scheduler task while its
 * extension is loaded. create stores an alarm and arms it, the task comes back through fire, and
 * fire either arms the next period or erases the alarm before it sends the event. Unloading
 * cancels the tasks but keeps the alarms, so that the next load can arm them again from their
 * stored times. A non-zero task in an alarm means a task is waiting, so whatever drops or replaces
 * an alarm must cancel that task first.
 */
#include "extensions/engine/api/AlarmsApi.h"

#include <cmath>

#include "extensions/engine/ApiArguments.h"

namespace quenmar {
namespace {

using nlohmann::json;

double millisecondsSinceEpoch(Date date) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Fractions of a millisecond survive as far as the tick of Date allows; the cast drops the rest.
Date dateFromMilliseconds(double milliseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

// Goes through seconds as a double, so fractional minutes count: 0.5 becomes 30 seconds.
Date addMinutes(Date date, double minutes) {
    return date + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(minutes * 60));
}

bool isFiniteNumber(const json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

}  // namespace

AlarmsApi::AlarmsApi(Scheduler& scheduler, ExtensionEventSink& events) : scheduler_(scheduler), events_(events) {}

AlarmsApi::~AlarmsApi() {
    // The waiting tasks hold a bare this, so none may outlive the object.
    for (auto& [identifier, extension] : extensions_) disarm(extension);
}

bool AlarmsApi::isAvailable(const ExtensionApiContext& context) const {
    return api::manifestListsPermission(context.manifest, "alarms");
}

void AlarmsApi::extensionLoaded(const ExtensionApiContext& context) {
    loadedRecords_[context.recordId] = context.uniqueIdentifier;
    // Finds the entry of an earlier load if there is one, with its alarms; only the record and the
    // minimum are set anew.
    auto& extension = extensions_[context.uniqueIdentifier];
    extension.recordId = context.recordId;
    extension.minimumMinutes = api::manifestVersion(context.manifest) >= 3 ? kMinimumMinutesMV3 : kMinimumMinutesMV2;
    for (auto& [name, alarm] : extension.alarms) arm(context.uniqueIdentifier, alarm);
}

void AlarmsApi::extensionUnloaded(const std::string& recordId) {
    auto loaded = loadedRecords_.find(recordId);
    if (loaded == loadedRecords_.end()) return;
    auto found = extensions_.find(loaded->second);
    loadedRecords_.erase(loaded);
    // After a reload the entry may already belong to a newer record. If A loads, then B under the
    // same identifier, unloading A must leave B's timers running.
    if (found == extensions_.end() || found->second.recordId != recordId) return;
    disarm(found->second);
    found->second.recordId.clear();
}

void AlarmsApi::removeData(const std::string& uniqueIdentifier, std::function<void()> done) {
    if (auto found = extensions_.find(uniqueIdentifier); found != extensions_.end()) {
        disarm(found->second);
        found->second.alarms.clear();
    }
    // The caller is answered even when the identifier has no alarms.
    if (done) done();
}

void AlarmsApi::disarm(Extension& extension) {
    for (auto& [name, alarm] : extension.alarms) {
        if (alarm.task) scheduler_.cancel(alarm.task);
        alarm.task = 0;
    }
}

void AlarmsApi::arm(const std::string& identifier, Alarm& alarm) {
    if (alarm.task) scheduler_.cancel(alarm.task);
    // A time already past gives a delay of 0 rather than a negative one, which is how an overdue
    // alarm fires soon after loading.
    const double seconds = std::max(0.0, std::chrono::duration<double>(alarm.scheduled - scheduler_.clock().now()).count());
    const std::string name = alarm.name;
    // The task carries copies of the two keys, not a pointer to the alarm, because the alarm may
    // be replaced or erased before the task runs; fire looks it up again.
    alarm.task = scheduler_.postAfter(seconds, [this, identifier, name] { fire(identifier, name); });
}

void AlarmsApi::fire(const std::string& identifier, const std::string& name) {
    auto extension = extensions_.find(identifier);
    if (extension == extensions_.end()) return;
    auto found = extension->second.alarms.find(name);
    if (found == extension->second.alarms.end()) return;
    Alarm& alarm = found->second;
    // This task has run, so its id is cleared before arm could try to cancel it.
    alarm.task = 0;
    // Taken before the changes below: the event must report the time that just fired, and a
    // one-time alarm is gone by the time the event is sent.
    const json described = describe(alarm);
    const std::string recordId = extension->second.recordId;
    if (alarm.periodMinutes) {
        // The next time follows the one just fired; a machine that slept skips the missed ones.
        const Date now = scheduler_.clock().now();
        alarm.scheduled = addMinutes(alarm.scheduled, *alarm.periodMinutes);
        // With a period of 5 minutes, an alarm due at 12:00 that fires at 12:17 would next be due
        // at 12:05, which is past, so it moves to 12:22, counted from now.
        if (alarm.scheduled <= now) alarm.scheduled = addMinutes(now, *alarm.periodMinutes);
        arm(identifier, alarm);
    } else {
        extension->second.alarms.erase(found);
    }
    // Sent last, when the map is already in its new state, so a listener that creates or clears
    // alarms in answer meets no half-changed entry.
    if (!recordId.empty()) events_.dispatchEvent(recordId, "alarms.onAlarm", json::array({described}));
}

json AlarmsApi::describe(const Alarm& alarm) {
    json out = {{"name", alarm.name}, {"scheduledTime", millisecondsSinceEpoch(alarm.scheduled)}};
    if (alarm.periodMinutes) out["periodInMinutes"] = *alarm.periodMinutes;
    return out;
}

Result<json> AlarmsApi::create(Extension& extension, const std::string& identifier, const json& arguments) {
    // create(name?, alarmInfo): a leading string is the name.
    std::string name;
    json info = json::object();
    const json& first = api::argument(arguments, 0);
    if (first.is_string()) {
        name = first.get<std::string>();
        info = api::argument(arguments, 1);
    } else if (first.is_object()) {
        // Without a name the alarm is stored under the empty string, so a second unnamed create
        // replaces the first.
        info = first;
    } else if (!first.is_null()) {
        return api::invocationError("alarms.create", "the name must be a string.");
    } else {
        info = api::argument(arguments, 1);
    }
    if (!info.is_object()) return api::invocationError("alarms.create", "alarmInfo must be an object.");

    std::optional<double> when, delay, period;
    for (auto [key, slot] : {std::pair{"when", &when}, std::pair{"delayInMinutes", &delay}, std::pair{"periodInMinutes", &period}}) {
        auto it = info.find(key);
        // An explicit null counts as a missing key.
        if (it == info.end() || it->is_null()) continue;
        if (!isFiniteNumber(*it)) return api::invocationError("alarms.create", std::string(key) + " must be a number.");
        *slot = it->get<double>();
    }
    // A period may go with either of the two, but only one of them can set the first time.
    if (when && delay) return failure("Cannot set both when and delayInMinutes.");
    if (!when && !delay && !period) return failure("Must set at least one of when, delayInMinutes, or periodInMinutes.");

    const double minimum = extension.minimumMinutes;
    // Values that are too small are raised, not refused: a delay of 0.1 becomes 0.5 under manifest
    // version 3 and 1 under version 2.
    if (delay && *delay < minimum) delay = minimum;
    if (period && *period < minimum) period = minimum;

    const Date now = scheduler_.clock().now();
    Alarm alarm;
    alarm.name = name;
    alarm.periodMinutes = period;
    // An absolute time is not held to the minimum. Otherwise the first firing is one delay from
    // now, or one period when no delay is given.
    if (when) alarm.scheduled = dateFromMilliseconds(*when);
    else alarm.scheduled = addMinutes(now, delay ? *delay : *period);

    auto existing = extension.alarms.find(name);
    // Replacing an alarm of the same name adds none, so it still works at the limit.
    if (existing == extension.alarms.end() && extension.alarms.size() >= kMaximumAlarms)
        return failure("An extension can have at most 500 alarms.");
    // The assignment below overwrites the old task id; a task left waiting would fire the new
    // alarm at the old time.
    if (existing != extension.alarms.end() && existing->second.task) scheduler_.cancel(existing->second.task);
    auto& stored = extension.alarms[name] = alarm;
    // While no record is loaded the alarm is only stored, and extensionLoaded arms it later.
    if (!extension.recordId.empty()) arm(identifier, stored);
    return json();
}

void AlarmsApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    if (caller.uniqueIdentifier.empty()) return reply(failure("The extension identity is missing."));
    auto& extension = extensions_[caller.uniqueIdentifier];
    // Only a record noted as loaded can fill an empty recordId; otherwise the entry counts as
    // unloaded and new alarms get no timer.
    if (extension.recordId.empty() && loadedRecords_.count(caller.recordId)) extension.recordId = caller.recordId;
    const json& first = api::argument(arguments, 0);
    // create is exempt because its first argument may be the alarmInfo object.
    if (!first.is_null() && !first.is_string() && method != "create")
        return reply(api::invocationError("alarms." + method, "the name must be a string."));
    // A missing name means the empty string, the same key create uses for an unnamed alarm.
    const std::string name = first.is_string() ? first.get<std::string>() : "";

    if (method == "create") return reply(create(extension, caller.uniqueIdentifier, arguments));
    if (method == "get") {
        auto found = extension.alarms.find(name);
        // An unknown name is answered with null, not with an error.
        return reply(found == extension.alarms.end() ? json() : describe(found->second));
    }
    if (method == "getAll") {
        json all = json::array();
        for (const auto& [key, alarm] : extension.alarms) all.push_back(describe(alarm));
        return reply(all);
    }
    if (method == "clear") {
        auto found = extension.alarms.find(name);
        if (found == extension.alarms.end()) return reply(json(false));
        if (found->second.task) scheduler_.cancel(found->second.task);
        extension.alarms.erase(found);
        return reply(json(true));
    }
    if (method == "clearAll") {
        // The task ids live in the alarms, so cancelling has to come before clearing.
        disarm(extension);
        extension.alarms.clear();
        return reply(json(true));
    }
    reply(failure("alarms." + method + " is not a function."));
}

}  // namespace quenmar
