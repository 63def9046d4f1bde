#pragma once
// chrome.webRequest. Web views can't hold, block or rewrite requests from this side, so the events only
// report: a listener's answer changes nothing, and a "blocking" listener is taken as a plain one (noted
// in the log once per extension). Each listener's filter lives here, so an event goes only to the
// documents whose listeners want it, and only for requests to hosts the extension may access.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/WebRequestEvents.h"

namespace quenmar {

// An event for the listeners one document registered.
struct WebRequestDelivery {
    std::string recordId;
    std::string document;  // the channel token of the document that holds the listeners
    std::vector<std::string> listeners;
    std::string eventName;  // "webRequest.onCompleted"
    nlohmann::json details;
};

class WebRequestApi final : public ExtensionApi {
public:
    std::string apiNamespace() const override { return "webRequest"; }
    std::vector<std::string> methods() const override;
    std::vector<std::string> events() const override {
        return {"onBeforeRequest", "onBeforeSendHeaders", "onSendHeaders", "onHeadersReceived", "onAuthRequired",
                "onResponseStarted", "onBeforeRedirect", "onCompleted", "onErrorOccurred", "onActionIgnored"};
    }
    bool isAvailable(const ExtensionApiContext& context) const override;
    nlohmann::json bootstrap(const ExtensionApiContext&) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override { contexts_[context.recordId] = context; }
    void extensionUnloaded(const std::string& recordId) override;

    // The listeners that hear this step of a request, by document. `mayObserve` says whether the extension
    // may see the tab at all (private tabs need private access).
    std::vector<WebRequestDelivery> deliveries(const WebRequestObservation& request,
                                               const std::function<bool(const std::string& recordId)>& mayObserve) const;
    // The document went away with its listeners.
    void forgetDocument(const std::string& recordId, const std::string& document);
    bool hasListeners() const { return !listeners_.empty(); }
    // The browser window a tab lies in, for filters by windowId.
    void setWindowLookup(std::function<std::optional<std::int64_t>(std::int64_t tabId)> lookup) { windowOf_ = std::move(lookup); }

private:
    struct Listener {
        WebRequestObservation::Stage stage;
        WebRequestFilter filter;
        WebRequestExtraInfo extraInfo;
    };
    using Key = std::tuple<std::string, std::string, std::string>;  // record id, document, listener id

    std::map<std::string, ExtensionApiContext> contexts_;
    std::map<Key, Listener> listeners_;
    std::set<std::string> blockingNoted_;
    std::function<std::optional<std::int64_t>(std::int64_t)> windowOf_;
};

}  // namespace quenmar
