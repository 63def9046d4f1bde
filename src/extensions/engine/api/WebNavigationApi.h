#pragma once
// chrome.webNavigation from the tabs' own load changes: a tab that starts loading has begun and committed a
// navigation, one that finished has loaded its document; an address change without a load is a history
// state update. Only top frames are known, and only tabs the extension may see are reported. It sits
// between the browser mirror and the event sink, so it sees the same changes tabs.onUpdated reports.
#include <map>
#include <memory>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

class WebNavigationApi final : public ExtensionApi, public ExtensionEventSink {
public:
    explicit WebNavigationApi(ExtensionEventSink& events) : events_(events) {}
    // The mirror that reports to this sink; tabs are looked up there.
    void attach(std::weak_ptr<ExtensionBrowserMirror> mirror) { mirror_ = std::move(mirror); }

    std::string apiNamespace() const override { return "webNavigation"; }
    std::vector<std::string> methods() const override { return {"getFrame", "getAllFrames"}; }
    std::vector<std::string> events() const override {
        return {"onBeforeNavigate", "onCommitted", "onDOMContentLoaded", "onCompleted", "onErrorOccurred",
                "onCreatedNavigationTarget", "onReferenceFragmentUpdated", "onTabReplaced", "onHistoryStateUpdated"};
    }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override { contexts_.erase(recordId); }

    void dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) override;

    // The navigation events one tabs.onUpdated change stands for, in order, as {event name, details}.
    static std::vector<std::pair<std::string, nlohmann::json>> navigationEvents(const nlohmann::json& changeInfo,
                                                                                const ExtensionTabState& tab, double timeStamp);

private:
    const ExtensionTabState* visibleTab(const std::string& recordId, const nlohmann::json& tabId) const;

    ExtensionEventSink& events_;
    std::weak_ptr<ExtensionBrowserMirror> mirror_;
    std::map<std::string, ExtensionApiContext> contexts_;  // loaded extensions that may use the namespace
};

}  // namespace quenmar
