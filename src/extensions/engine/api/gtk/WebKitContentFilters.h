#pragma once
// Extensions' content rules as WebKit content filters: each list is compiled into a
// WebKitUserContentFilterStore in the extension's folder, by the helper program when the build has it
// (WebKit parses a list on the calling thread; a small one is parsed here), and a list compiled before (an earlier start, an update
// that left it as it was), named by its content, is only loaded; the filter goes into the content manager of every tab the extension may touch: private tabs
// only with its private access.
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extensions/engine/api/ContentRuleSink.h"
#include "foundation/GObjectPtr.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class WebKitContentFilters final : public ContentRuleSink {
public:
    // Lists up to this size are parsed in this process, in less time than the helper takes to start.
    static constexpr std::size_t kParsedHereBytes = 32 * 1024;
    using ErrorLog = std::function<void(const std::string& recordId, const std::string& text)>;
    explicit WebKitContentFilters(ErrorLog errors);
    ~WebKitContentFilters() override;
    WebKitContentFilters(const WebKitContentFilters&) = delete;
    WebKitContentFilters& operator=(const WebKitContentFilters&) = delete;

    // ContentRuleSink
    void apply(const std::string& recordId, const std::string& folder, std::vector<ContentRuleList> lists,
               std::function<void(Status)> done) override;
    void load(const std::string& recordId, const std::string& folder, std::vector<std::string> names,
              std::function<void(Status)> done) override;
    void remove(const std::string& recordId) override;
    void reportError(const std::string& recordId, const std::string& text) override;

    void attachTab(WebKitWebView* view, bool isPrivate);
    void forgetTab(WebKitWebView* view);
    void setPrivateAccess(const std::string& recordId, bool allowed);

    // Lists compiled in this run, not loaded from an earlier one (tests and the bench).
    std::size_t compileCount() const { return compiles_; }

private:
    struct FilterRef {
        void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
    };
    using Filter = std::unique_ptr<WebKitUserContentFilter, FilterRef>;
    struct Extension {
        bool privateAccess = false;
        std::uint64_t latest = 0;  // the apply whose filters the tabs are to get
        std::vector<Filter> filters;
    };
    struct Tab {
        GObjectPtr<WebKitUserContentManager> manager;
        bool isPrivate = false;
    };
    struct Request;

    WebKitUserContentFilterStore* storeFor(const std::string& folder);
    // A request for the extension's latest lists: each loaded when compiled before, else compiled from its
    // text; without texts only loaded.
    std::unique_ptr<Request> makeRequest(const std::string& recordId, const std::string& folder, std::vector<std::string> names,
                                         std::vector<ContentRuleList> lists, std::function<void(Status)> done);
    // Loads the request's next list, or compiles it when no copy was kept; then the one after.
    static void loadNext(std::unique_ptr<Request> request);
    // Compiles the request's next list in the helper program, then loads it and goes on.
    static void compileInHelper(const std::string& compiler, std::unique_ptr<Request> request, GBytes* rules);
    void compiled(Request& request);
    void install(Extension& extension, std::vector<Filter> filters);
    static bool mayUse(const Extension& extension, const Tab& tab) { return !tab.isPrivate || extension.privateAccess; }

    ErrorLog errors_;
    std::map<std::string, Extension> extensions_;  // by record id
    std::map<WebKitWebView*, Tab> tabs_;
    std::map<std::string, GObjectPtr<WebKitUserContentFilterStore>> stores_;  // by folder
    std::uint64_t nextRequest_ = 1;
    std::size_t compiles_ = 0;
    WeakAnchor<WebKitContentFilters> anchor_{this};
};

}  // namespace quenmar
