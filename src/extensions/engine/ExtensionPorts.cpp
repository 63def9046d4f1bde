/*
 * Keeps the table of open ports and relays messages and closings between the document that opened
 * a port and its other end. That end is either a set of receiving documents or an External, a pair
 * of callbacks outside the documents. Events for documents leave through deliver_ as JSON carrying
 * the port id and a kind. Calls with an unknown id, or from a document that is not part of the
 * port, are ignored.
 */
#include "extensions/engine/ExtensionPorts.h"

#include "extensions/engine/ExtensionFrameChannels.h"

namespace quenmar {

nlohmann::json ExtensionPorts::event(const std::string& id, const char* kind) { return {{"port", id}, {"kind", kind}}; }

Status ExtensionPorts::open(const std::string& id, const std::string& opener, const std::vector<std::string>& receivers,
                            const std::string& name, const nlohmann::json& sender) {
    // An id already in use is refused and the existing port stays untouched.
    if (ports_.count(id)) return failure(kNoReceiverText);
    Port port;
    port.opener = opener;
    for (const auto& receiver : receivers)
        if (receiver != opener) port.receivers.insert(receiver);
    if (port.receivers.empty()) return failure(kNoReceiverText);
    // The port is stored before anyone hears of it, so an answer given during delivery finds it;
    // the copy keeps the loop valid if that answer changes the receivers.
    const auto targets = port.receivers;
    ports_[id] = std::move(port);
    auto opened = event(id, "open");
    opened["name"] = name;
    opened["sender"] = sender;
    for (const auto& receiver : targets) deliver_(receiver, opened);
    return success();
}

Status ExtensionPorts::openExternal(const std::string& id, const std::string& opener, External external) {
    if (ports_.count(id)) return failure(kNoReceiverText);
    Port port;
    port.opener = opener;
    port.accepted = true;
    port.external = std::move(external);
    ports_[id] = std::move(port);
    return success();
}

void ExtensionPorts::post(const std::string& id, const std::string& from, const nlohmann::json& message) {
    auto it = ports_.find(id);
    if (it == ports_.end()) return;
    auto& port = it->second;
    auto posted = event(id, "message");
    posted["message"] = message;
    if (from == port.opener) {
        if (port.external) {
            if (port.external->message) port.external->message(message);
            return;
        }
        const auto targets = port.receivers;
        for (const auto& receiver : targets) deliver_(receiver, posted);
    } else if (port.receivers.count(from)) {
        // A reply proves that somebody listened, which later decides whether the opener sees an
        // error.
        port.accepted = true;
        deliver_(port.opener, posted);
    }
}

void ExtensionPorts::disconnect(const std::string& id, const std::string& from, bool declined) {
    auto it = ports_.find(id);
    if (it == ports_.end()) return;
    if (from == it->second.opener) closeFromOpener(id);
    else if (it->second.receivers.count(from)) leave(id, from, declined);
}

void ExtensionPorts::closeFromOpener(const std::string& id) {
    // extract takes the port out of the table but keeps it alive here, so a callback that uses the
    // same id finds no port and cannot close it twice.
    auto node = ports_.extract(id);
    auto& port = node.mapped();
    if (port.external) {
        if (port.external->disconnected) port.external->disconnected();
        return;
    }
    for (const auto& receiver : port.receivers) deliver_(receiver, event(id, "disconnect"));
}

void ExtensionPorts::leave(const std::string& id, const std::string& receiver, bool declined) {
    // The id must exist, as at() throws otherwise; both callers check first.
    auto& port = ports_.at(id);
    port.receivers.erase(receiver);
    if (!declined) port.accepted = true;
    if (!port.receivers.empty()) return;
    auto closed = event(id, "disconnect");
    // The error appears when all receivers declined and none ever posted. If one of two declines
    // and the other leaves normally, the opener gets a plain disconnect.
    if (!port.accepted) closed["error"] = kNoReceiverText;
    // Copied because erase destroys the port that the reference points into.
    const auto opener = port.opener;
    ports_.erase(id);
    deliver_(opener, closed);
}

void ExtensionPorts::externalMessage(const std::string& id, const nlohmann::json& message) {
    auto it = ports_.find(id);
    if (it == ports_.end() || !it->second.external) return;
    auto posted = event(id, "message");
    posted["message"] = message;
    deliver_(it->second.opener, posted);
}

void ExtensionPorts::externalDisconnect(const std::string& id, const std::optional<std::string>& error) {
    auto it = ports_.find(id);
    if (it == ports_.end() || !it->second.external) return;
    auto closed = event(id, "disconnect");
    if (error) closed["error"] = *error;
    const auto opener = it->second.opener;
    // Erased before delivery, so the opener's reaction already sees the port as closed.
    ports_.erase(it);
    deliver_(opener, closed);
}

void ExtensionPorts::frameGone(const std::string& token) {
    // Collected first, because closing a port erases it from the map being walked.
    std::vector<std::pair<std::string, bool>> affected;  // id, token is the opener
    for (const auto& [id, port] : ports_) {
        if (port.opener == token) affected.emplace_back(id, true);
        else if (port.receivers.count(token)) affected.emplace_back(id, false);
    }
    for (const auto& [id, opener] : affected) {
        // Delivering an earlier closing may already have removed this port.
        if (!ports_.count(id)) continue;
        // A receiver that vanishes is not counted as declining, so its departure alone brings the
        // opener no error.
        if (opener) closeFromOpener(id);
        else leave(id, token, false);
    }
}

}  // namespace quenmar
