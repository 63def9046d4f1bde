// Content rules at the size extensions ship them: builds the WebKit list of 30,000 declarativeNetRequest
// rules, compiles it cold, loads the compiled copy (what a restart does), and times page loads of a
// loopback page of 60 images and 10 scripts in a web view without and with the list (its main thread's
// longest stall during the compile, too). Run under a display:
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

#include "BenchFolder.h"
#include "extensions/engine/api/ContentRuleTranslation.h"
#include "extensions/engine/gtk/WebKitContentFilters.h"

using namespace quenmar;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void turnUntil(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// A mix like a filter list's: host blocks, path blocks by type, scripts from some sites, a few allows.
std::vector<json> makeRules(int count) {
    std::vector<json> rules;
    for (int i = 1; i <= count; ++i) {
        json rule = {{"id", i}, {"action", {{"type", "block"}}}};
        switch (i % 10) {
            case 0: rule["condition"] = {{"urlFilter", "/ads" + std::to_string(i) + "/*banner"}, {"resourceTypes", {"image"}}}; break;
            case 1: rule["condition"] = {{"urlFilter", "track" + std::to_string(i) + ".js"}, {"resourceTypes", {"script"}}, {"domainType", "thirdParty"}}; break;
            case 2:
                rule["priority"] = 2;
                rule["action"]["type"] = "allow";
                rule["condition"] = {{"urlFilter", "||cdn" + std::to_string(i) + ".test/lib^"}};
                break;
            default: rule["condition"] = {{"urlFilter", "||tracker" + std::to_string(i) + ".test^"}};
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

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
                    body += "<img src=\"/" + std::string(i % 10 == 0 ? "ads" + std::to_string(i * 1000) + "/x/banner" : "img") + std::to_string(i) + ".svg\">";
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
        const auto start = Clock::now();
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
    Clock::time_point last = Clock::now();
    double longest = 0;
    guint source = g_timeout_add(1, +[](gpointer data) -> gboolean {
        auto* watch = static_cast<StallWatch*>(data);
        watch->longest = std::max(watch->longest, millisecondsSince(watch->last));
        watch->last = Clock::now();
        return G_SOURCE_CONTINUE;
    }, this);
    ~StallWatch() { g_source_remove(source); }
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int loads = argc > 2 ? std::atoi(argv[2]) : 15;
    // Before the toolkit and WebKit start, so that what they keep (sandbox records, caches) goes with the folder.
    const bench::BenchFolder scratch("quenmar-content-rules-bench");
    scratch.becomeHome();
    const std::string& folder = scratch.path();
    gtk_init();

    const auto rules = makeRules(count);
    auto start = Clock::now();
    std::vector<const json*> pointers;
    for (const auto& rule : rules) pointers.push_back(&rule);
    auto texts = std::make_shared<std::vector<std::string>>();
    std::size_t entries = 0, bytes = 0;
    for (const auto& list : content_rules::contentBlockerLists(pointers)) {
        texts->push_back(list.dump());
        entries += list.size();
        bytes += texts->back().size();
    }
    std::shared_ptr<const std::vector<std::string>> text = texts;
    std::printf("rules %d -> %zu content-filter entries in %zu lists, %zu bytes; lists built in %.0f ms (worker thread in the browser)\n", count,
                entries, texts->size(), bytes, millisecondsSince(start));

    const std::string record = "00000000-0000-4000-8000-00000000BE7C";
    auto apply = [&](WebKitContentFilters& filters, const char* what) {
        StallWatch watch;
        bool done = false;
        const auto began = Clock::now();
        filters.apply(record, folder, "bench", text, [&](Status status) {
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
        apply(cold, "cold compile");
    }
    WebKitContentFilters cached(nullptr);
    apply(cached, "cached load (a restart)");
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
    std::printf("page of 60 images and 10 scripts (3 of the images blocked), median of %d loads: %.1f ms without rules, %.1f ms with %d rules (%+.1f ms)\n",
                loads, withoutMedian, withMedian, count, withMedian - withoutMedian);
    g_object_unref(view);
    return 0;
}
