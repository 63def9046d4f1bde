/*
 * Takes script messages from an extension's documents, works out who is calling and brings each
 * call to its destination. received() parses the message and decides the caller's surface, then
 * either registers the document as a listener or passes the call to handleCall(), which deals with
 * runtime messaging itself, gives port calls to handlePortCall() and leaves the rest to the API
 * registry. Events go out through the extension's frame channels, and beginExchangeWith() ties a
 * posted event to the reply waiting for its answers. Work that resumes later looks the extension
 * up again by record id, because it may have been unloaded meanwhile.
 */
#include "extensions/engine/gtk/ExtensionMessageRouter.h"

#include <utility>
#include <vector>

#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/ExtensionBackgroundPage.h"
#include "extensions/engine/ExtensionCallerAccess.h"
#include "extensions/engine/ExtensionMessageRouting.h"
#include "extensions/engine/ExtensionNativePort.h"
#include "extensions/engine/gtk/ExtensionBackgroundPages.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"

namespace quenmar {
namespace {

// A reply the engine owes a document. Answers travel as the reply's error text, which needs no script
// context in this process; the bridge scripts read it back as JSON. A reply dropped unanswered (the
// document or extension went away) is closed on destruction.
class PendingReply {
public:
    // Takes a reference of its own, since many answers come long after the handler that received
    // the message has returned.
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() {
        if (reply_) send("{\"closed\":true}");
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // The first answer wins: it clears reply_, so a later send, and the one in the destructor,
    // does nothing.
    void send(const std::string& text) {
        if (!reply_) return;
        webkit_script_message_reply_return_error_message(reply_, text.c_str());
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
};

// Posts the event to the extension's documents that pass the filter, as one exchange whose answers go to
// the reply; false when none does.
bool beginExchangeWith(LoadedExtension& extension, const std::function<bool(const std::string&, const ExtensionFrameChannels::Frame&)>& filter,
                       nlohmann::json event, ExtensionApiReply reply, bool evenWithoutReceivers = false) {
    // The receivers are counted before anything is posted because the exchange has to know how
    // many documents may answer. The filter therefore runs once here and again in post(), and must
    // give the same result both times.
    std::size_t receivers = 0;
    for (const auto& [token, target] : extension.channels.frames())
        if (filter(token, target)) ++receivers;
    // With evenWithoutReceivers the exchange is begun with a count of 0 instead of failing here,
    // and what the caller hears is left to beginExchange.
    if (!receivers && !evenWithoutReceivers) {
        reply(failure(kNoReceiverText));
        return false;
    }
    // The exchange exists before the event leaves, so no answer can come too early. Receivers send
    // the id back as the first argument of runtime.respond, which is how their answer finds this
    // reply.
    const auto id = extension.channels.beginExchange(receivers, std::move(reply));
    event["responseId"] = id;
    if (receivers) extension.channels.post(filter, event);
    return true;
}

}  // namespace

void ExtensionMessageRouter::received(ExtensionBinding& binding, bool fromContentWorld, JSCValue* value, WebKitScriptMessageReply* incoming) {
    // The closures below share this object. Whichever path a call takes, the document gets an
    // answer: either one of them sends it, or the last copy is dropped and the destructor reports
    // the reply as closed.
    auto reply = std::make_shared<PendingReply>(incoming);
    auto answer = [reply](const std::string& text) { reply->send(text); };
    auto refuse = [reply](const std::string& text) { reply->send(nlohmann::json{{"error", text}}.dump()); };
    nlohmann::json json;
    // A value that is not a string leaves json null, and text that does not parse gives a
    // discarded value instead of an exception; parseDocumentMessage gets either one and decides
    // whether there is a message. The text is a fresh allocation, hence the g_free.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        json = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    const auto message = parseDocumentMessage(json);
    if (!message) return refuse("Malformed message.");
    auto* extension = engine_.find(binding.recordId);
    if (!extension) return refuse("The extension is not loaded.");
    // Which handler received the message tells the surface: the relay's exists only in the extension's
    // own documents, the content world's only in tabs. What the message says can never raise it.
    ExtensionCaller caller;
    // The record id, tab and privacy come from the binding, which this process set up; the frame
    // token, address and frame id are the document's own word.
    caller.recordId = binding.recordId;
    caller.document = message->frame;
    caller.uniqueIdentifier = extension->configuration.uniqueIdentifier;
    caller.tabId = binding.tabId;
    caller.isPrivate = binding.isPrivate;
    caller.url = message->url;
    caller.frameId = message->frameId;
    ExtensionCallerFacts facts;
    facts.world = fromContentWorld ? ExtensionCallerFacts::World::content : ExtensionCallerFacts::World::page;
    facts.background = binding.background;
    facts.tabId = binding.tabId;
    facts.isPrivate = binding.isPrivate;
    // The view's current address is read only for tabs. A tab page's shownURL takes precedence
    // over it, and a view with neither counts as having an empty address.
    const char* address = binding.tabId ? webkit_web_view_get_uri(binding.view) : nullptr;
    facts.viewURL = engine_.tabPages_.shownURL(binding.view).value_or(address ? address : "");
    facts.documentURL = caller.url;
    // The decision gets the view's address, known on this side, next to the address the document
    // claims. The host access check is passed as a function, so it runs only if the decision asks
    // for it.
    auto surface = decideExtensionCaller(extension->configuration.baseURL, facts, extension->configuration.hasAccessToPrivateData,
                                         [&](const std::string& url) { return engine_.hasHostAccess(binding.recordId, url); });
    if (!surface) return refuse(surface.error().message);
    caller.surface = *surface;
    if (message->kind == "listen") {
        // This reply is not answered now: the channels keep the closure and use it to deliver
        // events, so one "listen" message carries one delivery back.
        extension->channels.listen(message->frame, caller, binding.view, [answer](const nlohmann::json& events) { answer(events.dump()); });
        return;
    }
    if (message->kind != "call" || !message->name) return refuse("Malformed message.");
    extension->channels.touch(message->frame, caller, binding.view);
    handleCall(caller, message->frame, *message->name, message->args, [answer](Result<nlohmann::json> result) {
        // A result of 5 travels as {"value":5}, a failure as {"error":"..."}. Strings from pages
        // or files may hold invalid UTF-8, on which a plain dump() throws; the replace handler
        // puts a substitute character in instead.
        if (result) answer(nlohmann::json{{"value", *result}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        else answer(nlohmann::json{{"error", result.error().message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

void ExtensionMessageRouter::handleCall(const ExtensionCaller& caller, const std::string& frame, const std::string& name, const nlohmann::json& args,
                                        ExtensionApiReply reply) {
    auto* extension = engine_.find(caller.recordId);
    if (!extension) return reply(failure("The extension is not loaded."));
    if (name == "runtime.sendMessage") {
        // A content script may run before the background does (at start, say): its message waits for it.
        const bool hasBackground = hasBackgroundDocument(extension->configuration.manifest, extension->hasGeneratedBackground());
        // Callers that need not wait, for example once the background has started, are served
        // directly.
        if (!waitsForBackground(caller.surface, hasBackground, extension->backgroundStart.hasStarted()))
            return sendRuntimeMessage(*extension, caller, frame, args, std::move(reply));
        // During the launch the background may still be held back by the document gate after the
        // package is ready; a waiting message brings it forward. If the package is not ready yet,
        // nothing is started here and the loader does it later.
        if (extension->ready && !extension->background) engine_.backgrounds_->start(*extension);
        // The reply can only be moved, not split, between the two callbacks below, so both hold it
        // through a shared pointer and whichever runs uses it.
        auto shared = std::make_shared<ExtensionApiReply>(std::move(reply));
        extension->backgroundStart.whenStarted(
            [this, caller, frame, args, shared] {
                // If the extension is gone by now, nothing is sent, and letting go of the shared
                // reply closes it for the document.
                if (auto* loaded = engine_.find(caller.recordId)) sendRuntimeMessage(*loaded, caller, frame, args, std::move(*shared));
            },
            [shared](Error error) { (*shared)(std::move(error)); });
        return;
    }
    if (name == "runtime.getBackgroundPage") {
        if (caller.surface == ExtensionCaller::Surface::ContentScript) return reply(failure("This method is not available in content scripts."));
        if (extension->backgroundStart.hasStarted()) return backgroundPageCopy(*extension, std::move(reply));
        auto shared = std::make_shared<ExtensionApiReply>(std::move(reply));
        extension->backgroundStart.whenStarted(
            [this, caller, shared] {
                if (auto* loaded = engine_.find(caller.recordId)) backgroundPageCopy(*loaded, std::move(*shared));
            },
            [shared](Error error) { (*shared)(std::move(error)); });
        return;
    }
    if (name == "runtime.connect" || name == "tabs.connect" || name == "runtime.connectNative" || name == "runtime.portPost" ||
        name == "runtime.portDisconnect")
        return handlePortCall(*extension, caller, frame, name, args, std::move(reply));
    if (name == "runtime.respond") {
        // args holds the exchange's responseId, the answer and a flag that counts as true only
        // when it is a boolean true. The answer goes to the document that sent the message; the
        // responder's own call just gets null.
        if (args.size() >= 3 && args[0].is_string()) extension->channels.answerExchange(args[0].get<std::string>(), args[1], args[2].is_boolean() && args[2].get<bool>());
        return reply(nlohmann::json());
    }
    engine_.registry_->call(caller, extension->apiContext, name, args, std::move(reply));
}

void ExtensionMessageRouter::sendRuntimeMessage(LoadedExtension& extension, const ExtensionCaller& caller, const std::string& frame,
                                                const nlohmann::json& args, ExtensionApiReply reply) {
    // Only the extension's own documents receive it.
    auto message = runtimeMessageBody(args, extension.configuration.uniqueIdentifier);
    if (!message) return reply(message.error());
    // A content script's message also carries its tab and frame, which is how a receiver tells it
    // from one of the extension's own pages. A missing frame id counts as 0, the main frame.
    nlohmann::json sender = {{"id", caller.uniqueIdentifier}, {"url", caller.url}};
    if (caller.surface == ExtensionCaller::Surface::ContentScript) {
        sender["tab"] = senderTab(caller);
        sender["frameId"] = caller.frameId.value_or(0);
    }
    // The filter is given the sender's frame token next to the candidate's, so the sending
    // document can be told apart from the others. The final true keeps a message that nobody
    // listens for from failing with the no-receiver error here.
    beginExchangeWith(
        extension, [&](const std::string& token, const ExtensionFrameChannels::Frame& target) { return receivesRuntimeMessage(token, frame, target.caller); },
        {{"name", "runtime.onMessage"}, {"args", {*message, sender}}}, std::move(reply), true);
}

void ExtensionMessageRouter::backgroundPageCopy(LoadedExtension& extension, ExtensionApiReply reply) {
    // A service worker is no page.
    const auto version = extension.configuration.manifest.value("manifest_version", 2);
    if (version >= 3) return reply(failure("You do not have a background page."));
    // Counted here as well as in beginExchangeWith so that a missing background gets this method's
    // own error text instead of the general no-receiver one.
    std::size_t receivers = 0;
    for (const auto& [token, target] : extension.channels.frames())
        if (isBackgroundTopDocument(target.caller)) ++receivers;
    if (!receivers) return reply(failure("You do not have a background page."));
    beginExchangeWith(
        extension, [](const std::string&, const ExtensionFrameChannels::Frame& target) { return isBackgroundTopDocument(target.caller); },
        {{"name", "runtime.getBackgroundPage"}, {"args", nlohmann::json::array()}}, std::move(reply));
}

// An extension that is not loaded and a tab without a matching content script give the same
// no-receiver error, so the caller need not tell them apart. An empty frameId means no particular
// frame was asked for.
void ExtensionMessageRouter::sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                                       const nlohmann::json& sender, ExtensionApiReply reply) {
    auto* extension = engine_.find(recordId);
    if (!extension) return reply(failure(kNoReceiverText));
    beginExchangeWith(
        *extension, [&](const std::string&, const ExtensionFrameChannels::Frame& target) { return receivesTabMessage(target.caller, tabId, frameId); },
        {{"name", "runtime.onMessage"}, {"args", {message, sender}}}, std::move(reply));
}

// Posting and disconnecting act on a port that is already open, and come first; the three ways to
// open one follow, each with its own rule on who may call and who receives.
void ExtensionMessageRouter::handlePortCall(LoadedExtension& extension, const ExtensionCaller& caller, const std::string& frame, const std::string& name,
                                            const nlohmann::json& args, ExtensionApiReply reply) {
    const auto request = parsePortRequest(args);
    if (!request) return reply(failure("Malformed message."));
    const auto& id = request->id;
    auto& ports = *extension.ports;
    if (name == "runtime.portPost") {
        // The frame goes along with the port id so that the ports can tell which end is speaking.
        // A post without a message sends null.
        ports.post(id, frame, args.size() > 1 ? args[1] : nlohmann::json());
        return reply(nlohmann::json());
    }
    if (name == "runtime.portDisconnect") {
        ports.disconnect(id, frame, args.size() > 1 && args[1].is_boolean() && args[1].get<bool>());
        return reply(nlohmann::json());
    }
    const bool fromContent = caller.surface == ExtensionCaller::Surface::ContentScript;
    const auto& target = request->target;
    if (name == "runtime.connectNative") {
        if (fromContent) return reply(failure("This method is not available in content scripts."));
        if (!target.is_string()) return reply(failure("Invalid native messaging host name."));
        // The port's callbacks may run after the extension was unloaded, so they keep the record
        // id and the port id, not a reference to the extension, and look it up for each message.
        const auto recordId = extension.configuration.recordId;
        auto port = std::make_shared<ExtensionNativePort>(
            target.get<std::string>(),
            [this, recordId, id](const nlohmann::json& message) {
                if (auto* loaded = engine_.find(recordId)) loaded->ports->externalMessage(id, message);
            },
            [this, recordId, id](std::optional<std::string> error) {
                if (auto* loaded = engine_.find(recordId)) loaded->ports->externalDisconnect(id, error);
            });
        // The port is entered under its id before the host is contacted, because messages and
        // errors from the host are delivered by that id. The two closures share ownership of the
        // native port and so keep it alive while the entry exists.
        if (auto opened = ports.openExternal(id, frame, {[port](const nlohmann::json& message) { port->posted(message); },
                                                         [port] { port->closedByExtension(); }});
            !opened)
            return reply(opened.error());
        if (!engine_.runtime_) return reply(failure(InternalBridge::kNotSupportedText));
        // The script's call is answered without the outcome of the connection; a host that cannot
        // be reached shows up as a disconnect of the port.
        engine_.runtime_->connectNative(recordId, port, [port](std::optional<Error> error) {
            if (error) port->disconnect(error);
        });
        return reply(nlohmann::json());
    }
    nlohmann::json sender = {{"id", caller.uniqueIdentifier}, {"url", caller.url}};
    std::vector<std::string> receivers;
    if (name == "tabs.connect") {
        // To the content scripts of one tab (one frame of it when asked).
        if (fromContent) return reply(failure("This method is not available in content scripts."));
        // The rejected value is printed as JSON, so the string abc gives: No tab with id: "abc".
        if (!target.is_number_integer()) return reply(failure("No tab with id: " + target.dump() + "."));
        const auto tabId = target.get<std::int64_t>();
        for (const auto& [token, other] : extension.channels.frames())
            if (receivesTabMessage(other.caller, tabId, request->frameId)) receivers.push_back(token);
    } else {
        // runtime.connect reaches the extension's own pages and background, never content scripts.
        if (target.is_string() && target.get<std::string>() != extension.configuration.uniqueIdentifier) return reply(failure(kNoReceiverText));
        if (fromContent) {
            sender["tab"] = senderTab(caller);
            sender["frameId"] = caller.frameId.value_or(0);
        }
        // Surface alone decides here, so popups, option pages and the background all receive the
        // connection.
        for (const auto& [token, other] : extension.channels.frames())
            if (other.caller.surface != ExtensionCaller::Surface::ContentScript) receivers.push_back(token);
    }
    // An empty receiver list is not turned away above; open() gets it as it is, and an error it
    // returns becomes the caller's answer.
    auto opened = ports.open(id, frame, receivers, request->name, sender);
    if (!opened) return reply(opened.error());
    reply(nlohmann::json());
}

void ExtensionMessageRouter::dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) {
    auto* extension = engine_.find(recordId);
    if (!extension) return;
    // The part of the event name that names its API leads to the module. An event without a
    // registered module is passed on as not available to content scripts.
    auto* module = engine_.registry_->find(eventNamespace(eventName));
    const bool toContent = eventReachesContentScripts(eventName, module && module->availableToContentScripts());
    // Events expect no answer, so this posts straight to the channels without beginning an
    // exchange.
    extension->channels.post(
        [&](const std::string&, const ExtensionFrameChannels::Frame& frame) {
            return toContent || frame.caller.surface != ExtensionCaller::Surface::ContentScript;
        },
        {{"name", eventName}, {"args", arguments}});
}

void ExtensionMessageRouter::dropDocuments(LoadedExtension& extension, const void* view) {
    // The tokens are collected first because dropOwner removes the frames that hold them. The
    // ports hear of it only afterwards, so that what they post goes to the documents that remain
    // and not to the ones just dropped.
    std::vector<std::string> gone;
    for (const auto& [token, frame] : extension.channels.frames())
        if (frame.owner == view) gone.push_back(token);
    extension.channels.dropOwner(view);
    for (const auto& token : gone) extension.ports->frameGone(token);
}

// When tab 12 is not known to the tab API the result is {"id":12}; a caller without any tab gives
// {"id":-1}, so receivers can always read an id.
nlohmann::json ExtensionMessageRouter::senderTab(const ExtensionCaller& caller) {
    const auto tabId = caller.tabId.value_or(-1);
    auto tab = caller.tabId ? engine_.apis_->tabArgument(caller.recordId, tabId) : nlohmann::json();
    return tab.is_object() ? tab : nlohmann::json{{"id", tabId}};
}

}  // namespace quenmar
