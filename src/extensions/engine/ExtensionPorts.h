#pragma once
// Long-lived message ports between the documents of one extension (its background, its pages, its
// content scripts), or from one of them to something outside (a native host). Each end is the token of
// a document; the engine delivers the events this produces to that document.
//
// Events: {"port", "kind": "open", "name", "sender"} to each receiver, {"port", "kind": "message",
// "message"} and {"port", "kind": "disconnect", "error"?}. A port whose receivers all decline, or all go
// before one of them took it, ends at the opener with "Receiving end does not exist".
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

class ExtensionPorts {
public:
    using Deliver = std::function<void(const std::string& token, const nlohmann::json& event)>;
    struct External {
        std::function<void(const nlohmann::json& message)> message;
        std::function<void()> disconnected;  // the opener closed the port or went away
    };

    explicit ExtensionPorts(Deliver deliver) : deliver_(std::move(deliver)) {}

    // Fails with the no-receiver text when there is no receiver, and when the id is taken.
    Status open(const std::string& id, const std::string& opener, const std::vector<std::string>& receivers,
                const std::string& name, const nlohmann::json& sender);
    Status openExternal(const std::string& id, const std::string& opener, External external);

    // From a document: only the port's own ends are heard.
    void post(const std::string& id, const std::string& from, const nlohmann::json& message);
    // `declined`: a receiver that had no listener for the connection.
    void disconnect(const std::string& id, const std::string& from, bool declined);

    // From the outside end.
    void externalMessage(const std::string& id, const nlohmann::json& message);
    void externalDisconnect(const std::string& id, const std::optional<std::string>& error);

    // The document went away (navigated, closed): its ports end as if it had disconnected them.
    void frameGone(const std::string& token);
    // The extension went away: the ports are dropped without telling anyone.
    void clear() { ports_.clear(); }

    bool contains(const std::string& id) const { return ports_.count(id) > 0; }
    std::size_t size() const { return ports_.size(); }

private:
    struct Port {
        std::string opener;
        std::set<std::string> receivers;
        bool accepted = false;
        std::optional<External> external;
    };
    void closeFromOpener(const std::string& id);
    void leave(const std::string& id, const std::string& receiver, bool declined);
    static nlohmann::json event(const std::string& id, const char* kind);

    Deliver deliver_;
    std::map<std::string, Port> ports_;
};

}  // namespace quenmar
