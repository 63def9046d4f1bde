// Content rules at the size extensions ship them: builds the WebKit lists of 30,000 declarativeNetRequest
// rules, compiles them cold (in this process and in the program's helper), loads the compiled copies, and times page loads of a loopback page of 60
// images and 10 scripts in a web view without and with them (the main thread's longest stall during the
// compile, too). Then starts the program's extension engine with an extension that ships the rules, as a
// start does, and times how long a page asked for at that moment is held: with the lists compiled by an
// earlier start (the median of several starts), with none (cold), and the same for 150,000 rules. Between
// the two: how long a call that changes one dynamic or session rule beside the shipped rules takes.
// Run under a display:
//   xvfb-run -a build/bench/quenmar_content_rules_bench [rules [loads]]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>

#include "BenchFolder.h"
#include "BenchRuleLists.h"
#include "extensions/engine/api/ContentRuleCache.h"
#include "extensions/engine/api/ContentRuleTranslation.h"
#include "extensions/engine/api/DeclarativeNetRequestApi.h"
#include "extensions/engine/api/gtk/SystemExtensionHost.h"
#include "extensions/engine/api/gtk/ExtensionApiModules.h"
#include "extensions/engine/api/gtk/ExtensionEngineApis.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "extensions/engine/api/gtk/WebKitContentFilters.h"
#include "extensions/runtime/BrowserExtensionRuntime.h"
#include "web/DocumentGate.h"
#include "workspace/gtk/WorkspaceExtensionWindowHost.h"

using namespace quenmar;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

double millisecondsSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

void turnUntil(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// A mix like a filter list's: mostly host blocks (||host^), path blocks by type, third-party scripts, and
// 3% allow rules that outrank them.
// The page and its resources from a loopback server on its own thread.
struct PageServer {
    GMainContext* context = g_main_context_new();
    SoupServer* server = nullptr;
    std::string origin;
    std::thread thread;
    bool stopping = false;

    PageServer() {
        g_main_context_push_thread_default(context);
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
            std::string body;
            const char* type = "text/plain";
            if (std::string(path) == "/page.html") {
                type = "text/html";
                body = "<!DOCTYPE html><html><body>";
                for (int i = 0; i < 60; ++i)
                    body += "<img src=\"/" + std::string(i % 10 == 0 ? "ads" + std::to_string(70 + i * 100) + "/x/banner" : "img") + std::to_string(i) + ".svg\">";
                for (int i = 0; i < 10; ++i) body += "<script src=\"/js/" + std::string(i % 5 == 0 ? "track" : "lib") + std::to_string(i * 10 + 1) + ".js\"></script>";
                body += "</body></html>";
            } else if (std::string(path).find(".svg") != std::string::npos) {
                type = "image/svg+xml";
                body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
            } else {
                type = "text/javascript";
                body = ";";
            }
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
            soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
        }, nullptr, nullptr);
        soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(server);
        char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
        origin = text;
        g_free(text);
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        if (!origin.empty() && origin.back() == '/') origin.pop_back();
        g_main_context_pop_thread_default(context);
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            while (!stopping) g_main_context_iteration(context, TRUE);
            g_main_context_pop_thread_default(context);
        });
    }
    ~PageServer() {
        stopping = true;
        g_main_context_wakeup(context);
        thread.join();
        g_object_unref(server);
        g_main_context_unref(context);
    }
};

double medianLoad(WebKitWebView* view, const std::string& url, int loads) {
    std::vector<double> times;
    for (int i = 0; i < loads; ++i) {
        bool finished = false;
        const auto handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                                  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                              }),
                                              &finished);
        const auto start = SteadyClock::now();
        webkit_web_view_load_uri(view, (url + "?" + std::to_string(i)).c_str());
        turnUntil([&] { return finished; });
        times.push_back(millisecondsSince(start));
        g_signal_handler_disconnect(view, handler);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The main loop's longest gap while the work runs: what a user would feel as a stall.
struct StallWatch {
    SteadyClock::time_point last = SteadyClock::now();
    double longest = 0;
    guint source = g_timeout_add(1, +[](gpointer data) -> gboolean {
        auto* watch = static_cast<StallWatch*>(data);
        watch->longest = std::max(watch->longest, millisecondsSince(watch->last));
        watch->last = SteadyClock::now();
        return G_SOURCE_CONTINUE;
    }, this);
    ~StallWatch() { g_source_remove(source); }
};

// An MV3 extension whose rules come in rulesets of at most 30,000, all enabled.
std::string writePackage(const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    auto resources = json::array();
    for (int first = 1, index = 1; first <= count; first += 30000, ++index) {
        const auto name = "rules_" + std::to_string(index) + ".json";
        std::ofstream(folder + "/" + name) << json(bench::blockingRules(std::min(30000, count - first + 1), first)).dump();
        resources.push_back({{"id", "ruleset_" + std::to_string(index)}, {"enabled", true}, {"path", name}});
    }
    const json manifest = {{"manifest_version", 3},
                           {"name", "Bench blocker"},
                           {"version", "1.0"},
                           {"permissions", {"declarativeNetRequest"}},
                           {"declarative_net_request", {{"rule_resources", resources}}}};
    std::ofstream(folder + "/manifest.json") << manifest.dump();
    return folder;
}

// Compiled lists and their index are kept in the extension's store folder, somewhere in the scratch folder.
void forgetCompiledLists(const std::string& root) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == DeclarativeNetRequestApi::kCompiledFolder || entry.path().filename() == DeclarativeNetRequestApi::kCompiledIndexFile)
            found.push_back(entry.path());
    for (const auto& path : found) std::filesystem::remove_all(path);
}

struct StartTimes {
    double hold = 0, stall = 0;
};

StartTimes median(std::vector<StartTimes> times) {
    std::sort(times.begin(), times.end(), [](const StartTimes& a, const StartTimes& b) { return a.hold < b.hold; });
    return times[times.size() / 2];
}

// One start as the program makes it: the launch holds new pages until the installed extensions' packages
// are read, the engine (new, as in a new process) loads the extension, and its rules hold pages until the
// tabs have them. What a page asked for at the start waits is the time until nobody holds them.
StartTimes startOnce(BrowserExtensionHost& host, const std::string& package) {
    auto made = makeWebExtensionEngine([&host](ExtensionEventSink& events) { return makeExtensionApiModules(events, host); });
    auto& engine = *made;
    BrowserExtensionRuntime runtime(std::move(made), BrowserExtensionRuntime::Options());
    engine.setRuntime(&runtime);
    ExtensionContextConfiguration configuration;
    configuration.recordId = "00000000-0000-4000-8000-0000000B10C4";
    configuration.uniqueIdentifier = "benchblocker";
    configuration.baseURL = "webkit-extension://00000000-0000-4000-8000-0000000b10c4/";
    configuration.packagePath = package;
    std::ifstream manifest(package + "/manifest.json");
    configuration.manifest = json::parse(manifest);
    configuration.grantedPermissions = {"declarativeNetRequest"};

    StallWatch watch;
    const auto began = SteadyClock::now();
    auto launchHold = DocumentGate::shared().hold();
    bool open = false;
    double held = 0;
    DocumentGate::shared().whenOpen([&] {
        held = millisecondsSince(began);
        open = true;
    });
    if (!runtime.load(configuration)) std::printf("the extension did not load\n");
    engine.startupFinished();
    engine.whenPackagesRead([&] { launchHold.reset(); });
    turnUntil([&] { return open; });
    const StartTimes times{held, watch.longest};
    (void)runtime.unload(configuration.recordId);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int loads = argc > 2 ? std::atoi(argv[2]) : 15;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    // Before the toolkit and WebKit start, so that what they keep (sandbox records, caches) goes with the folder.
    const bench::BenchFolder scratch("quenmar-content-rules-bench");
    scratch.becomeHome();
    const std::string& folder = scratch.path();
    gtk_init();

    const auto rules = bench::blockingRules(count);
    auto start = SteadyClock::now();
    std::vector<const json*> pointers;
    for (const auto& rule : rules) pointers.push_back(&rule);
    auto texts = std::make_shared<std::vector<std::string>>();
    std::size_t entries = 0, bytes = 0;
    for (auto& whole : content_rules::contentBlockerLists(pointers)) {
        for (const auto& list : content_rules::splitList(std::move(whole), DeclarativeNetRequestApi::kMaxListEntries)) {
            texts->push_back(list.dump());
            entries += list.size();
            bytes += texts->back().size();
        }
    }
    std::vector<ContentRuleList> text;
    for (std::size_t i = 0; i < texts->size(); ++i) text.push_back({"bench-" + std::to_string(i), std::make_shared<const std::string>((*texts)[i])});
    std::printf("rules %d -> %zu content-filter entries in %zu lists, %zu bytes; lists built in %.0f ms (worker thread in the browser)\n", count,
                entries, texts->size(), bytes, millisecondsSince(start));

    const std::string record = "00000000-0000-4000-8000-00000000BE7C";
    auto apply = [&](WebKitContentFilters& filters, const char* what, const std::string& store) {
        StallWatch watch;
        bool done = false;
        const auto began = SteadyClock::now();
        filters.apply(record, store, text, [&](Status status) {
            if (!status) std::printf("compile failed: %s\n", status.error().message.c_str());
            done = true;
        });
        const auto handedOver = millisecondsSince(began);
        turnUntil([&] { return done; });
        std::printf("%s: %.1f ms (compiled %zu), longest main-loop stall %.1f ms, %.1f ms of it in the call\n", what, millisecondsSince(began),
                    filters.compileCount(), watch.longest, handedOver);
    };

    PageServer server;
    const auto page = server.origin + "/page.html";
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    (void)medianLoad(view, page, 3);  // warm the web process
    {
        WebKitContentFilters cold(nullptr);
        apply(cold, "cold compile in this process", folder);
    }
    // The program compiles in the helper beside it; so do the starts below.
    g_setenv("QUENMAR_CONTENT_RULES_COMPILER", QUENMAR_BUNDLE_DIR "/Contents/MacOS/quenmar-content-rules", TRUE);
    {
        WebKitContentFilters cold(nullptr);
        apply(cold, "cold compile in the helper", folder + "/helper");
    }
    WebKitContentFilters cached(nullptr);
    apply(cached, "cached load (a restart)", folder);
    // Loads with and without the list take turns, so that drift in the machine's load falls on both.
    std::vector<double> without, with;
    for (int i = 0; i < loads; ++i) {
        without.push_back(medianLoad(view, page, 1));
        cached.attachTab(view, false);
        with.push_back(medianLoad(view, page, 1));
        cached.forgetTab(view);
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    const auto withoutMedian = without[without.size() / 2], withMedian = with[with.size() / 2];
    std::printf("page of 60 images and 10 scripts (6 of the images blocked), median of %d loads: %.1f ms without rules, %.1f ms with %d rules (%+.1f ms)\n",
                loads, withoutMedian, withMedian, count, withMedian - withoutMedian);
    g_object_unref(view);

    // Calls that change a few rules beside the shipped ones, answered once the tabs have them.
    {
        const auto package = writePackage(folder + "/package-updates", count);
        WebKitContentFilters sink(nullptr);
        DeclarativeNetRequestApi api([&](const std::string& id) { return folder + "/update-store/" + id; }, MainLoopScheduler::shared());
        api.setSink(&sink);
        ExtensionApiContext context;
        context.recordId = "00000000-0000-4000-8000-0000000DE1AA";
        context.uniqueIdentifier = "benchupdates";
        context.packagePath = package;
        std::ifstream manifest(package + "/manifest.json");
        context.manifest = json::parse(manifest);
        ExtensionCaller caller;
        caller.recordId = context.recordId;
        caller.uniqueIdentifier = context.uniqueIdentifier;
        auto callAndTime = [&](const std::string& method, const json& arguments) {
            bool answered = false;
            const auto began = SteadyClock::now();
            api.call(caller, method, arguments, [&](Result<json> reply) {
                if (!reply) std::printf("%s failed: %s\n", method.c_str(), reply.error().message.c_str());
                answered = true;
            });
            turnUntil([&] { return answered; });
            return millisecondsSince(began);
        };
        api.extensionPrepared(context, api.prepare(context));
        api.extensionLoaded(context);
        (void)callAndTime("getDynamicRules", json::array());  // answered once the shipped rules are in force
        for (const char* kind : {"dynamic", "session"}) {
            const std::string method = std::string("update") + (kind[0] == 'd' ? "Dynamic" : "Session") + "Rules";
            std::vector<double> times;
            for (int i = 0; i < 7; ++i) {
                const int id = 1000000 + i;
                const json rule = {{"id", id}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "||updated" + std::to_string(id) + ".test^"}}}};
                times.push_back(callAndTime(method, json::array({{{"addRules", {rule}}, {"removeRuleIds", i == 0 ? json::array() : json::array({id - 1})}}})));
            }
            std::sort(times.begin(), times.end());
            std::printf("update one %s rule beside %d static: %.0f ms (median of %zu calls, slowest %.0f ms)\n", kind, count, times[times.size() / 2],
                        times.size(), times.back());
        }
        api.extensionUnloaded(context.recordId);
    }

    // Starts of the program's engine with an extension that ships the rules.
    ExtensionWindowHost::install(std::make_unique<WorkspaceExtensionWindowHost>());
    const auto host = makeSystemExtensionHost();
    const int starts = 5;
    for (const int ruleCount : {count, 5 * count}) {
        const auto package = writePackage(folder + "/package-" + std::to_string(ruleCount), ruleCount);
        std::vector<StartTimes> cold, cached;
        for (int i = 0; i < 3; ++i) {
            forgetCompiledLists(folder);
            cold.push_back(startOnce(*host, package));
        }
        for (int i = 0; i < starts; ++i) cached.push_back(startOnce(*host, package));
        const auto coldMedian = median(cold), cachedMedian = median(cached);
        std::printf("%d rules: start hold with cached rules: %.0f ms (median of %d starts; longest main-loop stall %.0f ms)\n", ruleCount,
                    cachedMedian.hold, starts, cachedMedian.stall);
        std::printf("%d rules: start hold cold (lists compiled at this start): %.0f ms (median of 3 starts; longest main-loop stall %.0f ms)\n",
                    ruleCount, coldMedian.hold, coldMedian.stall);
    }
    return 0;
}
