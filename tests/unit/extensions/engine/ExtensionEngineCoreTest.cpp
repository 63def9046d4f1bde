// The toolkit-free parts of the extension engine: package paths, match patterns, the API registry's
// gate, one-shot message exchanges and the internal bridge's routing.
#include <gtest/gtest.h>

#include <glib.h>

#include <map>

#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/ExtensionFrameChannels.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ExtensionResourceStore.h"
#include "extensions/engine/InternalBridge.h"
#include "extensions/engine/ExtensionMessages.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using test::shellQuote;

TEST(ExtensionResourceStore, AddressPathsStayInsideThePackage) {
    struct Case {
        const char* address;
        std::optional<std::string> expected;
    };
    // Query and fragment are cut off, escapes are decoded, and empty or single-dot segments are
    // dropped. The check for .. has to see the decoded text, or %2e%2e would slip past it. Such a
    // segment is refused rather than resolved: /a/..%2fsecret would end at secret, inside the
    // package, and still gives nothing. A bare slash names no file, and %zz is not a valid escape.
    const Case cases[] = {
        {"/popup/index.html", "popup/index.html"},
        {"popup/index.html?x=1#top", "popup/index.html"},
        {"/a/./b//c.js", "a/b/c.js"},
        {"/a%20b.js", "a b.js"},
        {"/../secret", std::nullopt},
        {"/a/%2e%2e/%2e%2e/secret", std::nullopt},
        {"/a/..%2fsecret", std::nullopt},
        {"/a%5c..%5csecret", std::nullopt},
        {"/nul%00.js", std::nullopt},
        {"/", std::nullopt},
        {"/%zz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionResourceStore::packagePath(c.address), c.expected) << c.address;
}

// A link inside the package is judged by where it ends, not by being a link: one that stays inside
// is served, one that leaves is refused.
TEST(ExtensionResourceStore, FolderReadsRefuseLinksLeadingOutAndServeTheRest) {
    test::TempDir temp;
    const auto package = temp.file("package");
    test::runCommand("mkdir -p " + shellQuote(package + "/js"));
    test::writeText(package + "/js/app.js", "app");
    test::writeText(temp.file("outside.txt"), "secret");
    test::runCommand("ln -s " + shellQuote(temp.file("outside.txt")) + " " + shellQuote(package + "/link.txt"));
    // A relative link target is resolved from the link's own folder, so this one ends at
    // package/js/app.js.
    test::runCommand("ln -s js/app.js " + shellQuote(package + "/inside.js"));
    auto store = ExtensionResourceStore::open(package);
    ASSERT_TRUE(store);
    auto app = (*store)->read("/js/app.js");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bytes, "app");
    EXPECT_EQ(app->mimeType, "text/javascript");
    EXPECT_TRUE((*store)->read("/inside.js"));
    EXPECT_FALSE((*store)->read("/link.txt"));
    // outside.txt really exists beside the package folder, so following the .. would find it; the
    // refusal comes from the path rule and not from a missing file.
    EXPECT_FALSE((*store)->read("/../outside.txt"));
    EXPECT_FALSE((*store)->read("/missing.js"));
}

TEST(ExtensionResourceStore, ArchivesServeTheirEntries) {
    test::TempDir temp;
    const auto source = temp.file("source");
    test::runCommand("mkdir -p " + shellQuote(source + "/css"));
    test::writeText(source + "/css/site.css", "body{}");
    // Zipping from within the folder makes the entry names start at the package root, as
    // css/site.css. The exit code is checked so that a machine without zip fails here and not in a
    // puzzling open.
    ASSERT_EQ(test::runCommand("cd " + shellQuote(source) + " && zip -q -r " + shellQuote(temp.file("p.zip")) + " .").exitCode, 0);
    auto store = ExtensionResourceStore::open(temp.file("p.zip"));
    ASSERT_TRUE(store) << store.error().message;
    auto sheet = (*store)->read("/css/site.css");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->bytes, "body{}");
    EXPECT_EQ(sheet->mimeType, "text/css");
    EXPECT_FALSE((*store)->read("/css/other.css"));
}

TEST(ExtensionResourceStore, StyleSheetsGetTheirMessagesAndOwnAddresses) {
    // Content styles named their icons as chrome-extension://__MSG_@@extension_id__/..., which loaded nothing.
    test::TempDir temp;
    const auto package = temp.file("package");
    test::runCommand("mkdir -p " + shellQuote(package + "/css") + " " + shellQuote(package + "/js"));
    // The sheet mixes three kinds of placeholder: the extension's id inside an address, a
    // predefined text direction message, and a message from the catalog.
    const std::string sheet = "a{background:url('chrome-extension://__MSG_@@extension_id__/icons/key.svg')}"
                              "b{float:__MSG_@@bidi_start_edge__;color:__MSG_accent__}";
    test::writeText(package + "/css/banner.css", sheet);
    test::writeText(package + "/js/app.js", "'__MSG_accent__'");
    const auto catalog = nlohmann::json::parse(R"({"accent": {"message": "teal"}})");
    // The last argument is the id that @@extension_id__ expands to. It differs from the record-1
    // address given to the store, so the test can tell whether the address was rewritten as well.
    auto messages = std::make_shared<const ExtensionMessages>(ExtensionMessages::fromCatalogs({catalog}, "en", "abcdefghijklmnopabcdefghijklmnop"));
    auto store = ExtensionResourceStore::open(package, ExtensionResourceStore::StyleSheetMessages{messages, "webkit-extension://record-1/"});
    ASSERT_TRUE(store) << store.error().message;
    auto css = (*store)->read("/css/banner.css");
    ASSERT_TRUE(css);
    // The whole chrome-extension origin with the id gives way to the store's own base address.
    // English runs left to right, so the start edge is left, and accent becomes teal from the
    // catalog.
    EXPECT_EQ(css->bytes, "a{background:url('webkit-extension://record-1/icons/key.svg')}b{float:left;color:teal}");
    // Scripts are served as they are, and so is everything of a store told no messages.
    EXPECT_EQ((*store)->read("/js/app.js")->bytes, "'__MSG_accent__'");
    // Opened without messages, the same folder yields the sheet byte for byte, placeholders
    // included.
    EXPECT_EQ((*ExtensionResourceStore::open(package))->read("/css/banner.css")->bytes, sheet);
}

TEST(ExtensionResourceStore, WebAccessibleResourcesOfBothManifestVersions) {
    // Version 2 lists bare paths, with * as a wildcard.
    const auto two = nlohmann::json::parse(R"({"web_accessible_resources": ["page.html", "images/*.png"]})");
    const auto three = nlohmann::json::parse(R"({"web_accessible_resources": [{"resources": ["/frame/*"], "matches": ["<all_urls>"]}, 7]})");
    struct Case {
        // Held by reference, so the parsed manifests must be declared before the table and outlive
        // it.
        const nlohmann::json& manifest;
        const char* path;
        bool accessible;
    };
    const Case cases[] = {
        {two, "page.html", true},       {two, "images/a.png", true}, {two, "images/a.jpg", false},
        {two, "manifest.json", false},  {three, "frame/x.html", true}, {three, "page.html", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWebAccessibleResource(c.manifest, c.path), c.accessible) << c.path;
    // A manifest without the key shares nothing.
    EXPECT_FALSE(isWebAccessibleResource(nlohmann::json::object(), "page.html"));
}

TEST(ExtensionResourceStore, WebAccessibleResourcesGoOnlyToTheSitesTheyName) {
    const auto two = nlohmann::json::parse(R"({"web_accessible_resources": ["page.html"]})");
    const auto three = nlohmann::json::parse(R"({"web_accessible_resources": [
        {"resources": ["frame.html"], "matches": ["https://*.example.com/*"]},
        {"resources": ["any.html"], "matches": ["<all_urls>"]},
        {"resources": ["ids.html"], "extension_ids": ["abcdefghijklmnopabcdefghijklmnop"]}]})");
    struct Case {
        const nlohmann::json& manifest;
        const char* path;
        const char* requester;
        bool accessible;
    };
    const Case cases[] = {
        {three, "frame.html", "https://www.example.com/a/b?c", true},
        {three, "frame.html", "https://example.com:8443/", true},
        {three, "frame.html", "https://evil.test/https://www.example.com/", false},
        {three, "frame.html", "http://www.example.com/", false},
        {three, "any.html", "http://127.0.0.1:8080/x", true},
        {three, "ids.html", "https://www.example.com/", false},  // for other extensions, not sites
        {three, "frame.html", "", false},                        // nobody known asking
        {two, "page.html", "https://anything.test/", true},      // version 2 lists carry no sites
    };
    // The requester is passed in each row, even when empty. An empty requester is refused by the
    // version 3 list, whereas leaving the argument out, as the test above does, asks only whether
    // the path is listed.
    for (const auto& c : cases)
        EXPECT_EQ(isWebAccessibleResource(c.manifest, c.path, std::string(c.requester)), c.accessible) << c.path << " for " << c.requester;
}

// A pattern can be tested directly or through the regular expression it produces. Both run over
// the same rows, so a rule changed in one but not in the other shows up here.
TEST(ExtensionMatchPattern, MatchesLikeTheManifestRulesAndItsRegexAgrees) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    // A * scheme means http and https only, so ftp and wss fail. *.example.com takes the bare
    // domain and any depth below it, but needs the dot, which keeps badexample.com out. Ports are
    // ignored when the pattern has none. The query belongs to the compared path: /path does not
    // match /path?q=1, while /path* matches /pathway?q=1. A chrome-extension pattern can be
    // parsed, yet it matches neither sites nor webkit-extension pages.
    const Case cases[] = {
        {"<all_urls>", "https://a.example/x", true},
        {"<all_urls>", "webkit-extension://abc/page.html", false},
        {"*://*/*", "http://127.0.0.1:8080/a?b", true},
        {"*://*/*", "ftp://example.com/", false},
        {"https://*.example.com/*", "https://example.com/", true},
        {"https://*.example.com/*", "https://a.b.example.com/x", true},
        {"https://*.example.com/*", "https://badexample.com/", false},
        {"https://*.example.com/*", "https://example.com.evil.org/", false},
        {"https://*.example.com/*", "http://example.com/", false},
        {"http://127.0.0.1/*", "http://127.0.0.1:4000/page", true},
        {"http://127.0.0.1/excluded*", "http://127.0.0.1:4000/excluded.html", true},
        {"http://127.0.0.1/excluded*", "http://127.0.0.1:4000/host.html", false},
        {"https://example.com/path*", "https://example.com/pathway?q=1", true},
        {"https://example.com/path", "https://example.com/path?q=1", false},
        {"ws://*/*", "ws://127.0.0.1:4000/socket", true},
        {"wss://*.example.com/*", "wss://live.example.com/feed", true},
        {"wss://*/*", "https://example.com/", false},
        {"*://*/*", "wss://example.com/", false},
        {"chrome-extension://*/*", "https://example.com/", false},
        {"chrome-extension://*/*", "webkit-extension://abc/page.html", false},
    };
    for (const auto& c : cases) {
        auto pattern = ExtensionMatchPattern::parse(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " " << c.url;
        GRegex* regex = g_regex_new(pattern->regexSource().c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
        ASSERT_TRUE(regex) << pattern->regexSource();
        EXPECT_EQ(g_regex_match(regex, c.url, G_REGEX_MATCH_DEFAULT, nullptr) != FALSE, c.matches) << pattern->regexSource() << " " << c.url;
        // g_regex_new hands over a reference, which has to be released on each pass.
        g_regex_unref(regex);
    }
    for (const char* bad : {"example.com", "https://exa*mple.com/", "chrome://settings/", "https://example.com", "data://*/*", "ws://*"})
        EXPECT_FALSE(ExtensionMatchPattern::parse(bad)) << bad;
}

TEST(ExtensionMatchPattern, ContentScriptsNeedGrantedWebHosts) {
    const auto granted = parsePatterns({"https://*.example.com/*"});
    EXPECT_TRUE(hasHostAccess(granted, "https://www.example.com/a"));
    EXPECT_FALSE(hasHostAccess(granted, "https://example.org/a"));
    // Even the widest grant does not reach local files.
    EXPECT_FALSE(hasHostAccess(parsePatterns({"<all_urls>"}), "file:///etc/passwd"));
    const auto entries = contentScriptEntries(nlohmann::json::parse(R"({"content_scripts": [
        {"matches": ["https://*/*"], "exclude_matches": ["https://skip.example/*"], "js": ["a.js"], "run_at": "document_start", "all_frames": true},
        {"matches": ["not a pattern"], "js": ["b.js"]},
        {"matches": ["https://x.example/*"], "css": ["c.css"], "world": "MAIN"}]})"));
    // The second entry has no readable match pattern and is dropped, so entries[1] below is the
    // third one in the manifest.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].appliesTo("https://a.example/"));
    EXPECT_FALSE(entries[0].appliesTo("https://skip.example/x"));
    EXPECT_EQ(entries[0].runAt, ContentScriptEntry::RunAt::DocumentStart);
    EXPECT_TRUE(entries[0].allFrames);
    // This entry names no run_at, and DocumentIdle is the default.
    EXPECT_EQ(entries[1].runAt, ContentScriptEntry::RunAt::DocumentIdle);
    EXPECT_TRUE(entries[1].mainWorld);
}

// A module open to content scripts but bound to the storage permission. It writes down each call
// that reaches it, which lets the test prove that refused calls never do.
class RecordingApi final : public ExtensionApi {
public:
    std::string apiNamespace() const override { return "storage"; }
    std::vector<std::string> methods() const override { return {"local.get"}; }
    std::vector<std::string> events() const override { return {"onChanged"}; }
    bool availableToContentScripts() const override { return true; }
    bool isAvailable(const ExtensionApiContext& context) const override { return context.grantedPermissions.count("storage") > 0; }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override {
        calls.push_back(caller.recordId + " " + method + " " + arguments.dump());
        reply(nlohmann::json("done"));
    }
    std::vector<std::string> calls;
};

// Available whatever was granted, but it leaves availableToContentScripts at the base class's
// answer, which keeps content scripts out.
class PageOnlyApi final : public ExtensionApi {
public:
    std::string apiNamespace() const override { return "tabs"; }
    std::vector<std::string> methods() const override { return {"query"}; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    void call(const ExtensionCaller&, const std::string&, const nlohmann::json&, ExtensionApiReply reply) override { reply(nlohmann::json::array()); }
};

TEST(ExtensionApiRegistry, RoutesOnlyWhatTheCallerMayUse) {
    auto recording = std::make_unique<RecordingApi>();
    // Taken before ownership moves on; the pointer stays good as long as the registry that holds
    // the module.
    auto* storage = recording.get();
    std::vector<std::unique_ptr<ExtensionApi>> modules;
    modules.push_back(std::move(recording));
    modules.push_back(std::make_unique<PageOnlyApi>());
    ExtensionApiRegistry registry(std::move(modules));
    ExtensionApiContext granted{"ID", "id", nlohmann::json::object(), {"storage"}, {}, ""};
    // Differs from the context above only in its empty set of granted permissions.
    ExtensionApiContext plain{"ID", "id", nlohmann::json::object(), {}, {}, ""};
    ExtensionCaller page{"ID", "id", ExtensionCaller::Surface::ExtensionPage};
    ExtensionCaller content{"ID", "id", ExtensionCaller::Surface::ContentScript};
    struct Case {
        const ExtensionCaller& caller;
        const ExtensionApiContext& context;
        const char* name;
        std::optional<std::string> error;
    };
    // The text before the first dot selects the module and the rest is the method, so
    // storage.local.get reaches storage as local.get. An unknown method of a usable module is
    // reported as not available, while an unknown namespace gets the same permission error as a
    // forbidden one.
    const Case cases[] = {
        {page, granted, "storage.local.get", std::nullopt},
        {content, granted, "storage.local.get", std::nullopt},
        {page, plain, "storage.local.get", "This extension does not have permission to use storage."},
        {page, granted, "storage.local.clearEverything", "The extension API storage.local.clearEverything is not available."},
        {content, granted, "tabs.query", "This extension does not have permission to use tabs."},
        {page, granted, "tabs.query", std::nullopt},
        {page, granted, "cookies.getAll", "This extension does not have permission to use cookies."},
    };
    for (const auto& c : cases) {
        // The optional tells a reply that never came from one that carries an error. It is read
        // right after the call, so the reply has to arrive before call returns.
        std::optional<Result<nlohmann::json>> answer;
        registry.call(c.caller, c.context, c.name, nlohmann::json::array({1}), [&](Result<nlohmann::json> result) { answer = std::move(result); });
        ASSERT_TRUE(answer) << c.name;
        if (c.error) {
            ASSERT_FALSE(*answer) << c.name;
            EXPECT_EQ(answer->error().message, *c.error);
        } else {
            EXPECT_TRUE(*answer) << c.name;
        }
    }
    // Only the first two rows got through to the module; the refused storage rows left no trace.
    EXPECT_EQ(storage->calls, (std::vector<std::string>{"ID local.get [1]", "ID local.get [1]"}));
    // The description follows the same gate as the calls, so a caller is not shown a namespace it
    // would be refused.
    const auto forContent = registry.describe(granted, ExtensionCaller::Surface::ContentScript);
    EXPECT_TRUE(forContent.contains("storage"));
    EXPECT_FALSE(forContent.contains("tabs"));
    EXPECT_EQ(forContent["storage"]["events"], nlohmann::json({"onChanged"}));
    EXPECT_FALSE(registry.describe(plain, ExtensionCaller::Surface::Background).contains("storage"));
}

TEST(ExtensionFrameChannels, EventsWaitForTheNextListenAndExchangesEndOnce) {
    ExtensionFrameChannels channels;
    ExtensionCaller background{"ID", "id", ExtensionCaller::Surface::Background};
    std::vector<nlohmann::json> delivered;
    // Only the address of this variable matters: it is the owner key under which the frame is
    // registered and later dropped.
    const int view = 0;
    // One listen is good for one delivery. Event a uses it up at once, so b has to wait for the
    // next listen.
    channels.listen("bg", background, &view, [&](const nlohmann::json& events) { delivered.push_back(events); });
    auto all = [](const std::string&, const ExtensionFrameChannels::Frame&) { return true; };
    EXPECT_EQ(channels.post(all, {{"name", "a"}}), 1u);
    // The frame counts as reached although its event is only queued: the result says how many
    // frames matched, not how many have received it.
    EXPECT_EQ(channels.post(all, {{"name", "b"}}), 1u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size(), 1u);
    // With b waiting, this listen is answered before it returns.
    channels.listen("bg", background, &view, [&](const nlohmann::json& events) { delivered.push_back(events); });
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1][0]["name"], "b");
    // Dropping the owner removes its frames, so the same filter finds nobody afterwards.
    channels.dropOwner(&view);
    EXPECT_EQ(channels.post(all, {{"name", "c"}}), 0u);

    // No receiver, every receiver declining, the first answer winning.
    std::vector<std::string> outcomes;
    auto record = [&](Result<nlohmann::json> result) { outcomes.push_back(result ? result->dump() : result.error().message); };
    // With no receivers to wait for, the exchange ends at once with its own text, different from
    // the one used when receivers exist but decline.
    channels.beginExchange(0, record);
    // Two receivers are expected, so the first decline leaves the exchange open and the second
    // ends it without a response.
    const auto declined = channels.beginExchange(2, record);
    channels.answerExchange(declined, nullptr, true);
    channels.answerExchange(declined, nullptr, true);
    const auto answered = channels.beginExchange(2, record);
    channels.answerExchange(answered, 5, false);
    // The exchange ended with 5, so this late answer must be ignored; a second call of the reply
    // would add a "6" to the outcomes.
    channels.answerExchange(answered, 6, false);
    const auto failing = channels.beginExchange(1, record);
    // An object with this key is a listener's failure in the form of an answer, and the caller
    // receives it as an error with that text.
    channels.answerExchange(failing, {{"__quenmarError", "listener failed"}}, false);
    channels.beginExchange(1, record);
    // Only the exchange begun just above is still open. The four that ended earlier must not be
    // told again, which keeps the outcomes at five.
    channels.failExchanges("gone");
    EXPECT_EQ(outcomes, (std::vector<std::string>{kNoReceiverText, kNoResponseText, "5", "listener failed", "gone"}));
}

// Answers the bridge's questions with fixed facts and records what the bridge passes on, so a test
// can tell which route a message took. Only the record "ID" counts as loaded.
class FakeBridgeDelegate final : public InternalBridge::Delegate {
public:
    bool isLoaded(const std::string& id) const override { return id == "ID"; }
    std::optional<nlohmann::json> manifest(const std::string&) const override {
        return nlohmann::json::parse(R"({"permissions": ["idle", "storage", "tabs"]})");
    }
    // The manifest above lists storage, but it is not granted; this separates what an extension
    // declares from what it holds.
    bool isGranted(const std::string&, const std::string& permission) const override { return permission != "storage"; }
    // True only the first time a key is noted.
    bool recordNote(const std::string&, const std::string& key) override { return notes.insert(key).second; }
    std::optional<nlohmann::json> managementInfo(const std::string&) const override { return nlohmann::json{{"id", "id"}}; }
    std::optional<std::string> storeIdentifier(const std::string&) const override { return store; }
    bool isPopupVisible(const std::string&) const override { return false; }
    Status openPopup(const std::string&) override { return success(); }
    void callHostApi(const ExtensionCaller&, const std::string& api, const nlohmann::json&, ExtensionApiReply reply) override {
        hostCalls.push_back(api);
        reply(nlohmann::json("host"));
    }
    void sendNativeMessage(const ExtensionCaller&, const nlohmann::json&, std::optional<std::string> host, ExtensionApiReply reply) override {
        // The marker keeps a request without a host distinguishable from one that names a host.
        nativeCalls.push_back(host.value_or("<none>"));
        reply(nlohmann::json("native"));
    }
    // Runs the work at once and keeps the requested delay, so the test can check the waiting time
    // without spending it.
    void after(double seconds, std::function<void()> work) override {
        waited = seconds;
        work();
    }
    std::set<std::string> notes;
    std::vector<std::string> hostCalls, nativeCalls;
    std::optional<std::string> store;
    double waited = 0;
};

TEST(InternalBridge, RoutesAndRefusesLikeTheBrowserAnswers) {
    FakeBridgeDelegate delegate;
    InternalBridge bridge(delegate);
    ExtensionCaller caller{"ID", "id", ExtensionCaller::Surface::Background};
    ExtensionCaller stranger{"OTHER", "other", ExtensionCaller::Surface::Background};
    // The default application name leads to the browser's own bridge; another name, or none, leads
    // to native messaging.
    auto send = [&](const ExtensionCaller& from, const char* message, std::optional<std::string> application = "quenmar-internal") {
        // This text survives if the bridge never replies, so silence shows up as a mismatch. The
        // reply writes to this local by reference and therefore has to come before handleMessage
        // returns.
        std::string outcome = "<no reply>";
        bridge.handleMessage(from, nlohmann::json::parse(message), application,
                             [&](Result<nlohmann::json> result) { outcome = result ? result->dump() : "error: " + result.error().message; });
        return outcome;
    };
    struct Case {
        const ExtensionCaller& from;
        const char* message;
        const char* outcome;
    };
    // A caller that is not loaded, a message without args and one that is not an object all get
    // the answer for an unknown host. After that the API's own checks speak: getSelf takes no
    // arguments, a notice must name a known topic, and openPopup accepts an empty object but no
    // windowId. notifications is missing from the manifest and storage is not granted, while tabs
    // is both declared and granted and is still refused, so holding a permission alone does not
    // open this route.
    const Case cases[] = {
        {stranger, R"({"api": "management.getSelf", "args": []})", "error: This native messaging host is not supported."},
        {caller, R"({"api": "management.getSelf"})", "error: This native messaging host is not supported."},
        {caller, R"([1])", "error: This native messaging host is not supported."},
        {caller, R"({"api": "management.getSelf", "args": []})", R"({"id":"id"})"},
        {caller, R"({"api": "management.getSelf", "args": [1]})", "error: The extension metadata is unavailable."},
        {caller, R"({"api": "compatibility.warning", "args": ["idle"]})", "null"},
        {caller, R"({"api": "compatibility.warning", "args": ["nonsense"]})", "error: Unknown compatibility notice."},
        {caller, R"({"api": "compatibility.warning", "args": [3]})", "error: Unknown compatibility notice."},
        {caller, R"({"api": "compatibility.warning", "args": []})", "error: Unknown compatibility notice."},
        {caller, R"({"api": "passwords.restorePopupFocus", "args": []})", "false"},
        {caller, R"({"api": "action.isPopupVisible", "args": [1]})", "error: Enable this extension before opening its controls."},
        {caller, R"({"api": "action.openPopup", "args": [{}]})", "null"},
        {caller, R"({"api": "action.openPopup", "args": [{"windowId": 1}]})",
         "error: Embedded extension pages can open a popup only in the active browser window."},
        {caller, R"({"api": "idle.queryState", "args": [60]})", R"("host")"},
        {caller, R"({"api": ".idle.queryState", "args": []})", R"("host")"},
        {caller, R"({"api": "notifications.create", "args": []})", "error: This extension does not have permission to use notifications."},
        {caller, R"({"api": "storage.get", "args": []})", "error: This extension does not have permission to use storage."},
        {caller, R"({"api": "tabs.query", "args": []})", "error: This extension does not have permission to use tabs."},
    };
    for (const auto& c : cases) EXPECT_EQ(send(c.from, c.message), c.outcome) << c.message;
    // Only the valid notice was recorded; the unknown name, the number and the empty list left
    // nothing behind.
    EXPECT_EQ(delegate.notes, (std::set<std::string>{"idle"}));
    // The leading dot does not stand in the way of the permission check, and the name is handed on
    // with the dot still in place.
    EXPECT_EQ(delegate.hostCalls, (std::vector<std::string>{"idle.queryState", ".idle.queryState"}));
    EXPECT_TRUE(delegate.nativeCalls.empty());

    // Everything else goes to native messaging, a missing identifier included.
    EXPECT_EQ(send(caller, R"({"api": "x"})", "com.example.host"), R"("native")");
    // An empty object is accepted here, since the checks on api and args belong to the internal
    // route only.
    EXPECT_EQ(send(caller, R"({})", std::nullopt), R"("native")");
    // No store identifier is known yet, so sleep is forwarded like any other message to this host.
    EXPECT_EQ(send(caller, R"({"command": "sleep"})", "com.bitwarden.desktop"), R"("native")");
    // From here on the extension has a known store identifier, which changes the outcome of the
    // very same message.
    delegate.store = "nngceckbapebfimnlniiiahkandclblb";
    EXPECT_EQ(send(caller, R"({"command": "sleep"})", "com.bitwarden.desktop"), "null");
    // The bridge answered sleep itself with null, after asking for a delay of ten seconds.
    EXPECT_EQ(delegate.waited, 10);
    // The special treatment covers the sleep command alone; other commands to the same host are
    // still forwarded.
    EXPECT_EQ(send(caller, R"({"command": "other"})", "com.bitwarden.desktop"), R"("native")");
    // Five messages were sent but only four arrived: the sleep answered by the bridge is absent.
    EXPECT_EQ(delegate.nativeCalls, (std::vector<std::string>{"com.example.host", "<none>", "com.bitwarden.desktop", "com.bitwarden.desktop"}));
}

}  // namespace
}  // namespace quenmar
