// The fixture extension against real browser windows: its tabs and windows calls act on them and report
// the right ids and indexes, also for a tab the person moved; private tabs stay out of its sight; its
// popup opens at the extensions button sized to its page and closes on Escape and on a click in the
// page; its options page opens in a window of its own; a request for more access asks the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "app/gtk/GtkDialogs.h"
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

class ExtensionWindowsAndPages : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureWebEnvironment();
        windows.emplace();
        extensions.emplace(data.path());
    }
    void TearDown() override {
        for (auto& window : windows->all()) window->removeFromOpenWindowControllers();
        windows.reset();
        extensions.reset();
    }

    // A browser window registered as the program's own, showing one loopback page.
    WorkspaceController& browserWindow(const std::string& path) {
        server.route(path, test::HttpResponse::page("Page " + path));
        auto& window = windows->make();
        window.registerAsOpen();
        window.open(server.url(path));
        EXPECT_TRUE(test::waitUntil([&] { return window.window().get_mapped() && window.selectedTab() && test::waitForLoad(*window.selectedTab(), server.url(path)); }, 60));
        return window;
    }

    // Installs the fixture from a folder; gives its record id.
    std::string install() {
        const auto folder = temp.file("pages-mv3");
        test::runCommand("cp -r " + shellQuote(std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/pages-mv3") + " " + shellQuote(folder));
        test::scriptedDialogs().answerAlert(0);  // Install
        const auto status = extensions->run([&](auto done) { extensions->manager().installPackage(folder, nullptr, std::move(done)); });
        EXPECT_TRUE(status.ok()) << status.error().message;
        EXPECT_TRUE(test::waitUntil([&] { return extensions->engine().readyBackgroundCount() == 1; }, 60));
        return extensions->manager().records().empty() ? std::string() : extensions->manager().records().front().id;
    }

    static std::string baseURL(std::string id) {
        for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "webkit-extension://" + id + "/";
    }

    ::testing::AssertionResult sawEvent(test::ExtensionPage& page, const std::string& name, const std::function<bool(const json&)>& matches) {
        json events;
        const bool seen = test::waitUntil([&] {
            events = page.run("return await chrome.runtime.sendMessage({ type: 'events' });");
            if (!events.is_array()) return false;
            return std::any_of(events.begin(), events.end(), [&](const json& event) { return event.value("name", "") == name && matches(event["args"]); });
        }, 30);
        if (seen) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " not among " << events.dump();
    }

    test::TempDir temp;
    test::TempDir data;
    test::LoopbackServer server;
    std::optional<test::TestWindows> windows;
    std::optional<test::ExtensionRuntime> extensions;
};

TEST_F(ExtensionWindowsAndPages, TabsAndWindowsActOnTheRealWindowAndReportChanges) {
    auto& window = browserWindow("/one");
    const auto id = install();
    ASSERT_FALSE(id.empty());
    test::ExtensionPage page(extensions->engine(), id, baseURL(id) + "options.html");
    const auto query = "return (await chrome.tabs.query({})).map((t) => ({ id: t.id, index: t.index, url: t.url, windowId: t.windowId, active: t.active }));";

    auto listed = page.run(query);
    ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed.dump();
    EXPECT_EQ(listed[0]["url"], server.url("/one"));
    EXPECT_EQ(listed[0]["index"], 0);
    const auto first = listed[0]["id"].get<std::int64_t>();
    const auto windowId = listed[0]["windowId"];

    // A background tab at the end of the window.
    server.route("/two", test::HttpResponse::page("Two"));
    const auto created = page.run("const t = await chrome.tabs.create({ url: '" + server.url("/two") + "', active: false });"
                                  "return { id: t.id, index: t.index, windowId: t.windowId, active: t.active };");
    ASSERT_TRUE(created.contains("id")) << created.dump();
    EXPECT_EQ(created["index"], 1);
    EXPECT_EQ(created["windowId"], windowId);
    EXPECT_EQ(created["active"], false);
    ASSERT_EQ(window.tabs().size(), 2u);
    EXPECT_EQ(window.selectedTab(), window.tabs()[0].get());
    const auto second = created["id"].get<std::int64_t>();
    EXPECT_TRUE(test::waitForLoad(*window.tabs()[1], server.url("/two")));

    // Activation through the extension selects the tab in the window.
    page.run("await chrome.tabs.update(" + std::to_string(second) + ", { active: true }); return true;");
    EXPECT_EQ(window.selectedTab(), window.tabs()[1].get());
    EXPECT_TRUE(sawEvent(page, "tabs.onActivated", [&](const json& args) { return args[0]["tabId"] == second; }));

    // The person moves the new tab to the front: the extension hears of it and sees the new order.
    window.moveTab(window.tabs()[1]->id, 0);
    EXPECT_TRUE(sawEvent(page, "tabs.onMoved", [&](const json& args) {
        return args[0] == second && args[1]["fromIndex"] == 1 && args[1]["toIndex"] == 0 && args[1]["windowId"] == windowId;
    }));
    listed = page.run(query);
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    EXPECT_EQ(listed[0]["id"], second);
    EXPECT_EQ(listed[0]["index"], 0);
    EXPECT_EQ(listed[1]["id"], first);
    EXPECT_EQ(listed[1]["index"], 1);

    page.run("await chrome.tabs.remove(" + std::to_string(second) + "); return true;");
    EXPECT_EQ(window.tabs().size(), 1u);
    EXPECT_TRUE(sawEvent(page, "tabs.onRemoved", [&](const json& args) { return args[0] == second; }));

    // A popup window of a requested size, which the extension that opened it may close.
    server.route("/three", test::HttpResponse::page("Three"));
    const auto opened = page.run("const w = await chrome.windows.create({ url: '" + server.url("/three") +
                                 "', type: 'popup', width: 500, height: 400 });"
                                 "return { id: w.id, type: w.type, tabs: w.tabs.length, incognito: w.incognito };");
    ASSERT_TRUE(opened.contains("id")) << opened.dump();
    EXPECT_EQ(opened["type"], "popup");
    EXPECT_EQ(opened["tabs"], 1);
    EXPECT_EQ(opened["incognito"], false);
    ASSERT_EQ(windows->all().size(), 2u);
    auto& popup = *windows->all()[1];
    EXPECT_TRUE(popup.isPopup());
    EXPECT_EQ(popup.window().property_default_width().get_value(), 500);
    EXPECT_EQ(popup.window().property_default_height().get_value(), 400);
    EXPECT_TRUE(sawEvent(page, "windows.onCreated", [&](const json& args) { return args[0]["id"] == opened["id"]; }));
    auto all = page.run("return (await chrome.windows.getAll()).map((w) => w.id);");
    EXPECT_EQ(all.size(), 2u) << all.dump();
    EXPECT_EQ(page.run("await chrome.windows.remove(" + opened["id"].dump() + "); return 'closed';"), "closed");
    EXPECT_TRUE(sawEvent(page, "windows.onRemoved", [&](const json& args) { return args[0] == opened["id"]; }));
    EXPECT_EQ(page.run("return (await chrome.windows.getAll()).map((w) => w.id);"), json::array({windowId}));
    // Refused requests open nothing.
    EXPECT_EQ(page.run("try { await chrome.windows.create({ incognito: true }); return 'opened'; } catch (e) { return e.message; }"),
              "Extensions cannot open private windows.");
    EXPECT_EQ(page.run("try { await chrome.windows.remove(" + windowId.dump() + "); return 'closed'; } catch (e) { return e.message; }"),
              "An extension can close only a window it opened.");

    // A private tab beside the ordinary one: invisible to an extension without private access.
    server.route("/secret", test::HttpResponse::page("Secret"));
    auto* secret = window.openBackgroundTab(server.url("/secret"), true, nullptr);
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(test::waitForLoad(*secret, server.url("/secret")));
    window.selectTab(*secret);
    listed = page.run("return (await chrome.tabs.query({})).map((t) => ({ url: t.url, incognito: t.incognito }));");
    EXPECT_EQ(listed, json::array({{{"url", server.url("/one")}, {"incognito", false}}}));
    all = page.run("return (await chrome.windows.getAll({ populate: true })).map((w) => ({ incognito: w.incognito, tabs: w.tabs.length }));");
    EXPECT_EQ(all, json::array({{{"incognito", false}, {"tabs", 1}}}));
    EXPECT_EQ(page.run("const w = await chrome.windows.getLastFocused(); return w.incognito;"), false);
}

TEST_F(ExtensionWindowsAndPages, PopupOptionsPageAndAPermissionPrompt) {
    auto& window = browserWindow("/page");
    const auto id = install();
    ASSERT_FALSE(id.empty());
    auto& pages = extensions->engine().pageWindows();

    // The toolbar action shows the popup at the extensions button, sized to its page (520 by 460).
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    auto* popover = pages.popover(id);
    ASSERT_NE(popover, nullptr);
    auto anchor = window.layout().extensionsAnchor();
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(popover->get_parent(), anchor->widget);
    auto* view = popover->get_child()->get_first_child();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return popover->get_mapped() && view->get_width() == 520 && view->get_height() == 460; }, 60))
        << view->get_width() << "x" << view->get_height();
    // Asking again brings the same popup forward.
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    EXPECT_EQ(pages.popover(id), popover);

    // A request for more access from the popup: the prompt names the extension, lists the request and
    // its hour; the answer reaches the page.
    auto& dialogs = test::scriptedDialogs();
    const auto asked = dialogs.alerts().size();
    dialogs.answerAlert(0);
    const auto granted = test::runInExtensionPage(WEBKIT_WEB_VIEW(view->gobj()),
                                                  "return await chrome.permissions.request({ permissions: ['notifications'], origins: ['http://localhost/*'] });");
    EXPECT_EQ(granted, true);
    ASSERT_EQ(dialogs.alerts().size(), asked + 1);
    EXPECT_EQ(dialogs.alerts().back().title, "Allow Pages Fixture additional access?");
    EXPECT_EQ(dialogs.alerts().back().detail,
              "\u2022 notifications\n\u2022 Read and change data on http://localhost/*\n\nAdditional access lasts for one hour.");
    EXPECT_EQ(dialogs.alerts().back().buttons, (std::vector<std::string>{"Allow for One Hour", "Cancel"}));
    EXPECT_EQ(test::runInExtensionPage(WEBKIT_WEB_VIEW(view->gobj()), "return await chrome.permissions.contains({ permissions: ['notifications'] });"), true);

    // Escape closes the popup.
    ASSERT_TRUE(test::xdotool("windowfocus --sync " + test::xidOf(window.window()) + " key Escape"));
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) == nullptr; }, 30)) << "key press lost";

    // So does a click in the page.
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    ASSERT_NE(pages.popover(id), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) && pages.popover(id)->get_mapped(); }, 30));
    auto* pageView = GTK_WIDGET(window.webView());
    ASSERT_NE(pageView, nullptr);
    auto* pageWidget = Glib::wrap(pageView);
    ASSERT_TRUE(test::xdotool(test::moveTo(*pageWidget, pageWidget->get_width() - 40, pageWidget->get_height() - 40) + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) == nullptr; }, 30)) << "click lost";

    // Each request for the options page opens a window of its own, 760 by 560.
    ASSERT_TRUE(extensions->manager().openOptionsPage(id).ok());
    ASSERT_TRUE(extensions->manager().openOptionsPage(id).ok());
    const auto options = pages.optionsWindows(id);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_TRUE(test::waitUntil([&] { return options[0]->get_mapped() && options[0]->get_width() == 760 && options[0]->get_height() == 560; }, 30))
        << options[0]->get_width() << "x" << options[0]->get_height();
    EXPECT_EQ(options[0]->get_title(), "Pages Fixture");

    // The extension stops: its pages go with it.
    ASSERT_TRUE(extensions->run([&](auto done) { extensions->manager().setEnabled(false, id, std::move(done)); }).ok());
    EXPECT_TRUE(test::waitUntil([&] { return pages.optionsWindows(id).empty(); }, 30));
}

// The person answers the popup's request for more access with the pointer: the popup steps aside for the
// question (nothing covers it), the click on it reaches it without closing the popup, and the answer
// reaches the popup's page, which comes back.
TEST_F(ExtensionWindowsAndPages, APopupStaysOpenWhileThePersonAnswersItsQuestion) {
    auto& window = browserWindow("/page");
    const auto id = install();
    ASSERT_FALSE(id.empty());
    auto& pages = extensions->engine().pageWindows();
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    auto* popover = pages.popover(id);
    ASSERT_NE(popover, nullptr);
    auto* view = WEBKIT_WEB_VIEW(popover->get_child()->get_first_child()->gobj());
    ASSERT_TRUE(test::waitUntil([&] { return popover->get_mapped() && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view); }, 60));

    GtkDialogs real;
    Dialogs::setShared(&real);
    struct Restore {
        ~Restore() { Dialogs::setShared(&test::scriptedDialogs()); }
    } restore;
    test::runInExtensionPage(view, "window.answer = chrome.permissions.request({ permissions: ['notifications'] }); return true;");
    Gtk::MessageDialog* question = nullptr;
    auto questionShown = [&] {
        question = nullptr;
        for (auto* window : Gtk::Window::list_toplevels())
            if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_mapped()) question = dialog;
        return question != nullptr;
    };
    ASSERT_TRUE(test::waitUntil(questionShown, 30));
    auto* allow = question->get_widget_for_response(0);
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(dynamic_cast<Gtk::Button*>(allow)->get_label(), "Allow for One Hour");
    ASSERT_TRUE(test::waitForPaint(*allow));
    EXPECT_FALSE(popover->get_mapped());
    ASSERT_TRUE(test::xdotool(test::moveTo(*allow, allow->get_width() / 2.0, allow->get_height() / 2.0) + " click 1"));
    // The click reached the question (it went) or closed the popup instead.
    EXPECT_TRUE(test::waitUntil([&] { return !questionShown() || pages.popover(id) != popover; }, 30));
    ASSERT_EQ(pages.popover(id), popover) << "the click closed the popup";
    EXPECT_FALSE(questionShown()) << "the click did not reach the question";
    EXPECT_EQ(test::runInExtensionPage(view, "return await window.answer;"), true);
    EXPECT_EQ(test::runInExtensionPage(view, "return await chrome.permissions.contains({ permissions: ['notifications'] });"), true);
    // Answered, the popup is back and closes on a click elsewhere again.
    ASSERT_TRUE(test::waitUntil([&] { return popover->get_mapped(); }, 30));
    auto* pageWidget = Glib::wrap(GTK_WIDGET(window.webView()));
    ASSERT_TRUE(test::xdotool(test::moveTo(*pageWidget, pageWidget->get_width() - 40, pageWidget->get_height() - 40) + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) == nullptr; }, 30)) << "click lost";
}

// The window a popup points at goes while the popup is open: the popup goes with it, nothing is left
// attached to the destroyed button.
TEST_F(ExtensionWindowsAndPages, APopupGoesWithItsWindow) {
    browserWindow("/page");
    const auto id = install();
    ASSERT_FALSE(id.empty());
    auto& pages = extensions->engine().pageWindows();
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    ASSERT_TRUE(test::waitUntil([&] { return pages.popover(id) && pages.popover(id)->get_mapped(); }, 60));

    for (auto& window : windows->all()) window->removeFromOpenWindowControllers();
    windows->all().clear();
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) == nullptr; }, 30));
    test::settleMainLoop();
    // A new popup opens in the next window.
    browserWindow("/next");
    ASSERT_TRUE(extensions->manager().performAction(id).ok());
    EXPECT_TRUE(test::waitUntil([&] { return pages.popover(id) && pages.popover(id)->get_mapped(); }, 60));
}

}  // namespace
}  // namespace quenmar
