#pragma once
// What the extension scheme needs to know beyond the asking view: each running extension's content rule
// (compiled once, put in every content manager the extension runs in), which page opened a window not yet
// shown, and which tabs show an extension's page because a site opened it there.
#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class ExtensionResourceGuard {
public:
    ExtensionResourceGuard();
    ~ExtensionResourceGuard();
    ExtensionResourceGuard(const ExtensionResourceGuard&) = delete;
    ExtensionResourceGuard& operator=(const ExtensionResourceGuard&) = delete;

    // Compiles the extension's rule; managers attached meanwhile get it once it is ready.
    void prepare(const std::string& uuid, const nlohmann::json& manifest, const std::string& baseURL);
    void forget(const std::string& uuid);
    void attach(const std::string& uuid, WebKitUserContentManager* manager);
    void detach(const std::string& uuid, WebKitUserContentManager* manager);

    enum class State { none, pending, guarded };
    State state(const std::string& uuid, WebKitUserContentManager* manager) const;
    // Runs the work once the extension's rule is compiled (or failed, or the extension went).
    void whenCompiled(const std::string& uuid, std::function<void()> work);

    // The address of the page that last asked for a new window showing the address.
    std::optional<std::string> openerOf(const std::string& url) const;

    // The site a tab's extension page was opened for.
    std::optional<std::string> sharedWith(WebKitWebView* view, const std::string& uuid) const;
    void setSharedWith(WebKitWebView* view, const std::string& uuid, const std::string& site);
    void clearSharedWith(WebKitWebView* view, const std::string& uuid);
    void viewGone(WebKitWebView* view);

private:
    struct Rules {
        WebKitUserContentFilter* filter = nullptr;
        bool failed = false;
        std::vector<GObjectPtr<WebKitUserContentManager>> managers;
        std::vector<std::function<void()>> waiting;
        std::uint64_t generation = 0;
    };
    static gboolean windowRequested(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);
    void compiled(const std::string& uuid, std::uint64_t generation, WebKitUserContentFilter* filter);

    GObjectPtr<WebKitUserContentFilterStore> store_;
    std::map<std::string, Rules> rules_;
    std::uint64_t nextGeneration_ = 1;
    std::deque<std::pair<std::string, std::string>> openers_;  // asked address, opener's address
    std::map<WebKitWebView*, std::map<std::string, std::string>> shared_;
    gpointer viewClass_ = nullptr;
    guint createSignal_ = 0;
    gulong hook_ = 0;
};

}  // namespace quenmar
