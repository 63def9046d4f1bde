/*
 * Delivers events as answers to waiting requests and settles one-shot messages. post() queues an
 * event on each accepted frame, then delivers to those with an open request; the others keep their
 * queue until listen() is called. Exchanges sit in a map of their own, keyed by a running number,
 * and end through answerExchange() or failExchanges().
 */
#include "extensions/engine/ExtensionFrameChannels.h"

namespace quenmar {

void ExtensionFrameChannels::listen(const std::string& token, const ExtensionCaller& caller, const void* owner, Listen answer) {
    auto& frame = frames_[token];
    frame.caller = caller;
    frame.owner = owner;
    frame.listen = std::move(answer);
    if (!frame.queue.empty()) deliver(frame);
}

void ExtensionFrameChannels::touch(const std::string& token, const ExtensionCaller& caller, const void* owner) {
    auto& frame = frames_[token];
    frame.caller = caller;
    frame.owner = owner;
}

void ExtensionFrameChannels::dropOwner(const void* owner) {
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->second.owner == owner) it = frames_.erase(it);
        else ++it;
    }
}

void ExtensionFrameChannels::clear() { frames_.clear(); }

void ExtensionFrameChannels::deliver(Frame& frame) {
    // Taken out before the call because the answer may come straight back into listen(); clearing
    // it afterwards would wipe the newly stored request.
    auto answer = std::move(frame.listen);
    frame.listen = nullptr;
    auto events = nlohmann::json::array();
    for (auto& event : frame.queue) events.push_back(std::move(event));
    frame.queue.clear();
    answer(events);
}

std::size_t ExtensionFrameChannels::post(const std::function<bool(const std::string&, const Frame&)>& filter, const nlohmann::json& event) {
    std::size_t count = 0;
    std::vector<std::string> ready;
    for (auto& [token, frame] : frames_) {
        if (!filter(token, frame)) continue;
        ++count;
        // At 512 waiting events the oldest gives way, so the queue stays bounded.
        if (frame.queue.size() >= kMaximumQueuedEvents) frame.queue.erase(frame.queue.begin());
        frame.queue.push_back(event);
        // Tokens rather than pointers, since an earlier answer may erase a later frame.
        if (frame.listen) ready.push_back(token);
    }
    // Answers may re-enter (a listen request comes straight back), so deliver after the walk.
    for (const auto& token : ready)
        if (auto it = frames_.find(token); it != frames_.end() && it->second.listen) deliver(it->second);
    return count;
}

std::string ExtensionFrameChannels::beginExchange(std::size_t receivers, ExtensionApiReply reply) {
    const auto id = std::to_string(nextExchange_++);
    if (receivers == 0) {
        reply(failure(kNoReceiverText));
        return id;
    }
    exchanges_[id] = Exchange{receivers, std::move(reply)};
    return id;
}

void ExtensionFrameChannels::answerExchange(const std::string& id, const nlohmann::json& value, bool declined) {
    auto it = exchanges_.find(id);
    if (it == exchanges_.end()) return;
    if (!declined) {
        // Out of the map before the reply runs, so a second answer to this id finds nothing.
        auto reply = std::move(it->second.reply);
        exchanges_.erase(it);
        if (value.is_object() && value.contains("__quenmarError") && value["__quenmarError"].is_string())
            reply(failure(value["__quenmarError"].get<std::string>()));
        else
            reply(value);
        return;
    }
    // With three receivers, two declines leave 1 and the sender keeps waiting; the third leaves 0
    // and fails the exchange.
    if (--it->second.outstanding > 0) return;
    auto reply = std::move(it->second.reply);
    exchanges_.erase(it);
    reply(failure(kNoResponseText));
}

void ExtensionFrameChannels::failExchanges(const std::string& message) {
    // Moved aside first, so a reply that begins a new exchange cannot disturb this walk.
    auto pending = std::move(exchanges_);
    exchanges_.clear();
    for (auto& [id, exchange] : pending) exchange.reply(failure(message));
}

}  // namespace quenmar
