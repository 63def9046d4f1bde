/*
 * Drives AlarmsApi on a clock that the tests move by hand, so that minutes of waiting pass at
 * once. Alarms are made and queried through the same call path an extension uses, and what fires
 * is read from the recorded events. The fixture loads one extension with manifest version 3 before
 * each test; alarms belong to the extension's identifier and therefore outlast its unloading.
 */
#include "extensions/engine/api/AlarmsApi.h"

#include <gtest/gtest.h>

#include "ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::callAndWait;

constexpr const char* kAlarmsRecord = "5B3A4C1E-0000-4000-8000-00000000000A";
constexpr const char* kAlarmsIdentifier = "alarmsextension";

// Reads the scheduler's clock, not the system's, in the unit of scheduledTime and when. Expected
// times can therefore be compared exactly.
double nowMilliseconds(const ManualScheduler& scheduler) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now().time_since_epoch()).count());
}

class AlarmsApiTest : public ::testing::Test {
protected:
    AlarmsApiTest() { load(3); }
    // Can be called again for the same record, either to switch the manifest version or to bring
    // the extension back after an unload.
    void load(int manifestVersion) {
        api.extensionLoaded(test::context(kAlarmsRecord, kAlarmsIdentifier, {{"manifest_version", manifestVersion}, {"permissions", {"alarms"}}}));
    }
    Result<json> call(const std::string& method, json arguments) {
        return callAndWait(api, test::caller(kAlarmsRecord, kAlarmsIdentifier), method, std::move(arguments));
    }
    // Lists names in the order the alarms fired, with a repeating alarm once for each firing.
    std::vector<std::string> firedNames() const {
        std::vector<std::string> names;
        for (const auto& event : events.named("alarms.onAlarm")) names.push_back(event.arguments[0]["name"]);
        return names;
    }

    ManualScheduler scheduler;
    test::RecordingEventSink events;
    // Takes references to the scheduler and the sink, so both must be declared before it.
    AlarmsApi api{scheduler, events};
};

TEST_F(AlarmsApiTest, DelayedAlarmFiresOnceAtItsTime) {
    const double start = nowMilliseconds(scheduler);
    ASSERT_TRUE(call("create", json::array({"once", {{"delayInMinutes", 2}}})).ok());
    auto described = call("get", json::array({"once"}));
    ASSERT_TRUE(described.ok());
    // Two minutes are 120 seconds, or 120000 milliseconds, while advance below counts in seconds:
    // nothing may fire at 119 and the alarm fires at 120.
    EXPECT_EQ((*described)["scheduledTime"], start + 120000);
    EXPECT_FALSE(described->contains("periodInMinutes"));

    scheduler.advance(119);
    EXPECT_TRUE(firedNames().empty());
    scheduler.advance(1);
    EXPECT_EQ(firedNames(), std::vector<std::string>{"once"});
    EXPECT_EQ(events.events[0].recordId, kAlarmsRecord);
    EXPECT_EQ(events.events[0].arguments[0]["scheduledTime"], start + 120000);
    scheduler.advance(600);
    EXPECT_EQ(firedNames().size(), 1u);
    // A one-time alarm is gone once it has fired, and get answers null for a name it does not know
    // instead of failing.
    EXPECT_TRUE(call("get", json::array({"once"}))->is_null());
}

TEST_F(AlarmsApiTest, PeriodicAlarmKeepsFiring) {
    ASSERT_TRUE(call("create", json::array({"tick", {{"periodInMinutes", 1}}})).ok());
    // With only a period given, the first firing comes after one full period: 60, 120 and 180
    // seconds make three.
    scheduler.advance(60 * 3);
    EXPECT_EQ(firedNames().size(), 3u);
    EXPECT_EQ((*call("get", json::array({"tick"})))["periodInMinutes"], 1);
}

TEST_F(AlarmsApiTest, WhenIsAnAbsoluteTimeAndAnUnnamedAlarmIsNamedEmpty) {
    const double at = nowMilliseconds(scheduler) + 45000;
    // The info object may stand first when the name is left out.
    ASSERT_TRUE(call("create", json::array({{{"when", at}}})).ok());
    scheduler.advance(45);
    EXPECT_EQ(firedNames(), std::vector<std::string>{""});
}

TEST_F(AlarmsApiTest, ShortDelaysAndPeriodsAreRaisedToTheMinimum) {
    struct Case {
        int manifestVersion;
        json info;
        double expectedSeconds;
    };
    // The minimum is 30 seconds for manifest version 3 and 60 for version 2. A delay of 0.1
    // minutes is 6 seconds and is raised to 30 or 60, while 0.75 minutes is 45 seconds and stays.
    // A period given alone is raised in the same way before it sets the first time.
    const std::vector<Case> cases = {
        {3, {{"delayInMinutes", 0.1}}, 30},
        {3, {{"periodInMinutes", 0.01}}, 30},
        {2, {{"delayInMinutes", 0.1}}, 60},
        {3, {{"delayInMinutes", 0.75}}, 45},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.info.dump());
        load(item.manifestVersion);
        const double start = nowMilliseconds(scheduler);
        ASSERT_TRUE(call("create", json::array({"short", item.info})).ok());
        EXPECT_EQ((*call("get", json::array({"short"})))["scheduledTime"], start + item.expectedSeconds * 1000);
        ASSERT_TRUE(call("clear", json::array({"short"})).ok());
    }
}

TEST_F(AlarmsApiTest, BadInfoIsRefused) {
    struct Case {
        json arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {json::array({"x", {{"when", 1}, {"delayInMinutes", 1}}}), "Cannot set both when and delayInMinutes."},
        {json::array({"x", json::object()}), "Must set at least one of when, delayInMinutes, or periodInMinutes."},
        {json::array({"x", {{"delayInMinutes", "soon"}}}), "Error in invocation of alarms.create: delayInMinutes must be a number."},
        {json::array({42}), "Error in invocation of alarms.create: the name must be a string."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.arguments.dump());
        auto result = call("create", item.arguments);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, item.error);
    }
    // A refused create must leave no alarm behind.
    EXPECT_EQ(*call("getAll", json::array()), json::array());
}

TEST_F(AlarmsApiTest, CreateReplacesClearStopsAndGetAllLists) {
    ASSERT_TRUE(call("create", json::array({"a", {{"delayInMinutes", 1}}})).ok());
    // Creating a name again replaces the alarm and its timer, so "a" is now due at 300 seconds and
    // no longer at 60.
    ASSERT_TRUE(call("create", json::array({"a", {{"delayInMinutes", 5}}})).ok());
    ASSERT_TRUE(call("create", json::array({"b", {{"delayInMinutes", 1}}})).ok());
    EXPECT_EQ(call("getAll", json::array())->size(), 2u);
    EXPECT_EQ(*call("clear", json::array({"b"})), true);
    // The answer tells whether there was an alarm to clear, so the second call gives false.
    EXPECT_EQ(*call("clear", json::array({"b"})), false);
    scheduler.advance(60);
    EXPECT_TRUE(firedNames().empty());  // "a" was moved to five minutes, "b" cleared
    EXPECT_EQ(*call("clearAll", json::array()), true);
    scheduler.advance(600);
    EXPECT_TRUE(firedNames().empty());
    // Clearing must cancel the timers as well, not just forget the alarms.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Due times are 60 seconds for "missed" and 600 for "later". The first passes while the extension
// is unloaded and must stay silent until the load at 120, and the last advance of 480 reaches 600.
TEST_F(AlarmsApiTest, AlarmsOutliveAReloadAndMissedOnesFireOnLoad) {
    ASSERT_TRUE(call("create", json::array({"missed", {{"delayInMinutes", 1}}})).ok());
    ASSERT_TRUE(call("create", json::array({"later", {{"delayInMinutes", 10}}})).ok());
    api.extensionUnloaded(kAlarmsRecord);
    scheduler.advance(120);
    EXPECT_TRUE(firedNames().empty());
    load(3);
    // Runs what the load left due at the present time, without moving the clock.
    scheduler.runDue();
    EXPECT_EQ(firedNames(), std::vector<std::string>{"missed"});
    scheduler.advance(480);
    EXPECT_EQ(firedNames(), (std::vector<std::string>{"missed", "later"}));
}

TEST_F(AlarmsApiTest, RemovedDataTakesTheAlarmsWith) {
    ASSERT_TRUE(call("create", json::array({"a", {{"delayInMinutes", 1}}})).ok());
    bool done = false;
    // Data is removed by identifier, not by record, and here while the extension is still loaded.
    // The running timer has to go with the stored alarm, or "a" would still fire at 60 seconds.
    api.removeData(kAlarmsIdentifier, [&] { done = true; });
    EXPECT_TRUE(done);
    scheduler.advance(120);
    EXPECT_TRUE(firedNames().empty());
    EXPECT_EQ(*call("getAll", json::array()), json::array());
}

TEST_F(AlarmsApiTest, ExtensionsDoNotSeeEachOthersAlarms) {
    const std::string otherRecord = "5B3A4C1E-0000-4000-8000-00000000000B";
    api.extensionLoaded(test::context(otherRecord, "other", {{"permissions", {"alarms"}}}));
    ASSERT_TRUE(call("create", json::array({"mine", {{"delayInMinutes", 1}}})).ok());
    EXPECT_EQ(*callAndWait(api, test::caller(otherRecord, "other"), "getAll", json::array()), json::array());
    // The other extension gets false for a name it does not own, and the alarm must survive the
    // attempt: it still fires below, for its owner only.
    EXPECT_EQ(*callAndWait(api, test::caller(otherRecord, "other"), "clear", json::array({"mine"})), false);
    scheduler.advance(60);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].recordId, kAlarmsRecord);
}

}  // namespace
}  // namespace quenmar
