#pragma once
// The documents of one extension that listen to the engine (background page, its pages, its content
// scripts), each known by the token its bridge chose, and the events waiting for each. A document keeps
// one listen request open; events go out as its answer, or wait in its queue until it asks again.
// Also tracks one-shot messages until the first answer (or until every receiver declined).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class ExtensionFrameChannels {
public:
    using Listen = std::function<void(const nlohmann::json& events)>;
    // A document that has not asked for events this long after its last answer is taken as gone.
    static constexpr std::size_t kMaximumQueuedEvents = 512;

    struct Frame {
        ExtensionCaller caller;
        const void* owner = nullptr;  // the web view the document lives in
        Listen listen;                // the open listen request, if any
        std::vector<nlohmann::json> queue;
    };

    // A document asks for its next events; the answer goes out at once when some are waiting.
    void listen(const std::string& token, const ExtensionCaller& caller, const void* owner, Listen answer);
    // Remembers a document that made a call before it listened.
    void touch(const std::string& token, const ExtensionCaller& caller, const void* owner);
    // Forgets every document of a web view (it navigated or went away); their open requests are dropped.
    void dropOwner(const void* owner);
    void clear();

    // Sends the event to every document the filter accepts; returns how many got it.
    std::size_t post(const std::function<bool(const std::string& token, const Frame&)>& filter, const nlohmann::json& event);

    const std::map<std::string, Frame>& frames() const { return frames_; }

    // One-shot messages: a receiver count and the sender's reply.
    std::string beginExchange(std::size_t receivers, ExtensionApiReply reply);
    // A receiver's answer; `declined` when it had no listener that kept the channel. Unknown ids are ignored.
    void answerExchange(const std::string& id, const nlohmann::json& value, bool declined);
    // Ends every exchange with the error (the extension went away).
    void failExchanges(const std::string& message);

private:
    void deliver(Frame& frame);
    std::map<std::string, Frame> frames_;
    struct Exchange {
        std::size_t outstanding = 0;
        ExtensionApiReply reply;
    };
    std::map<std::string, Exchange> exchanges_;
    std::uint64_t nextExchange_ = 1;
};

inline constexpr const char* kNoReceiverText = "Could not establish connection. Receiving end does not exist.";
inline constexpr const char* kNoResponseText = "The message port closed before a response was received.";

}  // namespace quenmar
