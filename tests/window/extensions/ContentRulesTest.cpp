// Content rules with the real program and the real engine: a fixture extension's static rules block an
// image and a script of a loopback page and let the rest through (the server sees only what was let
// through), a dynamic rule its background adds at run time takes effect without a reload and is still
// there, not compiled again, after a restart (nor are the static rules compiled again for it); disabling the extension lets everything through at once,
// and private tabs get the rules only with private access.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include <nlohmann/json.hpp>

#include "base/BrowserSettings.h"
#include "extensions/engine/api/ContentRuleTranslation.h"
#include "extensions/engine/api/DeclarativeNetRequestApi.h"
#include "extensions/engine/api/gtk/WebKitContentFilters.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/support/GtkTestSupport.h"
#include "window/support/WebViewTestSupport.h"

namespace quenmar {
namespace {

using test::shellQuote;

// Lists as the rules namespace hands them over, each under a name of its own; `helperSized` pads each
// with harmless entries up to the size that goes to the helper when there is one.
std::vector<ContentRuleList> namedLists(const std::vector<std::string>& texts, const std::string& name, bool helperSized = false) {
    std::vector<ContentRuleList> lists;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto text = texts[i];
        if (helperSized) {
            auto entries = nlohmann::json::parse(text);
            for (int k = 0; text.size() <= WebKitContentFilters::kParsedHereBytes; ++k) {
                entries.insert(entries.begin(), nlohmann::json{{"trigger", {{"url-filter", "never-requested-" + std::to_string(k)}}}, {"action", {{"type", "block"}}}});
                if (k % 100 == 99) text = entries.dump();
            }
        }
        lists.push_back({name + "-" + std::to_string(i), std::make_shared<const std::string>(std::move(text))});
    }
    return lists;
}

const char* kResources[] = {"/blocked.png", "/allowed.png", "/dynamic.png", "/priority-allowed.png", "/blocked.js", "/allowed.js"};

class ContentRules : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/page.html", [](const test::HttpRequest& request) {
            const auto version = request.query();
            std::string body = "<!DOCTYPE html><html><head><title>Rules page</title></head><body>";
            for (const char* image : {"/blocked.png", "/allowed.png", "/dynamic.png", "/priority-allowed.png"})
                body += std::string("<img src=\"") + image + "?" + version + "\">";
            for (const char* script : {"/blocked.js", "/allowed.js"}) body += std::string("<script src=\"") + script + "?" + version + "\"></script>";
            body += "<script>addEventListener(\"load\", () => fetch(\"/page-done?" + version + "\"));</script></body></html>";
            return test::HttpResponse{200, "text/html", body};
        });
        for (const char* image : {"/blocked.png", "/allowed.png", "/dynamic.png", "/priority-allowed.png"})
            server.route(image, test::HttpResponse{200, "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"});
        for (const char* script : {"/blocked.js", "/allowed.js"}) server.route(script, test::HttpResponse{200, "text/javascript", ";"});
        for (const char* path : {"/background-ready", "/command-done", "/page-done"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
        server.route("/command", [this](const test::HttpRequest&) {
            test::HttpResponse response{200, "application/json", addDynamic.exchange(false) ? "{\"addDynamic\":true}" : "{}"};
            response.headers.push_back({"Access-Control-Allow-Origin", "*"});
            return response;
        });
    }

    // Installs the fixture into `dataDirectory`'s store folder as the store would; gives the record id.
    std::string install(const std::string& dataDirectory) {
        const auto source = temp.file("rules-mv3");
        test::runCommand("cp -r " + shellQuote(std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/rules-mv3") + " " + shellQuote(source));
        test::writeText(source + "/background.js", "const reportOrigin = \"" + server.origin() + "\";\n" + test::readText(source + "/background.js"));
        const auto store = dataDirectory + "/WebExtensions";
        test::runCommand("mkdir -p " + shellQuote(store));
        const auto result = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return nlohmann::json::parse(test::readText(store + "/installed.json")).at(0).at("id").get<std::string>();
    }

    bool requested(const std::string& path, int visit) const {
        const auto target = path + "?v=" + std::to_string(visit);
        for (const auto& request : server.requestsFor(path))
            if (request.target == target) return true;
        return false;
    }
    // The page's resources the server saw on that visit, once the page has finished loading.
    std::set<std::string> seenOnVisit(int visit) const {
        EXPECT_TRUE(test::waitUntil([&] { return requested("/page-done", visit); }, 60)) << "visit " << visit;
        std::set<std::string> seen;
        for (const char* path : kResources)
            if (requested(path, visit)) seen.insert(path);
        return seen;
    }
    nlohmann::json lastBody(const std::string& path) const {
        const auto requests = server.requestsFor(path);
        return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body, nullptr, false);
    }
    // Names and change times of the compiled filters; they live under the lower-case record id.
    std::string compiledFilters(const std::string& dataDirectory, std::string id) const {
        for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto folder = dataDirectory + "/Extension Storage/" + id + "/" + DeclarativeNetRequestApi::kCompiledFolder;
        return test::runCommand("cd " + shellQuote(folder) + " && stat -c '%n %Y.%y' *").output;
    }

    static inline const std::set<std::string> kStaticRulesApplied = {"/allowed.png", "/dynamic.png", "/priority-allowed.png", "/allowed.js"};
    static inline const std::set<std::string> kEverything = {std::begin(kResources), std::end(kResources)};

    test::TempDir temp;
    test::LoopbackServer server;
    std::atomic<bool> addDynamic{false};
};

TEST_F(ContentRules, StaticAndDynamicRulesBlockWhatTheyNameInTheProgramAndOutliveARestartWithoutRecompiling) {
    test::ProgramHarness harness;
    const auto id = install(harness.dataDirectory());
    auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    const auto ready = lastBody("/background-ready");
    EXPECT_EQ(ready["enabled"], nlohmann::json({"main"}));
    EXPECT_EQ(ready["available"], 30000 - 4) << "the redirect rule is not counted";
    EXPECT_EQ(ready["dynamic"], nlohmann::json::array());

    harness.launch({server.url("/page.html?v=1")});
    EXPECT_EQ(seenOnVisit(1), kStaticRulesApplied) << harness.output(pid);
    std::string staticList;
    ASSERT_TRUE(test::waitUntil([&] {
        staticList = compiledFilters(harness.dataDirectory(), id);
        return std::count(staticList.begin(), staticList.end(), '\n') == 1;
    }, 30)) << staticList;

    // A dynamic rule added at run time; a redirect is refused by name.
    addDynamic = true;
    ASSERT_TRUE(server.waitForRequest("/command-done", 60)) << harness.output(pid);
    const auto done = lastBody("/command-done");
    EXPECT_NE(done["redirect"].get<std::string>().find("Rule with id 100"), std::string::npos) << done.dump();
    ASSERT_EQ(done["dynamic"].size(), 1u) << done.dump();
    harness.launch({server.url("/page.html?v=2")});
    auto withDynamic = kStaticRulesApplied;
    withDynamic.erase("/dynamic.png");
    EXPECT_EQ(seenOnVisit(2), withDynamic);
    // The dynamic rule has a list of its own; the static rules' list stays as it was compiled.
    std::string compiled;
    ASSERT_TRUE(test::waitUntil([&] {
        compiled = compiledFilters(harness.dataDirectory(), id);
        return std::count(compiled.begin(), compiled.end(), '\n') == 2;
    }, 30)) << compiled;
    EXPECT_NE(compiled.find("ContentRuleList-"), std::string::npos) << compiled;
    EXPECT_NE(compiled.find(staticList), std::string::npos) << compiled << "\nbefore:\n" << staticList;
    EXPECT_EQ(harness.output(pid).find("CRITICAL"), std::string::npos) << harness.output(pid);
    // Restart with the page: it waits for the rules, the dynamic rule is still there, and the list is loaded,
    // not compiled again.
    ASSERT_TRUE(harness.terminate(pid).has_value());
    pid = harness.launch({server.url("/page.html?v=3")});
    EXPECT_EQ(seenOnVisit(3), withDynamic) << harness.output(pid);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/background-ready").size() == 2; }, 60)) << harness.output(pid);
    EXPECT_EQ(lastBody("/background-ready")["dynamic"].size(), 1u);
    EXPECT_EQ(compiledFilters(harness.dataDirectory(), id), compiled);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

TEST_F(ContentRules, DisablingLetsRequestsThroughAtOnceAndPrivateTabsNeedPrivateAccess) {
    ASSERT_TRUE(test::ensureGtk());
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<test::MemorySettingsStorage>()));
    test::TempDir data;
    const auto id = install(data.path());
    {
        test::ExtensionRuntime runtime(data.path());
        test::AttachedTab tab(runtime.engine(), false);
        test::AttachedTab privateTab(runtime.engine(), true);
        ASSERT_TRUE(test::waitUntil([&] { return server.wasRequested("/background-ready"); }, 60));
        // The rule the filters cannot carry out is in the extension's error log, by id.
        const auto errors = runtime.engine().errors(id);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Rule with id 3"), std::string::npos) << errors[0];

        auto visit = [&](test::AttachedTab& where, int number) {
            EXPECT_TRUE(where.window.loadAndWait(server.url("/page.html?v=" + std::to_string(number))));
            return seenOnVisit(number);
        };
        EXPECT_EQ(visit(tab, 1), kStaticRulesApplied);
        EXPECT_EQ(visit(privateTab, 2), kEverything) << "no private access yet";
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setAllowsPrivateTabs(true, id, std::move(done)); }).ok());
        EXPECT_EQ(visit(privateTab, 3), kStaticRulesApplied);

        // A rule added at run time reaches the tab that is already open.
        addDynamic = true;
        ASSERT_TRUE(test::waitUntil([&] { return server.wasRequested("/command-done"); }, 60));
        auto withDynamic = kStaticRulesApplied;
        withDynamic.erase("/dynamic.png");
        EXPECT_EQ(visit(tab, 4), withDynamic);

        // Disabling takes the rules out of the open tabs at once.
        ASSERT_TRUE(runtime.run([&](auto done) { runtime.manager().setEnabled(false, id, std::move(done)); }).ok());
        EXPECT_EQ(visit(tab, 5), kEverything);
        EXPECT_EQ(visit(privateTab, 6), kEverything);
    }
    BrowserSettings::setShared(nullptr);
}

// Every shape of entry the translation writes is one WebKit's compiler takes: a single entry it refused
// would cost the extension its whole list.
TEST_F(ContentRules, EveryKindOfRuleCompilesInWebKit) {
    ASSERT_TRUE(test::ensureGtk());
    using nlohmann::json;
    const auto rule = [](int id, json action, json condition) { return json{{"id", id}, {"action", std::move(action)}, {"condition", std::move(condition)}}; };
    const json block = {{"type", "block"}};
    std::vector<json> rules = {
        rule(1, block, {{"urlFilter", "||ads.example^"}}),
        rule(2, block, {{"urlFilter", "|https://a.example/x*y^z|"}, {"isUrlFilterCaseSensitive", true}}),
        rule(3, block, {{"urlFilter", "/img^"}, {"resourceTypes", {"image", "media", "font", "object", "ping", "csp_report", "other"}}}),
        rule(4, block, {{"regexFilter", "^https?://(?:www\\.)?track[0-9]*\\.example/\\d+\\w*$"}}),
        rule(5, block, {{"urlFilter", "pixel"}, {"requestDomains", {"a.example", "b.example"}}, {"excludedRequestDomains", {"ok.a.example"}}}),
        rule(6, block, {{"urlFilter", "x.js"}, {"initiatorDomains", {"site.example"}}, {"excludedInitiatorDomains", {"sub.site.example"}},
                        {"resourceTypes", {"script", "xmlhttprequest", "websocket", "webtransport", "webbundle"}}}),
        rule(7, block, {{"excludedInitiatorDomains", {"site.example"}}, {"domainType", "thirdParty"}, {"excludedResourceTypes", {"stylesheet"}}}),
        rule(8, {{"type", "allow"}}, {{"urlFilter", "||cdn.example/lib"}, {"domainType", "firstParty"}}),
        rule(9, {{"type", "allowAllRequests"}}, {{"urlFilter", "||trusted.example^"}, {"resourceTypes", {"main_frame", "sub_frame"}}}),
        rule(10, {{"type", "allowAllRequests"}}, {{"requestDomains", {"frames.example"}}, {"resourceTypes", {"sub_frame"}}, {"isUrlFilterCaseSensitive", true}}),
        rule(11, {{"type", "upgradeScheme"}}, {{"requestDomains", {"secure.example"}}, {"resourceTypes", {"main_frame"}}}),
        rule(12, block, {{"urlFilter", "*"}, {"resourceTypes", {"main_frame"}}, {"initiatorDomains", {"bad.example"}}}),
    };
    std::vector<const json*> pointers;
    for (const auto& made : rules) {
        ASSERT_TRUE(content_rules::translateRule(made).ok()) << made.dump();
        pointers.push_back(&made);
    }
    auto texts = std::make_shared<std::vector<std::string>>();
    for (const auto& made : content_rules::contentBlockerLists(pointers)) texts->push_back(made.dump());
    // A list WebKit refuses: its reason reaches the extension whichever way it was compiled.
    const std::vector<std::string> refusedTexts = {R"([{"trigger":{"url-filter":"(unclosed"},"action":{"type":"block"}}])"};
    // In this process (no helper beside the tests), and in the helper beside the program.
    std::vector<std::string> refusals;
    for (const std::string& compiler : {std::string(), test::ProgramHarness::builtBundle() + "/Contents/MacOS/quenmar-content-rules"}) {
        SCOPED_TRACE(compiler.empty() ? "in this process" : compiler);
        g_setenv("QUENMAR_CONTENT_RULES_COMPILER", compiler.c_str(), TRUE);
        WebKitContentFilters filters(nullptr);
        // Big enough for the helper, where there is one.
        const auto list = namedLists(*texts, "shapes", true);
        const auto refused = namedLists(refusedTexts, "refused", true);
        std::optional<Status> compiled, refusal;
        const auto folder = temp.file("compiled-" + std::to_string(refusals.size()));
        filters.apply("00000000-0000-4000-8000-0000000000C1", folder, list, [&](Status status) { compiled = std::move(status); });
        ASSERT_TRUE(test::waitUntil([&] { return compiled.has_value(); }, 60));
        EXPECT_TRUE(compiled->ok()) << compiled->error().message << "\n" << *list.front().text;
        EXPECT_EQ(filters.compileCount(), list.size());
        filters.apply("00000000-0000-4000-8000-0000000000C3", folder, refused, [&](Status status) { refusal = std::move(status); });
        ASSERT_TRUE(test::waitUntil([&] { return refusal.has_value(); }, 60));
        ASSERT_FALSE(refusal->ok());
        EXPECT_FALSE(refusal->error().message.empty());
        refusals.push_back(refusal->error().message);
    }
    g_unsetenv("QUENMAR_CONTENT_RULES_COMPILER");
    EXPECT_EQ(refusals.front(), refusals.back());
}

// Rules together in a real view, judged by what reaches the server: an exclusion spares only its own rule
// (another rule still blocks what it excludes), the allow rule that outranks a rule with exclusions still
// lets through, and excluded initiators spare the pages they name and only those.
TEST_F(ContentRules, ExclusionsSpareOnlyTheirOwnRuleAndInitiatorsDecideByThePage) {
    ASSERT_TRUE(test::ensureGtk());
    using nlohmann::json;
    // The page is asked for at two names of this machine: 127.0.0.1 and localhost.
    const auto port = server.origin().substr(server.origin().rfind(':'));
    const auto at = [&](const std::string& host, const std::string& path) { return "http://" + host + port + path; };
    const char* kImages[] = {"/interf/a.png", "/interf/b.png", "/interf/e.png", "/init/c.png", "/init/c2.png", "/only/d.png"};
    server.route("/combo.html", [&](const test::HttpRequest& request) {
        const auto visit = request.query();
        // a at localhost, the rest at the page's own host.
        std::string body = "<!DOCTYPE html><html><body><img src=\"" + at("localhost", "/interf/a.png?" + visit) + "\">" +
                           "<img src=\"" + at("127.0.0.1", "/interf/b.png?" + visit) + "\">";
        for (const char* image : {"/interf/e.png", "/init/c.png", "/init/c2.png", "/only/d.png"})
            body += std::string("<img src=\"") + image + "?" + visit + "\">";
        body += "<script>addEventListener(\"load\", () => fetch(\"/combo-done?" + visit + "\"));</script></body></html>";
        return test::HttpResponse{200, "text/html", body};
    });
    for (const char* image : kImages) server.route(image, test::HttpResponse{200, "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"});
    server.route("/combo-done", test::HttpResponse{200, "text/plain", "ok"});

    const auto rule = [](int id, int priority, const char* type, json condition) {
        condition["resourceTypes"] = {"image"};
        return json{{"id", id}, {"priority", priority}, {"action", {{"type", type}}}, {"condition", std::move(condition)}};
    };
    const std::vector<json> rules = {
        rule(1, 1, "block", {{"urlFilter", "/interf/"}, {"requestDomains", {"localhost"}}}),
        rule(2, 1, "block", {{"urlFilter", "/interf/"}, {"excludedRequestDomains", {"localhost"}}}),
        rule(3, 2, "block", {{"urlFilter", "/init/"}, {"initiatorDomains", {"127.0.0.1", "localhost"}}, {"excludedInitiatorDomains", {"localhost"}}}),
        rule(4, 1, "block", {{"urlFilter", "/init/c2"}}),
        rule(5, 1, "block", {{"urlFilter", "/only/"}, {"excludedInitiatorDomains", {"localhost"}}}),
        rule(6, 3, "allow", {{"urlFilter", "/interf/e"}}),
    };
    std::vector<const json*> pointers;
    for (const auto& made : rules) pointers.push_back(&made);
    auto texts = std::make_shared<std::vector<std::string>>();
    for (const auto& made : content_rules::contentBlockerLists(pointers)) texts->push_back(made.dump());

    WebKitContentFilters filters(nullptr);
    test::WebViewWindow window;
    filters.attachTab(window.view(), false);
    std::optional<Status> applied;
    filters.apply("00000000-0000-4000-8000-0000000000C2", temp.file("compiled"), namedLists(*texts, "combinations"),
                  [&](Status status) { applied = std::move(status); });
    ASSERT_TRUE(test::waitUntil([&] { return applied.has_value(); }, 60));
    ASSERT_TRUE(applied->ok()) << applied->error().message;

    auto seen = [&](const std::string& host, int visit) {
        const auto query = "v=" + std::to_string(visit);
        EXPECT_TRUE(window.loadAndWait(at(host, "/combo.html?" + query)));
        EXPECT_TRUE(test::waitUntil([&] {
            for (const auto& request : server.requestsFor("/combo-done"))
                if (request.query() == query) return true;
            return false;
        }, 60)) << host;
        std::set<std::string> reached;
        for (const char* image : kImages)
            for (const auto& request : server.requestsFor(image))
                if (request.query() == query) reached.insert(image);
        return reached;
    };
    // From 127.0.0.1: rule 1 blocks a although rule 2 spares localhost; rule 2 blocks b; the allow rule
    // outranking rule 2 lets e through; rule 3 (127.0.0.1 is not excluded), 4 and 5 block the rest.
    EXPECT_EQ(seen("127.0.0.1", 1), std::set<std::string>{"/interf/e.png"});
    // From localhost: rule 3 and rule 5 spare the page they exclude; rule 4 still blocks c2.
    EXPECT_EQ(seen("localhost", 2), (std::set<std::string>{"/interf/e.png", "/init/c.png", "/only/d.png"}));
    filters.forgetTab(window.view());
}

}  // namespace
}  // namespace quenmar
