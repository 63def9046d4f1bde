// Removing a site's stored data.
#include "web/gtk/BrowserController.h"

#include <gio/gio.h>
#include <gtkmm.h>
#include <libsoup/soup.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/Url.h"
#include "web/DocumentGate.h"
#include "web/WebTexts.h"
#include "web/gtk/DownloadsBridge.h"

namespace quenmar {

// MARK: Website data

void BrowserController::clearWebsiteData(bool cachesOnly, const std::optional<std::string>& url,
                                         std::function<void()> completion) {
    // The narrow choice leaves cookies and local storage in place, so the user stays signed in.
    // The same set is used for fetching the records and for removing them.
    auto types = cachesOnly ? WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                     WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
                                                     WEBKIT_WEBSITE_DATA_DOM_CACHE)
                            : WEBKIT_WEBSITE_DATA_ALL;
    // Carries the state through two asynchronous calls and owns itself: finish deletes it, so each
    // path must end in finish once and not touch the job afterwards. The weak reference lets the
    // controller go away meanwhile; completion still runs then.
    struct Job {
        WeakRef<BrowserController> controller;
        std::optional<std::string> url;
        std::string host;
        WebKitWebsiteDataTypes types;
        std::function<void()> completion;
        void finish() {
            if (auto* live = controller.get()) {
                if (url) live->load(*url);
                else webkit_web_view_reload_bypass_cache(live->webView_.view());
            }
            if (completion) completion();
            delete this;
        }
    };
    // The target decides whose data goes, while the job keeps the url argument as given, so that
    // finish can tell loading a new address from reloading the current page.
    auto target = url ? url : webView_.uri();
    auto* job = new Job{anchor_.ref(), url, {}, types, std::move(completion)};
    if (auto parsed = target ? Url::parse(*target) : std::nullopt) job->host = parsed->host();
    // Without a host there is nothing to match, but the page is still loaded and completion still
    // called.
    if (job->host.empty()) return job->finish();
    auto* manager = webkit_network_session_get_website_data_manager(webView_.session());
    webkit_website_data_manager_fetch(
        manager, types, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<Job*>(data);
            auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
            // Errors are not reported: a failed fetch gives no list, hence no match, and the job
            // just finishes.
            GList* records = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
            GList* matching = nullptr;
            for (GList* node = records; node; node = node->next) {
                auto* record = static_cast<WebKitWebsiteData*>(node->data);
                if (websiteDataRecordMatchesHost(webkit_website_data_get_name(record), job->host))
                    matching = g_list_prepend(matching, record);
            }
            if (!matching) {
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                return job->finish();
            }
            webkit_website_data_manager_remove(
                manager, job->types, matching, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                    static_cast<Job*>(data)->finish();
                },
                job);
            // matching borrows its records from the fetched list, so here just its nodes are
            // freed; the next call releases the records themselves.
            g_list_free(matching);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        job);
}

}  // namespace quenmar
