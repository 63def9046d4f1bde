#pragma once
// Messages from the extension's documents: who is calling (decided from the handler that received the
// message and the view it came from), and where a call, a message, a port or an event goes.
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/gtk/LoadedExtension.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionMessageRouter {
public:
    explicit ExtensionMessageRouter(WebExtensionEngine& engine) : engine_(engine) {}

    // A message reached one of the binding's handlers: the content world's or the relay's.
    void received(ExtensionBinding& binding, bool fromContentWorld, JSCValue* value, WebKitScriptMessageReply* reply);
    void dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments);
    void sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                   const nlohmann::json& sender, ExtensionApiReply reply);
    // The documents of a web view went away (navigated or closed); their ports end.
    void dropDocuments(LoadedExtension& extension, const void* view);

private:
    void handleCall(const ExtensionCaller& caller, const std::string& frame, const std::string& name, const nlohmann::json& args,
                    ExtensionApiReply reply);
    void handlePortCall(LoadedExtension& extension, const ExtensionCaller& caller, const std::string& frame, const std::string& name,
                        const nlohmann::json& args, ExtensionApiReply reply);
    void sendRuntimeMessage(LoadedExtension& extension, const ExtensionCaller& caller, const std::string& frame, const nlohmann::json& args,
                            ExtensionApiReply reply);
    // runtime.getBackgroundPage: the background lives in a web process of its own, so an extension page gets
    // a copy of the background's global data (what popups read from it), taken by the background itself.
    void backgroundPageCopy(LoadedExtension& extension, ExtensionApiReply reply);
    // sender.tab of a content script's message or port: the whole tab, as extensions route answers by its
    // fields; its id alone when the mirror does not show it.
    nlohmann::json senderTab(const ExtensionCaller& caller);

    WebExtensionEngine& engine_;
};

}  // namespace quenmar
