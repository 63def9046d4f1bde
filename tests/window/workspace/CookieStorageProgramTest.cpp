// Cookies of the running browser: the standard session keeps them on disk across launches under the
// program's own folders; a private tab keeps them in memory only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;

// Runs the browser as its own process against a loopback server and checks where its cookies end
// up, both in the requests it sends and in the bytes of the files it leaves. Pages set cookies
// with distinctive values, which are then searched for on disk. Each search comes after the
// browser has been terminated, so what it writes while closing is included.
HttpResponse settingCookie(const std::string& title, const std::string& cookie) {
    auto response = HttpResponse::page(title);
    // Max-Age makes this a persistent cookie, here for one day; without it the cookie would last
    // only for the session. Path=/ lets a cookie set by /login go to /account too.
    response.headers.push_back({"Set-Cookie", cookie + "; Path=/; Max-Age=86400"});
    return response;
}

// Files anywhere under the folder whose bytes hold the text.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    // The error code keeps the walk from throwing: a folder that cannot be opened gives an empty
    // list.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        // An entry whose type cannot be read is skipped too; the increment that follows sets the
        // error anew, so the walk goes on.
        if (!it->is_regular_file(error)) continue;
        std::ifstream file(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

TEST(CookieStorageProgram, ACookieSetBeforeTerminationIsSentAgainAfterTheNextLaunch) {
    test::LoopbackServer server;
    server.route("/login", settingCookie("Logged In", "session=kept-across-launches"));
    server.route("/account", HttpResponse::page("Account Page"));
    test::ProgramHarness harness;
    const pid_t first = harness.launch({server.url("/login")});
    ASSERT_TRUE(harness.waitForWindowTitle("Logged In", 30)) << harness.output(first);
    EXPECT_EQ(harness.terminate(first), 0);

    const auto cookies = harness.dataDirectory() + "/WebsiteData/cookies.sqlite";
    EXPECT_TRUE(std::filesystem::exists(cookies)) << "cookies are kept in SQLite under the data folder";
    // The whole folder is searched because SQLite can hold recent writes in a file beside the
    // database.
    EXPECT_FALSE(filesHolding(harness.dataDirectory() + "/WebsiteData", "kept-across-launches").empty());
    EXPECT_TRUE(std::filesystem::is_directory(harness.cacheHome() + "/org.quenmar.Quenmar/WebsiteData"))
        << "caches live under the program's own cache folder";

    // Both launches use the same harness and so the same folders. /account sets no cookie itself,
    // so the one it receives must come from the first run.
    const pid_t second = harness.launch({server.url("/account")});
    ASSERT_TRUE(harness.waitForWindowTitle("Account Page", 30)) << harness.output(second);
    const auto request = server.waitForRequest("/account", 10);
    ASSERT_TRUE(request);
    EXPECT_NE(request->header("cookie").find("session=kept-across-launches"), std::string::npos)
        << "sent: \"" << request->header("cookie") << "\"";
    EXPECT_EQ(harness.terminate(second), 0);
}

TEST(CookieStorageProgram, APrivateTabsCookieNeverReachesTheDisk) {
    test::LoopbackServer server;
    server.route("/public", settingCookie("Public Page", "visible=standard-cookie-value"));
    server.route("/secret", settingCookie("Secret Page", "hidden=private-cookie-value"));
    test::ProgramHarness harness;
    const pid_t browser = harness.launch({server.url("/public")});
    ASSERT_TRUE(harness.waitForWindowTitle("Public Page", 30)) << harness.output(browser);
    // Keys go to the focused window, so the browser is focused before the shortcut.
    harness.runCommand("xdotool search --onlyvisible --name 'Public Page' windowfocus --sync 2>/dev/null; xdotool key ctrl+shift+n");
    harness.runCommand("sleep 1; xdotool type --delay 20 '" + server.url("/secret") + "'; xdotool key Return");
    // The request shows that the typed address reached the browser; otherwise a missing cookie
    // would prove nothing.
    ASSERT_TRUE(server.waitForRequest("/secret", 20)) << harness.screenshot("private-cookie-typing");
    ASSERT_TRUE(harness.waitForWindowTitle("Secret Page", 20));
    EXPECT_EQ(harness.terminate(browser), 0);

    // This also shows that the search finds a cookie value when one is stored.
    EXPECT_FALSE(filesHolding(harness.dataDirectory(), "standard-cookie-value").empty()) << "the standard tab's cookie is kept";
    // Comparing with an empty list makes a failure print the paths that hold the value.
    EXPECT_EQ(filesHolding(harness.home(), "private-cookie-value"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quenmar
