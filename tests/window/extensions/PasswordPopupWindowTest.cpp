// The shipped password manager (a fixture signed with a throwaway key, named by the settings) against a
// real browser window and a loopback login page: it is installed and loaded at start without approval,
// its popup opens in a panel under the focused field (input, textarea, contenteditable, a field in a
// shadow root), a second request moves the panel, a navigation during the field search shows nothing,
// Escape hands the keyboard back to the page and a click in the page closes the panel and reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/gtk/PasswordPopups.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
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

// The 600-pixel user field is wider than the widest anchor the tests expect, and the shadow host
// holds nothing but its input, so a click on the host lands in that input. The mousedown listener
// counts clicks in window.clicks, which lets a test tell whether a click got through to the page.
// The form's submit handler returns false, so the button cannot navigate away.
const char* const kLoginPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Login</title></head>
<body style="margin: 0; font: 16px sans-serif">
<form style="padding: 20px 40px" onsubmit="return false">
<!-- Fields from the top down are asked for from the bottom up: the panel opens below each one. -->
<div style="height: 160px"><span id="host" style="display: inline-block"></span>
  <button id="button" style="width: 100px; height: 30px; margin-left: 20px">Sign in</button></div>
<div style="height: 160px"><div id="editable" contenteditable="true" style="width: 300px; height: 30px; border: 1px solid gray"></div></div>
<div style="height: 190px"><textarea id="notes" style="width: 300px; height: 60px"></textarea></div>
<div><input id="user" style="width: 600px; height: 30px"></div>
</form>
<script>
  const inner = document.getElementById("host").attachShadow({ mode: "open" });
  inner.innerHTML = '<input id="inner" style="width: 200px; height: 30px; margin: 0">';
  window.clicks = 0;
  document.addEventListener("mousedown", () => { window.clicks += 1; });
</script>
</body></html>)HTML";

// Each test starts from a fresh data folder, a packed extension, a running extension runtime and
// one window showing the login page. SetUp builds these in the order they depend on each other,
// and TearDown takes them down in reverse. Tests focus a field with a real click, ask for the
// popup through requestPopup() or the engine, and then look at panel().
class PasswordPopupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureWebEnvironment();
        // The shipped package: the fixture as a CRX signed with a throwaway key.
        const auto source = std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/passwords-mv3";
        const auto zip = temp.file("passwords.zip");
        // The archive is made from inside the fixture folder so that its files sit at the root of
        // the ZIP and not under a parent folder. The archive path is used after the cd, so it must
        // not be relative. The keys folder is created here because the next step is given it.
        test::runCommand("mkdir -p " + shellQuote(temp.file("keys")) + " && cd " + shellQuote(source) + " && zip -q -X -r " + shellQuote(zip) + " .");
        crx = test::makeCrxFixture(temp.file("keys"), zip);
        package = temp.file("passwords.crx");
        test::writeText(package, crx.package);
        server.route("/login", test::HttpResponse{200, "text/html; charset=utf-8", kLoginPage});
        server.route("/elsewhere", test::HttpResponse::page("Elsewhere"));

        // The count is taken before the runtime starts, because that start installs the package.
        // Comparing the two counts shows that loading added no alert, whatever the dialogs had
        // already recorded.
        const auto asked = test::scriptedDialogs().alerts().size();
        extensions.emplace(data.path(), [&](BrowserExtensions::Options& options) {
            // Package and identifier go in together: the file must already be on disk here, and
            // the identifier is the one that belongs to the key it was signed with.
            options.bundledPasswordsPath = package;
            options.bundledPasswordsIdentifier = crx.identifier;
        });
        EXPECT_EQ(test::scriptedDialogs().alerts().size(), asked) << "installed without approval";
        ASSERT_EQ(extensions->manager().records().size(), 1u);
        id = extensions->manager().records()[0].id;
        ASSERT_TRUE(extensions->engine().hasContext(id));
        windows.emplace();
        window = &windows->make();
        window->registerAsOpen();
        window->open(server.url("/login"));
        // The order of the conditions matters: the selected tab is dereferenced by waitForLoad, so
        // it is checked first. Until the window is mapped and has a tab, the wait just tries
        // again.
        ASSERT_TRUE(test::waitUntil([&] { return window->window().get_mapped() && window->selectedTab() && test::waitForLoad(*window->selectedTab(), server.url("/login")); }, 60));
        page = window->webView();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(test::waitForPaint(window->window()));
    }
    // GoogleTest runs this even when an assertion in SetUp stopped it early, so windows may still
    // be empty. The controllers leave the list of open windows while they still exist, then the
    // windows go, and the extension runtime goes last.
    void TearDown() override {
        if (windows)
            for (auto& made : windows->all()) made->removeFromOpenWindowControllers();
        windows.reset();
        extensions.reset();
    }

    std::string baseURL() const {
        std::string lower = id;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "webkit-extension://" + lower + "/";
    }
    // What the extension's own page gets back from asking for its popup.
    json requestPopup() {
        // A page of the extension is opened for this one call. Both outcomes of the promise become
        // a string, "shown" or the text of the error, so a test compares a single value and a
        // refusal does not end the script.
        test::ExtensionPage caller(extensions->engine(), id, baseURL() + "popup.html");
        return caller.run(R"(return await chrome.runtime.sendNativeMessage("quenmar-internal", { api: "action.openPopup", args: [] })
                              .then(() => "shown", (error) => error.message);)");
    }
    // Null when the extension has no panel. The panel is looked up again on each call, so waiting
    // for null notices when it closes; a pointer kept from an earlier call would not.
    PasswordAutoFillPanel* panel() { return extensions->engine().passwordPopups().panel(id); }
    // The field's rectangle in the window content's coordinates, as the panel should point at it.
    Gdk::Rectangle fieldRect(const std::string& script) {
        // The script is an expression that yields the element, which lets it reach into a shadow
        // root where a selector could not. The rectangle is relative to the page's viewport and
        // travels as JSON text.
        const auto text = test::evaluate(page, "(() => { const r = (" + script + ").getBoundingClientRect(); return JSON.stringify([r.x, r.y, r.width, r.height]); })()");
        // No result becomes the text "null", and the parser is told not to throw, so a failed
        // script or bad text ends in a failed expectation and an empty rectangle.
        const auto rect = json::parse(text.value_or("null"), nullptr, false);
        EXPECT_TRUE(rect.is_array()) << text.value_or("");
        if (!rect.is_array()) return {};
        auto* content = window->window().get_child();
        graphene_point_t from = GRAPHENE_POINT_INIT(rect[0].get<float>(), rect[1].get<float>()), to;
        // Moves the corner from the web view's coordinates to those of the window's content, which
        // also contains whatever the window shows around the page.
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(page), content->gobj(), &from, &to));
        // The corner is rounded down, the size to the nearest pixel, and the width is capped at
        // 320: the 600-pixel user field gives 320, while a 200-pixel field keeps its width.
        return Gdk::Rectangle(static_cast<int>(std::floor(to.x)), static_cast<int>(std::floor(to.y)),
                              static_cast<int>(std::lround(std::min(rect[2].get<double>(), 320.0))), static_cast<int>(std::lround(rect[3].get<double>())));
    }

    // Members are destroyed in reverse order, so the folders and the server declared first outlive
    // the runtime and the windows that use them.
    test::TempDir temp, data;
    test::LoopbackServer server;
    test::CrxFixture crx;
    std::string package, id;
    std::optional<test::ExtensionRuntime> extensions;
    std::optional<test::TestWindows> windows;
    // Borrowed from windows, like the page below: both point at the first window and dangle once
    // TearDown resets it.
    WorkspaceController* window = nullptr;
    WebKitWebView* page = nullptr;
};

// The panel is not closed between fields, so from the second field on each request has to move it.
// The second half repeats the request from another window.
TEST_F(PasswordPopupWindow, OpensUnderTheFocusedFieldOnlyOneAtATime) {
    struct Field {
        std::string name;
        std::string click;    // selector for the real click
        std::string element;  // the focused element, found by script
    };
    const std::vector<Field> fields = {
        {"input", "#user", "document.getElementById('user')"},
        {"textarea", "#notes", "document.getElementById('notes')"},
        {"contenteditable", "#editable", "document.getElementById('editable')"},
        {"shadow root", "#host", "document.getElementById('host').shadowRoot.getElementById('inner')"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        ASSERT_TRUE(test::clickElement(page, field.click, 1, false));
        // document.activeElement stops at the host of a shadow root, so the loop goes on into each
        // root until it finds the innermost focused element. For the plain fields it ends at once.
        // The popup is asked for only after this, since focus follows the click with a delay.
        ASSERT_TRUE(test::waitUntil([&] {
            return test::evaluate(page, "(() => { let a = document.activeElement; while (a && a.shadowRoot && a.shadowRoot.activeElement) a = a.shadowRoot.activeElement; return a === " +
                                            field.element + " ? 'yes' : 'no'; })()") == std::optional<std::string>("yes");
        }, 30)) << "click lost";
        EXPECT_EQ(requestPopup(), "shown");
        auto* shown = panel();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return shown->popover()->get_mapped(); }, 30));
        Gdk::Rectangle pointing;
        ASSERT_TRUE(shown->popover()->get_pointing_to(pointing));
        const auto expected = fieldRect(field.element);
        // One pixel of tolerance absorbs differences in rounding between fieldRect() and the
        // panel.
        EXPECT_NEAR(pointing.get_x(), expected.get_x(), 1);
        EXPECT_NEAR(pointing.get_y(), expected.get_y(), 1);
        EXPECT_NEAR(pointing.get_width(), expected.get_width(), 1);
        EXPECT_NEAR(pointing.get_height(), expected.get_height(), 1);
        if (field.name == "input") {
            EXPECT_EQ(pointing.get_width(), 320) << "a wide field gives a narrower anchor";
            // The popup's page may not exist yet, so it is checked before its size is read; the
            // size is reached only after the page has loaded and been measured.
            ASSERT_TRUE(test::waitUntil([&] { return shown->popupPage() && gtk_widget_get_width(GTK_WIDGET(shown->popupPage())) == 300 &&
                                                   gtk_widget_get_height(GTK_WIDGET(shown->popupPage())) == 140; }, 30))
                << "sized to its page";
            EXPECT_EQ(test::runInExtensionPage(shown->popupPage(), "return document.body.innerText.trim();"), "Passwords popup");
            ASSERT_TRUE(test::waitForPaint(*shown->popover()));
            RecordProperty("screenshot", test::screenshotDisplay("password-panel-under-field"));
        }
    }

    // A request in another window closes the panel of the first: one panel in the whole browser.
    GtkWidget* first = GTK_WIDGET(panel()->popover()->gobj());
    // GObject sets this variable to null when the widget is destroyed, so afterwards it is either
    // null or still points at a live widget.
    g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
    auto& other = windows->make();
    other.registerAsOpen();
    other.open(server.url("/login"));
    ASSERT_TRUE(test::waitUntil([&] { return other.window().get_mapped() && other.selectedTab() && test::waitForLoad(*other.selectedTab(), server.url("/login")); }, 60));
    ASSERT_TRUE(test::waitForPaint(other.window()));
    ASSERT_TRUE(test::clickElement(other.webView(), "#user", 1, false));
    ASSERT_TRUE(test::waitUntil([&] { return test::evaluate(other.webView(), "document.activeElement.id") == std::optional<std::string>("user"); }, 30));
    EXPECT_EQ(requestPopup(), "shown");
    ASSERT_NE(panel(), nullptr);
    // panel() searches by extension and not by window, so only the source shows that the panel now
    // belongs to the second window.
    EXPECT_EQ(panel()->source(), other.webView());
    EXPECT_TRUE(first == nullptr || !gtk_widget_get_mapped(first));
    // A widget that is still alive would later write null into this local variable, so the
    // registration is removed before the function returns.
    if (first) g_object_remove_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
}

TEST_F(PasswordPopupWindow, NothingWithoutAFieldOrAfterANavigation) {
    // A button is no field.
    ASSERT_TRUE(test::clickElement(page, "#button", 1, false));
    EXPECT_EQ(requestPopup(), "Enable this extension before opening its controls.");
    EXPECT_EQ(panel(), nullptr);

    // The page goes elsewhere while the field is being looked for.
    ASSERT_TRUE(test::clickElement(page, "#user", 1, false));
    // Focus is confirmed first, so that the refusal below comes from the navigation and not from a
    // missing field.
    ASSERT_TRUE(test::waitUntil([&] { return test::evaluate(page, "document.activeElement.id") == std::optional<std::string>("user"); }, 30));
    std::optional<Status> shown;
    // requestPopup() would wait for the answer. Calling the engine directly returns at once, so
    // the navigation on the next line starts while the request is still open.
    extensions->engine().openPasswordPopup(id, std::nullopt, [&](Result<json> reply) { shown.emplace(reply ? Status(success()) : Status(reply.error())); });
    webkit_web_view_load_uri(page, server.url("/elsewhere").c_str());
    ASSERT_TRUE(test::waitUntil([&] { return shown.has_value(); }, 30));
    EXPECT_FALSE(shown->ok());
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(PasswordPopupWindow, EscapeGivesTheKeyboardBackAndAClickInThePageReachesIt) {
    ASSERT_TRUE(test::clickElement(page, "#user", 1, false));
    ASSERT_TRUE(test::waitUntil([&] { return test::evaluate(page, "document.activeElement.id") == std::optional<std::string>("user"); }, 30));
    ASSERT_EQ(requestPopup(), "shown");
    auto* shown = panel();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shown->popover()->get_mapped(); }, 30));
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(shown->popupPage())));

    // The --sync option waits until the window really has the focus before the key is sent;
    // otherwise Escape could go elsewhere.
    ASSERT_TRUE(test::xdotool("windowfocus --sync " + test::xidOf(window->window()) + " key Escape"));
    EXPECT_TRUE(test::waitUntil([&] { return panel() == nullptr; }, 30)) << "key press lost";
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(page)));
    // Typing goes on in the field.
    ASSERT_TRUE(test::xdotool("windowfocus --sync " + test::xidOf(window->window()) + " type abc"));
    EXPECT_TRUE(test::waitUntil([&] { return test::evaluate(page, "document.getElementById('user').value") == std::optional<std::string>("abc"); }, 30));

    ASSERT_EQ(requestPopup(), "shown");
    ASSERT_NE(panel(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel() && panel()->popover()->get_mapped(); }, 30));
    // The click on the field was already counted, so the test looks for a change from this value
    // and not for a fixed number.
    const auto before = test::evaluate(page, "String(window.clicks)");
    auto* pageWidget = Glib::wrap(GTK_WIDGET(page));
    ASSERT_TRUE(test::xdotool(test::moveTo(*pageWidget, pageWidget->get_width() - 40, pageWidget->get_height() - 40) + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] { return panel() == nullptr; }, 30)) << "click lost";
    EXPECT_TRUE(test::waitUntil([&] { return test::evaluate(page, "String(window.clicks)") != before; }, 30)) << "the click did not reach the page";

    // Choosing another password manager unloads the extension and closes its pages.
    ASSERT_TRUE(test::clickElement(page, "#user", 1, false));
    ASSERT_TRUE(test::waitUntil([&] { return test::evaluate(page, "document.activeElement.id") == std::optional<std::string>("user"); }, 30));
    ASSERT_EQ(requestPopup(), "shown");
    ASSERT_NE(panel(), nullptr);
    ASSERT_TRUE(extensions->run([&](auto done) { extensions->manager().selectPasswordAgent(PasswordAgent::other, std::move(done)); }).ok());
    EXPECT_FALSE(extensions->engine().hasContext(id));
    // The context is gone as soon as the change reports completion, but the panel may close a
    // little later, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return panel() == nullptr; }, 30));
}

}  // namespace
}  // namespace quenmar
