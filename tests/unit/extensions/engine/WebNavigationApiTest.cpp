/*
 * Checks how changes to a tab are turned into page navigation events and which extensions get to
 * hear them. The first two tests call navigationEvents directly with a change, a tab and a time.
 * The others use a fixture in which a fake browser with two tabs stands behind a mirror, and the
 * api writes into a recording sink that the tests read back. Events go in through dispatchEvent,
 * while questions about frames go through callAndWait. The mirror has to be attached and both
 * extensions loaded before either path is used.
 */
#include <gtest/gtest.h>

#include "extensions/engine/api/WebNavigationApi.h"
#include "unit/extensions/engine/ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;

// One normal and one private tab; no extension has private access.
class TwoTabs final : public ExtensionBrowserWindows {
public:
    ExtensionBrowserSnapshot snapshot() override { return picture; }
    void setChangeHandler(std::function<void()>) override {}
    bool hasPrivateAccess(const std::string&) const override { return false; }
    Result<std::int64_t> createTab(const ExtensionNewTab&) override { return failure("no"); }
    Status updateTab(std::int64_t, const ExtensionTabUpdate&) override { return failure("no"); }
    Status removeTab(std::int64_t) override { return failure("no"); }
    Status reloadTab(std::int64_t, bool) override { return failure("no"); }
    Result<std::int64_t> createWindow(const ExtensionNewWindow&) override { return failure("no"); }
    Status updateWindow(std::int64_t, const ExtensionWindowUpdate&) override { return failure("no"); }
    Status removeWindow(std::int64_t) override { return failure("no"); }
    // Drops the reply without calling it, so a test that waited for a script's answer through this
    // class would get none.
    void executeInTab(const std::string&, std::int64_t, const std::string&, bool, ExtensionScriptReply) override {}
    void sendToTab(const std::string&, std::int64_t, std::optional<std::int64_t>, const json&, const json&, ExtensionScriptReply) override {}

    // Public so that SetUp can fill it before the object is handed over; snapshot() returns a copy
    // of it.
    ExtensionBrowserSnapshot picture;
};

// Private tabs go into window 2 and normal ones into window 1, so the two kinds never share a
// window.
ExtensionTabState tabAt(std::int64_t id, const std::string& url, bool incognito) {
    ExtensionTabState tab;
    tab.id = id;
    tab.windowId = incognito ? 2 : 1;
    tab.url = url;
    tab.incognito = incognito;
    return tab;
}

TEST(WebNavigationApi, LoadChangesBecomeNavigationEvents) {
    const auto tab = tabAt(5, "https://example.org/", false);
    struct Case {
        const char* name;
        json changeInfo;
        std::vector<std::string> events;
    };
    // A status outranks an address: the first case carries both and yields no
    // onHistoryStateUpdated. The last two cases show that a change without either, or a null one,
    // yields nothing.
    const std::vector<Case> cases = {
        {"load starts", {{"status", "loading"}, {"url", "https://example.org/"}}, {"onBeforeNavigate", "onCommitted"}},
        {"load ends", {{"status", "complete"}}, {"onDOMContentLoaded", "onCompleted"}},
        {"address without a load", {{"url", "https://example.org/#next"}}, {"onHistoryStateUpdated"}},
        {"title only", {{"title", "Example"}}, {}},
        {"no change info", json(), {}},
    };
    for (const auto& entry : cases) {
        std::vector<std::string> names;
        for (const auto& [name, details] : WebNavigationApi::navigationEvents(entry.changeInfo, tab, 1000)) {
            names.push_back(name);
            EXPECT_EQ(details["tabId"], 5) << entry.name;
            EXPECT_EQ(details["frameId"], 0) << entry.name;
            EXPECT_EQ(details["parentFrameId"], -1) << entry.name;
            // The address comes from the tab, not from the change: the third case reports a change
            // to "#next", yet the details must hold the tab's own address without it.
            EXPECT_EQ(details["url"], "https://example.org/") << entry.name;
            EXPECT_EQ(details["timeStamp"], 1000) << entry.name;
        }
        // Compares the order as well as the names. For the two cases without events the loop above
        // never runs, so this is their whole check.
        EXPECT_EQ(names, entry.events) << entry.name;
    }
}

TEST(WebNavigationApi, CommitsCarryHowTheLoadBegan) {
    for (const std::string transition : {"link", "reload", "form_submit"}) {
        auto tab = tabAt(5, "https://example.org/", false);
        tab.transitionType = transition;
        const auto events = WebNavigationApi::navigationEvents({{"status", "loading"}}, tab, 1000);
        // Stops the test before events[1] is read; that second entry is onCommitted, after
        // onBeforeNavigate.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].second["transitionType"], transition);
    }
}

class WebNavigationReports : public ::testing::Test {
protected:
    void SetUp() override {
        auto windows = std::make_unique<TwoTabs>();
        // The tabs must be set here, because the next line gives the object away and leaves the
        // local pointer empty.
        windows->picture.tabs = {tabAt(1, "https://example.org/", false), tabAt(2, "https://private.example/", true)};
        // The mirror is built with the api and the api then needs the mirror, so the circle is
        // closed by attach once both exist.
        mirror = std::make_shared<ExtensionBrowserMirror>(std::move(windows), api);
        api.attach(mirror);
        // NAV holds the webNavigation permission and TABS does not, which lets one test tell a
        // granted extension from another that merely hears tab events.
        for (const auto& context : {test::context("NAV", "nav", {{"permissions", {"webNavigation"}}}),
                                    test::context("TABS", "tabs", {{"permissions", {"tabs"}}})}) {
            mirror->extensionLoaded(context);
            api.extensionLoaded(context);
        }
    }

    // Declared before api, which is constructed from it; members are built in this order and
    // destroyed in reverse.
    test::RecordingEventSink sink;
    WebNavigationApi api{sink};
    std::shared_ptr<ExtensionBrowserMirror> mirror;
};

TEST_F(WebNavigationReports, OnlyToExtensionsWithThePermissionAndOnlyTabsTheyMaySee) {
    struct Case {
        const char* recordId;
        std::int64_t tabId;
        bool reported;
    };
    // Each refusal has its own cause: TABS lacks the permission, tab 2 is private, and tab 99 is
    // not in the snapshot at all.
    for (const auto& entry : std::vector<Case>{{"NAV", 1, true}, {"TABS", 1, false}, {"NAV", 2, false}, {"NAV", 99, false}}) {
        // The sink keeps adding up, so without this an event from an earlier case could satisfy a
        // later one.
        sink.events.clear();
        api.dispatchEvent(entry.recordId, "tabs.onUpdated", json::array({entry.tabId, {{"status", "complete"}}, json::object()}));
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(sink.events[0].name, "tabs.onUpdated") << "the tabs event itself always passes";
        EXPECT_EQ(!sink.named("webNavigation.onCompleted").empty(), entry.reported) << entry.recordId << " tab " << entry.tabId;
    }
    for (const char* status : {"loading", "complete"}) {
        sink.events.clear();
        // Here the first argument is the tab itself, not an id followed by a change. A tab created
        // while loading must give a commit, one created complete must not.
        api.dispatchEvent("NAV", "tabs.onCreated", json::array({{{"id", 1}, {"status", status}}}));
        EXPECT_EQ(!sink.named("webNavigation.onCommitted").empty(), std::string(status) == "loading") << "a tab made " << status;
    }
    sink.events.clear();
    api.dispatchEvent("NAV", "tabs.onActivated", json::array({{{"tabId", 1}}}));
    EXPECT_EQ(sink.events.size(), 1u) << "other events pass unchanged";
}

TEST_F(WebNavigationReports, FramesAreTheTopFrameOfAVisibleTab) {
    const auto who = test::caller("NAV", "nav");
    // The inner braces make a key and value, the next pair an object, and the outer pair the
    // argument list holding that one object.
    const auto frames = test::callAndWait(api, who, "getAllFrames", json::array({{{"tabId", 1}}}));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0]["frameId"], 0);
    EXPECT_EQ((*frames)[0]["url"], "https://example.org/");
    struct Case {
        const char* name;
        json details;
        bool found;
    };
    for (const auto& entry : std::vector<Case>{{"top frame", {{"tabId", 1}, {"frameId", 0}}, true},
                                               {"other frame", {{"tabId", 1}, {"frameId", 3}}, false},
                                               {"frame id that is no number", {{"tabId", 1}, {"frameId", "0"}}, false},
                                               {"private tab", {{"tabId", 2}, {"frameId", 0}}, false},
                                               {"closed tab", {{"tabId", 99}, {"frameId", 0}}, false}}) {
        const auto frame = test::callAndWait(api, who, "getFrame", json::array({entry.details}));
        // A frame that is not found is still a successful call; the answer is then just not an
        // object.
        ASSERT_TRUE(frame) << entry.name;
        EXPECT_EQ(frame->is_object(), entry.found) << entry.name;
        if (entry.found) {
            EXPECT_EQ((*frame)["url"], "https://example.org/") << entry.name;
        }
    }
    EXPECT_TRUE(test::callAndWait(api, who, "getAllFrames", json::array({{{"tabId", 2}}}))->is_null());
    // An argument that is not an object fails the call itself, unlike the unknown tabs and frames
    // above.
    EXPECT_FALSE(test::callAndWait(api, who, "getFrame", json::array({"1"})));
}

}  // namespace
}  // namespace quenmar
