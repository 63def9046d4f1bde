/*
 * Mutating calls only queue a Request with its completion. answer() takes the oldest one, applies
 * it to list, runs the completion and then posts "changed" through center, which reaches whoever
 * subscribed with observeChanges(). Opening options or an action is settled at once: it returns a
 * scripted failure or is recorded in opened. A test that edits list directly must call changed()
 * itself for observers to hear of it.
 */
#pragma once
// The extensions list's view of a manager, scripted: the snapshots are set by the test and each switch or
// removal waits until the test answers it.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "extensions/list/ExtensionsListSource.h"

namespace quenmar::test {

class FakeExtensionsListSource final : public ExtensionsListSource {
public:
    struct Request {
        std::string kind;  // "enable", "private" or "remove"
        bool value = false;
        std::string id;
        Completion done;
    };

    std::vector<ExtensionSnapshot> list;
    bool available = true;
    std::deque<Request> requests;
    std::vector<std::string> opened;  // "options:<id>" / "action:<id>"
    std::map<std::string, std::string> openFailures;  // id → message

    std::vector<ExtensionSnapshot> snapshots() const override { return list; }
    bool runtimeAvailable() const override { return available; }
    void setEnabled(bool enabled, const std::string& id, Completion done) override { requests.push_back({"enable", enabled, id, std::move(done)}); }
    void setAllowsPrivateTabs(bool allowed, const std::string& id, Completion done) override {
        requests.push_back({"private", allowed, id, std::move(done)});
    }
    // The false is a filler; apply() ignores value for a removal.
    void remove(const std::string& id, Completion done) override { requests.push_back({"remove", false, id, std::move(done)}); }
    Status openOptions(const std::string& id) override { return open("options", id); }
    Status performAction(const std::string& id) override { return open("action", id); }
    ObserverToken observeChanges(std::function<void()> changed) override {
        return center.addObserver("changed", [changed = std::move(changed)](const Notification&) { changed(); });
    }

    // Answers the oldest request: success applies it to the list first, then tells the observers.
    void answer(std::optional<std::string> failure = std::nullopt) {
        // Needs at least one queued request. It leaves the queue before its completion runs, so a
        // completion that issues another request finds only the later ones ahead of it.
        Request request = std::move(requests.front());
        requests.pop_front();
        // On failure the list stays as it was and observers hear nothing; only the completion
        // learns of it.
        if (!failure) apply(request);
        request.done(failure ? Status(Error{*failure}) : success());
        if (!failure) changed();
    }
    void changed() { center.post("changed"); }

    NotificationCenter center;

private:
    Status open(const std::string& kind, const std::string& id) {
        // The entry is not used up, so the id keeps failing until the test erases it, and failed
        // attempts never reach opened.
        if (auto it = openFailures.find(id); it != openFailures.end()) return Error{it->second};
        opened.push_back(kind + ":" + id);
        return success();
    }
    void apply(const Request& request) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id != request.id) continue;
            if (request.kind == "enable") it->isEnabled = request.value;
            if (request.kind == "private") it->allowsPrivateTabs = request.value;
            // The erase invalidates the iterator, so the return below must follow before the loop
            // advances it. An id that is not in the list changes nothing.
            if (request.kind == "remove") list.erase(it);
            return;
        }
    }
};

inline ExtensionSnapshot extensionSnapshot(const std::string& id, const std::string& name) {
    ExtensionSnapshot snapshot;
    snapshot.id = id;
    snapshot.name = name;
    snapshot.version = "1.0";
    snapshot.isEnabled = true;
    return snapshot;
}

}  // namespace quenmar::test
