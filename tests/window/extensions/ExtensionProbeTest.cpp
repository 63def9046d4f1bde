// A small extension against real browser windows: its popup, larger than any popup may be, opens whole on
// the screen from the button at the bottom of the sidebar; its background cannot pin or unpin the
// person's tabs, a refused presentation or private page is listed among its warnings, the idle interval
// rule holds, and the focus and tab events come in the order a switch between private and ordinary tabs
// and a closing window make them.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionPage.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/support/GtkTestSupport.h"
#include "window/web/WebTestSupport.h"
#include "window/workspace/chrome/ChromeInput.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::shellQuote;

// Each test starts with empty folders, its own loopback server and no extension. A test opens a
// window with browserWindow and then calls install, which fills in id and probe. After that, call
// and takeEvents talk to the extension's background through the probe page, while warns reads the
// manager's snapshots directly.
class ExtensionProbe : public ::testing::Test {
protected:
    // The windows and the runtime are optionals so that they are built here, after
    // ensureWebEnvironment, and not together with the fixture object.
    void SetUp() override {
        test::ensureWebEnvironment();
        windows.emplace();
        extensions.emplace(data.path());
    }
    // The order matters. The probe page was built on the runtime's engine, so it goes first, and
    // the windows leave the list of open controllers before they are destroyed. Left to the
    // members' own destruction, which runs in reverse order of declaration, the runtime would go
    // before the windows.
    void TearDown() override {
        probe.reset();
        for (auto& window : windows->all()) window->removeFromOpenWindowControllers();
        windows.reset();
        extensions.reset();
    }

    // A browser window registered as the program's own, showing one loopback page; `height` tall when given.
    WorkspaceController& browserWindow(const std::string& path, std::optional<int> height = std::nullopt) {
        // The route is set before the window opens the address, so the first request already finds
        // its page.
        server.route(path, test::HttpResponse::page("Page " + path));
        auto& window = windows->make();
        if (height) window.window().set_default_size(1200, *height);
        window.registerAsOpen();
        window.open(server.url(path));
        // Waits for three things in turn: the window is mapped, a tab is selected, and that tab
        // has loaded the address. It is an EXPECT because gtest's ASSERT macros work only in
        // functions that return void, and this one returns the window.
        EXPECT_TRUE(test::waitUntil([&] { return window.window().get_mapped() && window.selectedTab() && test::waitForLoad(*window.selectedTab(), server.url(path)); }, 60));
        return window;
    }

    // Installs the probe from a folder, optionally allowed in private tabs, and opens its page.
    void install(bool privateAccess = false) {
        // The package is installed from a copy in the test's temporary folder, not from the source
        // tree. Since the target does not exist yet, cp -r makes it the copy itself and does not
        // nest the fixture folder inside it.
        const auto folder = temp.file("probe-mv3");
        test::runCommand("cp -r " + shellQuote(std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/probe-mv3") + " " + shellQuote(folder));
        // The answer is set before the install begins, so that the prompt finds it waiting.
        test::scriptedDialogs().answerAlert(0);  // Install
        const auto status = extensions->run([&](auto done) { extensions->manager().installPackage(folder, nullptr, std::move(done)); });
        ASSERT_TRUE(status.ok()) << status.error().message;
        // The background answers every later call and takeEvents, so nothing goes on until it is
        // ready.
        ASSERT_TRUE(test::waitUntil([&] { return extensions->engine().readyBackgroundCount() == 1; }, 60));
        ASSERT_FALSE(extensions->manager().records().empty());
        // The data folder is fresh for each test, so the first record is the probe just installed.
        id = extensions->manager().records().front().id;
        if (privateAccess) {
            // Readiness is checked again after the permission changes, so the probe page is opened
            // only while a background is there to answer it.
            ASSERT_TRUE(extensions->run([&](auto done) { extensions->manager().setAllowsPrivateTabs(true, id, std::move(done)); }).ok());
            ASSERT_TRUE(test::waitUntil([&] { return extensions->engine().readyBackgroundCount() == 1; }, 60));
        }
        probe.emplace(extensions->engine(), id, baseURL() + "page.html");
    }

    std::string baseURL() const {
        auto lower = id;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "webkit-extension://" + lower + "/";
    }

    // The background calls chrome.<api>(...arguments): {"value": ...} or {"error": message}.
    json call(const std::string& api, const json& arguments) {
        // Builds the script by pasting JSON into JavaScript, which works because dumped JSON is
        // also a valid JavaScript expression. For call("idle.queryState", [15]) the message
        // carries api: "idle.queryState" and args: [15]. The arguments must therefore be a JSON
        // array, even for a single argument.
        return probe->run("return await chrome.runtime.sendMessage({ type: 'call', api: " + json(api).dump() + ", args: " + arguments.dump() + " });");
    }
    // The events the background heard since the last look, as "name args".
    std::vector<std::string> takeEvents() {
        // Keeps the order in which the background lists the events. The arguments are dumped by
        // nlohmann::json, which sorts object keys by name, so expected strings must write tabId
        // before windowId whatever order the browser used.
        std::vector<std::string> described;
        for (const auto& event : probe->run("return await chrome.runtime.sendMessage({ type: 'events' });"))
            described.push_back(event["name"].get<std::string>() + " " + event["args"].dump());
        return described;
    }
    // Compares whole warnings, not parts of them, and gives false when no snapshot has the probe's
    // id.
    bool warns(const std::string& text) {
        for (const auto& snapshot : extensions->manager().snapshots())
            if (snapshot.id == id) return std::find(snapshot.compatibilityWarnings.begin(), snapshot.compatibilityWarnings.end(), text) != snapshot.compatibilityWarnings.end();
        return false;
    }

    // temp holds the copied package, data what the extension runtime stores.
    test::TempDir temp;
    test::TempDir data;
    test::LoopbackServer server;
    std::optional<test::TestWindows> windows;
    std::optional<test::ExtensionRuntime> extensions;
    std::optional<test::ExtensionPage> probe;
    // Empty until install has run; baseURL, warns and performAction depend on it.
    std::string id;
};

// Both texts must equal the manager's warnings to the letter, as warns looks for an exact match.
constexpr const char* kPresentationWarning = "Pinned tabs, multi-tab selection, and reader mode requested by extensions are not supported.";
constexpr const char* kPrivatePagesWarning = "Extension pages cannot open inside a private browsing session.";

// The window's own place on the screen, as the X server has it: x, y, width, height.
std::array<int, 4> screenGeometry(Gtk::Widget& widget) {
    // A value that the output does not give stays -1.
    std::array<int, 4> geometry{-1, -1, -1, -1};
    // With --shell the tool prints one KEY=value pair on each line.
    const auto output = test::runCommand("xdotool getwindowgeometry --shell " + test::xidOf(widget)).output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // For "WIDTH=1200" the sign is at index 5, so the key is "WIDTH" and the number is read
        // from index 6. Lines without a sign are skipped, and keys other than the four below are
        // ignored.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") geometry[0] = value;
        if (key == "Y") geometry[1] = value;
        if (key == "WIDTH") geometry[2] = value;
        if (key == "HEIGHT") geometry[3] = value;
    }
    return geometry;
}

// Checks the popup in three ways: the size of its widget, the size its page believes it has, and
// its place on the screen relative to the monitor and the button.
TEST_F(ExtensionProbe, ALargePopupOpensWhollyOnTheScreenFromTheSidebarsBottomButton) {
    // Nearly as tall as the screen, so that the sidebar's extensions button sits at its bottom.
    GdkRectangle screen{};
    // g_list_model_get_item hands over a reference, which is released once the geometry has been
    // copied into screen.
    auto* monitor = GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(gdk_display_get_default()), 0));
    gdk_monitor_get_geometry(monitor, &screen);
    g_object_unref(monitor);
    // The window is made 40 pixels shorter than the screen, so a screen of 900 gives 860, enough
    // for the height above 800 awaited below.
    ASSERT_GE(screen.height, 900);
    auto& window = browserWindow("/one", screen.height - 40);
    ASSERT_TRUE(test::waitUntil([&] { return window.window().get_height() > 800; }, 30)) << window.window().get_height();
    install();
    auto anchor = window.layout().extensionsAnchor();
    ASSERT_TRUE(anchor.has_value());
    // The popup is placed from this button, so the button must have stopped moving before the
    // action runs.
    ASSERT_TRUE(test::waitUntilStill(*anchor->widget));

    auto& pages = extensions->engine().pageWindows();
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    auto* popover = pages.popover(id);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->get_parent(), anchor->widget);
    // The web view is the first child inside the popover's content; it is cast to a WebKit view
    // further down.
    auto* view = popover->get_child()->get_first_child();
    ASSERT_NE(view, nullptr);
    // The page asks for 1000 by 900.
    EXPECT_TRUE(test::waitUntil([&] { return popover->get_mapped() && view->get_width() >= 800 && view->get_height() >= 700; }, 60))
        << view->get_width() << "x" << view->get_height();
    EXPECT_EQ(popover->get_position(), Gtk::PositionType::TOP) << "the button is at the bottom of the screen";
    // The wait above is content with at least 800 by 700, which a view still changing size could
    // meet. The exact limits are compared only once it is still.
    ASSERT_TRUE(test::waitUntilStill(*view));
    EXPECT_EQ(view->get_width(), 800) << "the popup's widest";
    EXPECT_EQ(view->get_height(), 700) << "the popup's tallest";
    // The page itself is laid out in that room (and scrolls), not at the size it asked for.
    // Answers may come after the test: each holds the text it fills.
    auto pageSize = std::make_shared<std::string>();
    // Asks the page for its inner size without waiting for the answer. Each request gets its own
    // heap-allocated shared_ptr to the text, so an answer that arrives late still writes to a
    // living string.
    const auto askPageSize = [&] {
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view->gobj()), "innerWidth + 'x' + innerHeight", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over that shared_ptr and frees it on every way out. When the evaluation
                // fails, finish gives null and the text keeps its former value.
                std::unique_ptr<std::shared_ptr<std::string>> answer(static_cast<std::shared_ptr<std::string>*>(data));
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                    // Both the text and the value belong to the caller here, hence g_free for one
                    // and g_object_unref for the other.
                    gchar* text = jsc_value_to_string(value);
                    **answer = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
            },
            new std::shared_ptr<std::string>(pageSize));
    };
    // Asks again on each pass, because an early answer may come from before the page was laid out
    // at its final size.
    EXPECT_TRUE(test::waitUntil([&] {
        askPageSize();
        return *pageSize == "800x700";
    }, test::kWaitSeconds, 1)) << *pageSize;

    // The page's and the button's places on the screen: their windows' places plus their own within them.
    const auto onScreen = [](Gtk::Widget& widget) {
        // Adds three offsets: the window's place on the screen, the widget's place within its
        // native widget, and the shift between that widget and its surface, which covers
        // client-side shadows. With a window at x 300, a widget at 40 and a shadow of 12, the
        // result is 352.
        auto* native = widget.get_native();
        const auto surface = screenGeometry(widget);
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), inNative;
        EXPECT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native->gobj()), &origin, &inNative));
        double shadowX = 0, shadowY = 0;
        gtk_native_get_surface_transform(native->gobj(), &shadowX, &shadowY);
        return std::array<int, 4>{surface[0] + static_cast<int>(inNative.x + shadowX), surface[1] + static_cast<int>(inNative.y + shadowY),
                                  widget.get_width(), widget.get_height()};
    };
    const auto page = onScreen(*view);
    const auto button = onScreen(*anchor->widget);
    // The monitor's own origin is used because it need not be 0, 0.
    EXPECT_GE(page[0], screen.x);
    EXPECT_GE(page[1], screen.y);
    EXPECT_LE(page[0] + page[2], screen.x + screen.width);
    EXPECT_LE(page[1] + page[3], screen.y + screen.height);
    // Y grows downwards, so the popup's bottom edge must not exceed the button's top edge.
    EXPECT_LE(page[1] + page[3], button[1]) << "above the button";
    test::screenshotDisplay("extension-popup-sidebar");
}

// Uses the extension's calls to ask for a pin and to remove one, then checks both what the
// extension is told and what the window really holds.
TEST_F(ExtensionProbe, PinnedTabsStayThePersonsAndTheRefusalIsListed) {
    auto& window = browserWindow("/one");
    install();
    // The person pins the first tab.
    window.pins().togglePin(window.tabs()[0]->id);
    ASSERT_TRUE(window.tabs()[0]->isPinned());
    // The person's own pinning must not count as a request by the extension, so the warning is
    // still absent here.
    EXPECT_FALSE(warns(kPresentationWarning));

    // A pinned tab asked for opens as an ordinary tab.
    server.route("/two", test::HttpResponse::page("Two"));
    // The outer array is the argument list, and its one element is the object with url and pinned.
    const auto created = call("tabs.create", json::array({{{"url", server.url("/two")}, {"pinned", true}}}));
    ASSERT_TRUE(created.contains("value")) << created.dump();
    EXPECT_EQ(created["value"]["pinned"], false);
    ASSERT_EQ(window.tabs().size(), 2u);
    EXPECT_FALSE(window.tabs()[1]->isPinned());
    // Waited for, since the call's answer is no promise that the snapshot already lists the
    // warning.
    EXPECT_TRUE(test::waitUntil([&] { return warns(kPresentationWarning); }, 30));

    // Nor can it take the person's pin away.
    const auto pinned = call("tabs.query", json::array({{{"pinned", true}}}));
    ASSERT_TRUE(pinned["value"].is_array() && pinned["value"].size() == 1u) << pinned.dump();
    // The call succeeds and reports the tab as still pinned; it does not fail with an error. The
    // id comes from the query above, which must find exactly the person's one pinned tab.
    const auto updated = call("tabs.update", json::array({pinned["value"][0]["id"], {{"pinned", false}}}));
    ASSERT_TRUE(updated.contains("value")) << updated.dump();
    EXPECT_EQ(updated["value"]["pinned"], true);
    EXPECT_TRUE(std::any_of(window.tabs().begin(), window.tabs().end(), [](const auto& tab) { return tab->isPinned(); }));
}

TEST_F(ExtensionProbe, ItsOwnPageRefusedInAPrivateWindowIsListed) {
    auto& window = browserWindow("/one");
    // Without private access the query below could not show the private tab to the extension.
    install(true);
    server.route("/secret", test::HttpResponse::page("Secret"));
    auto* secret = window.openBackgroundTab(server.url("/secret"), true, nullptr);
    ASSERT_NE(secret, nullptr);
    ASSERT_TRUE(test::waitForLoad(*secret, server.url("/secret")));
    const auto found = call("tabs.query", json::array({{{"windowType", "normal"}}}));
    json privateTab;
    // If the query answered with an error there is no "value", and the empty array stands in. The
    // loop then finds nothing, and the assertion below prints the whole answer.
    for (const auto& tab : found.value("value", json::array()))
        if (tab["incognito"] == true) privateTab = tab;
    ASSERT_TRUE(privateTab.is_object()) << found.dump();

    struct Case {
        const char* name;
        std::string api;
        json arguments;
    };
    // The two ways for an extension page to reach the private session: a new tab in the private
    // tab's window, and navigation of the private tab. Both give the address relative to the
    // extension.
    const std::vector<Case> cases = {
        {"a new tab", "tabs.create", json::array({{{"url", "page.html"}, {"windowId", privateTab["windowId"]}}})},
        {"the private tab itself", "tabs.update", json::array({privateTab["id"], {{"url", "page.html"}}})},
    };
    for (const auto& c : cases) {
        // The whole object is compared, so an answer that also carried a value would fail. The
        // error's wording differs from that of the warning listed for the person.
        EXPECT_EQ(call(c.api, c.arguments), json({{"error", "Extension pages cannot open inside this browsing session."}})) << c.name;
        EXPECT_TRUE(test::waitUntil([&] { return warns(kPrivatePagesWarning); }, 30)) << c.name;
    }
    // Only the ordinary and the private tab remain, so the refused tabs.create left no empty tab
    // behind.
    EXPECT_EQ(window.tabs().size(), 2u);
}

TEST_F(ExtensionProbe, TheIdleIntervalIsOneWholeNumberOfAtLeastFifteenSeconds) {
    browserWindow("/one");
    install();
    // Two numbers below 15, one above it that is not whole, the right number as text, one argument
    // too many, and none at all. All must give the same message, which names the method called.
    const json refused[] = {json::array({14.5}), json::array({14}), json::array({15.5}), json::array({"15"}), json::array({15, 15}), json::array()};
    for (const char* method : {"queryState", "setDetectionInterval"}) {
        const std::string api = std::string("idle.") + method;
        for (const auto& arguments : refused)
            EXPECT_EQ(call(api, arguments), json({{"error", api + " requires an integer interval of at least 15 seconds."}})) << api << arguments.dump();
    }
    // 15 is the lowest interval allowed. The state depends on the machine that runs the test, so
    // each of the three possible answers is accepted.
    const auto state = call("idle.queryState", json::array({15}));
    ASSERT_TRUE(state.contains("value")) << state.dump();
    EXPECT_TRUE(state["value"] == "active" || state["value"] == "idle" || state["value"] == "locked") << state.dump();
    EXPECT_EQ(call("idle.setDetectionInterval", json::array({15})), json({{"value", nullptr}}));
}

// One real window holds an ordinary and a private tab, which the extension sees as two windows
// with different ids. Switching tabs is therefore a change of window focus for it as well.
TEST_F(ExtensionProbe, FocusComesBeforeActivationAndAClosingWindowsTabsAreOrdinaryRemovals) {
    auto& window = browserWindow("/one");
    // The window must be active before the extension starts to follow the focus, or the later
    // focus event might not come.
    ASSERT_TRUE(test::xdotool("windowfocus --sync " + test::xidOf(window.window())));
    ASSERT_TRUE(test::waitUntil([&] { return window.window().is_active(); }, 30));
    install(true);
    server.route("/secret", test::HttpResponse::page("Secret"));
    auto* secret = window.openBackgroundTab(server.url("/secret"), true, nullptr);
    ASSERT_NE(secret, nullptr);
    ASSERT_TRUE(test::waitForLoad(*secret, server.url("/secret")));
    window.selectTab(*secret);
    const auto tabs = call("tabs.query", json::array({json::object()}));
    ASSERT_TRUE(tabs["value"].is_array() && tabs["value"].size() == 2u) << tabs.dump();
    json ordinary;
    for (const auto& tab : tabs["value"])
        if (tab["incognito"] == false) ordinary = tab;
    // Waits until the extension sees the private side as focused, so that the switch back is a
    // real change.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto focused = call("windows.getLastFocused", json::array());
        return focused.contains("value") && focused["value"]["incognito"] == true;
    }, 30));
    // Drops the events of the setup, which would otherwise mix with the two compared below.
    takeEvents();

    // Back to the ordinary tab of the same window.
    window.selectTab(*window.tabs()[0]);
    std::vector<std::string> events;
    // Each look empties the background's list, and the two events may fall into different looks,
    // so they are gathered here. The exact comparison afterwards catches a wrong order or an extra
    // event gathered by then.
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto& event : takeEvents()) events.push_back(event);
        return events.size() >= 2;
    }, 30));
    const std::vector<std::string> expected = {"windows.onFocusChanged [" + ordinary["windowId"].dump() + "]",
                                               "tabs.onActivated [{\"tabId\":" + ordinary["id"].dump() + ",\"windowId\":" + ordinary["windowId"].dump() + "}]"};
    EXPECT_EQ(events, expected);

    // A second window opened and closed by the extension: its tab goes as any closed tab.
    server.route("/three", test::HttpResponse::page("Three"));
    const auto opened = call("windows.create", json::array({{{"url", server.url("/three")}}}));
    ASSERT_TRUE(opened.contains("value")) << opened.dump();
    const auto second = opened["value"]["id"];
    const auto secondTab = opened["value"]["tabs"][0]["id"];
    EXPECT_EQ(call("windows.remove", json::array({second})), json({{"value", nullptr}}));
    // Clears only the local list. Events from opening the window may still be waiting in the
    // background, which is why the removal is searched for below and the list is not compared as a
    // whole.
    events.clear();
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto& event : takeEvents()) events.push_back(event);
        // rfind with position 0 tests whether the text begins with the event's name.
        return std::any_of(events.begin(), events.end(), [](const auto& event) { return event.rfind("windows.onRemoved", 0) == 0; });
    }, 30)) << testing::PrintToString(events);
    // isWindowClosing is false even though the window's removal closed the tab. With tab 7 in
    // window 4 the text is tabs.onRemoved [7,{"isWindowClosing":false,"windowId":4}].
    const auto removal = "tabs.onRemoved [" + secondTab.dump() + ",{\"isWindowClosing\":false,\"windowId\":" + second.dump() + "}]";
    EXPECT_NE(std::find(events.begin(), events.end(), removal), events.end()) << testing::PrintToString(events);
}

}  // namespace
}  // namespace quenmar
