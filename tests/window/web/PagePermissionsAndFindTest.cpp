// Stored website permissions answer page requests; find in page on a real page.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "web/BrowserPermissions.h"
#include "web/gtk/MessageDialogs.h"
#include "window/support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "window/web/WebTestSupport.h"

namespace quenmar::test {
namespace {

const char* kLocationPage = R"(<html><head><title>Where</title><script>
function ask() {
  window.answer = "pending";
  navigator.geolocation.getCurrentPosition(() => { window.answer = "granted"; },
                                           (e) => { window.answer = "error " + e.code; });
}
</script></head><body>where</body></html>)";

TEST(PagePermissionsTest, StoredDenyAnswersWithoutPromptAndAskPrompts) {
    LoopbackServer server;
    server.route("/where", {200, "text/html", kLocationPage});
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/where"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/where")));
    auto* view = tab.webView().view();
    BrowserPermissions permissions(BrowserSettings::shared().storage());
    const std::string origin = server.url("/");

    permissions.setSitePolicy(BrowserPermissionPolicy::deny, BrowserPermissionFeature::location, origin);
    auto alerts = scriptedDialogs().alerts().size();
    evaluate(view, "ask()");
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "window.answer") == "error 1"; }));
    EXPECT_EQ(scriptedDialogs().alerts().size(), alerts);

    // The engine keeps a page's refusal for the page's lifetime: ask again from a fresh page.
    auto reload = [&] {
        evaluate(view, "window.beforeReload = true");
        webkit_web_view_reload(view);
        ASSERT_TRUE(waitUntil([&] { return evaluate(view, "String(window.beforeReload)") == "undefined"; }));
        ASSERT_TRUE(waitForLoad(tab, server.url("/where")));
    };
    permissions.setSitePolicy(BrowserPermissionPolicy::ask, BrowserPermissionFeature::location, origin);
    reload();
    scriptedDialogs().answerAlert(1);  // "Don't Allow"
    scriptedDialogs().answerCheckbox(false);
    evaluate(view, "ask()");
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "window.answer") == "error 1"; }));
    ASSERT_EQ(scriptedDialogs().alerts().size(), alerts + 1);
    const auto& prompt = scriptedDialogs().alerts().back();
    EXPECT_EQ(prompt.title, "Allow access to Location?");
    EXPECT_EQ(prompt.checkboxTitle, "Remember this choice");
    // Not remembered: the stored answer stays "ask", and the site is recorded as having asked.
    EXPECT_EQ(permissions.sitePolicy(BrowserPermissionFeature::location, origin), BrowserPermissionPolicy::ask);
    EXPECT_EQ(permissions.loadState().value().sites.at("http://127.0.0.1:" + std::to_string(server.port())).requestedFeatures,
              std::set<std::string>{"location"});

    reload();
    scriptedDialogs().answerAlert(1);  // "Don't Allow", remembered
    evaluate(view, "ask()");
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "window.answer") == "error 1"; }));
    EXPECT_EQ(permissions.sitePolicy(BrowserPermissionFeature::location, origin), BrowserPermissionPolicy::deny);
}

TEST(FindInPageTest, FindsCountsAndStepsThroughMatches) {
    LoopbackServer server;
    server.route("/text", {200, "text/html", "<title>Fruit</title><p>apple banana Apple cherry APPLE pear</p>"});
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/text"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/text")));
    auto& find = tab.findController();

    window.showFind();
    EXPECT_TRUE(find.session().isBarVisible());
    find.searchField().set_text("apple");
    ASSERT_TRUE(waitUntil([&] { return !find.session().isSearching() && find.nextButton().get_sensitive(); }));
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 3; }));
    EXPECT_EQ(find.statusLabel().get_text(), "3 matches");
    EXPECT_EQ(evaluate(tab.webView().view(), "window.getSelection().toString()"), "apple");

    int revision = find.session().revision();
    find.search(false);  // next
    ASSERT_TRUE(waitUntil([&] { return !find.session().isSearching(); }));
    EXPECT_GT(find.session().revision(), revision);
    EXPECT_TRUE(find.nextButton().get_sensitive());
    find.search(true);  // previous, wrapping
    ASSERT_TRUE(waitUntil([&] { return !find.session().isSearching(); }));
    EXPECT_TRUE(find.previousButton().get_sensitive());

    find.searchField().set_text("zebra");
    ASSERT_TRUE(waitUntil([&] { return find.statusLabel().get_text() == "Not found"; }));
    EXPECT_FALSE(find.nextButton().get_sensitive());
    EXPECT_FALSE(find.previousButton().get_sensitive());

    find.searchField().set_text("");
    ASSERT_TRUE(waitUntil([&] { return !find.session().isSearching(); }));
    EXPECT_EQ(find.statusLabel().get_text(), "");
    find.hide(true);
    EXPECT_FALSE(find.session().isBarVisible());
}

}  // namespace
}  // namespace quenmar::test

namespace quenmar::test {
namespace {

TEST(SignInTest, CredentialsComeFromOurDialogAndThreeFailuresCancel) {
    LoopbackServer server;
    // "user:secret" in Base64.
    HttpResponse page{200, "text/html", "<title>Inside</title>inside"};
    page.requiredAuthorization = "Basic dXNlcjpzZWNyZXQ=";
    server.route("/inside", page);
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    auto& dialogs = scriptedDialogs();
    auto asked = dialogs.credentialRequests().size();

    dialogs.answerCredentials(Credentials{"user", "wrong"});
    dialogs.answerCredentials(Credentials{"user", "secret"});
    window.open(server.url("/inside"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(tab.webView().view(), "document.title") == "Inside"; }));
    ASSERT_EQ(dialogs.credentialRequests().size(), asked + 2);
    EXPECT_EQ(dialogs.credentialRequests()[asked].title, "Sign in to 127.0.0.1");
    EXPECT_EQ(dialogs.credentialRequests()[asked].detail, "This website requires a username and password.");
    EXPECT_EQ(dialogs.credentialRequests()[asked].realm, "The site says: \u201CTest\u201D");
    EXPECT_EQ(dialogs.credentialRequests()[asked + 1].detail, "The username or password was not accepted.");

    LoopbackServer other;
    HttpResponse locked{200, "text/html", "<title>Locked</title>"};
    locked.requiredAuthorization = "Basic bm9ib2R5Om5vdGhpbmc=";
    other.route("/locked", locked);
    for (int i = 0; i < 3; ++i) dialogs.answerCredentials(Credentials{"a", std::to_string(i)});
    asked = dialogs.credentialRequests().size();
    tab.browser().load(other.url("/locked"));
    waitUntil([&] { return isIdle(tab.webView().view()) && dialogs.credentialRequests().size() >= asked + 3; });
    letTimePass(1.0);  // no fourth question follows
    EXPECT_EQ(dialogs.credentialRequests().size(), asked + 3);  // the fourth challenge is cancelled unasked
}

// The real sign-in dialog names the host in its title, clear of the dialog's top edge, and shows the
// site's realm as the site wrote it: plain text, never markup.
TEST(SignInTest, TheDialogShowsHostAndRealmAsPlainText) {
    ensureWebEnvironment();
    Gtk::Window parent;
    parent.set_default_size(500, 400);
    parent.present();
    ASSERT_TRUE(waitForPaint(parent));
    MessageDialogs dialogs;
    CredentialsRequest request;
    request.title = "Sign in to 127.0.0.1";
    request.detail = "This website requires a username and password.";
    request.realm = "The site says: \u201C<b>Staff</b> & co\u201D";
    request.parent = &parent;
    std::optional<std::optional<Credentials>> answer;
    dialogs.promptCredentials(request, [&](std::optional<Credentials> credentials) { answer = credentials; });
    Gtk::MessageDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* window : Gtk::Window::list_toplevels())
            if (auto* shown = dynamic_cast<Gtk::MessageDialog*>(window); shown && shown->get_mapped()) dialog = shown;
        return dialog && waitForPaint(*dialog);
    }));
    screenshotDisplay("sign-in-dialog");
    std::vector<Gtk::Label*> labels;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) labels.push_back(label);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(*dialog);
    Gtk::Label* title = nullptr;
    Gtk::Label* realm = nullptr;
    for (auto* label : labels) {
        if (label->get_text().raw() == request.title) title = label;
        if (label->get_text().raw() == request.realm) realm = label;
    }
    ASSERT_TRUE(title) << "the title with the host does not show";
    ASSERT_TRUE(realm) << "the realm does not show as the site wrote it";
    EXPECT_FALSE(realm->get_use_markup());
    double x = 0, y = 0;
    ASSERT_TRUE(title->translate_coordinates(*dialog, 0, 0, x, y));
    EXPECT_GE(y, 12) << "the title touches the dialog's top edge";
    ASSERT_TRUE(pressKeys(*dialog, "Escape"));
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 5));
    EXPECT_FALSE(answer && *answer) << "Escape signed in";
}

}  // namespace
}  // namespace quenmar::test
