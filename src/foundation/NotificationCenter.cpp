/*
 * Keeps observers in a map under rising ids and calls the matching ones inside post. A token holds
 * its id and a weak pointer to the centre's self_, so one that outlives the centre finds nothing
 * to lock and resets without touching it.
 */
#include "foundation/NotificationCenter.h"

#include <vector>

namespace quenmar {

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        id_ = other.id_;
        // With its id zeroed, the moved-from token's destructor cannot remove the observation that
        // now belongs here.
        other.id_ = 0;
    }
    return *this;
}

void ObserverToken::reset() {
    if (id_ == 0) return;
    if (auto center = center_.lock()) (*center)->removeObserver(id_);
    id_ = 0;
    center_.reset();
}

NotificationCenter::NotificationCenter() : self_(std::make_shared<NotificationCenter*>(this)) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Handler handler, const void* sender) {
    const auto id = nextId_++;
    observers_.emplace(id, Entry{name, sender, std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(self_, id);
}

void NotificationCenter::removeObserver(std::uint64_t id) { observers_.erase(id); }

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
    const Notification notification{name, object, std::move(userInfo)};
    // Observers may add or remove observations while being called: deliver to a snapshot,
    // skipping any that were removed in the meantime.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    // The map is ordered by id, so observers are called in the order they registered.
    for (const auto& [id, entry] : observers_) {
        if (entry.name == name && (entry.sender == nullptr || entry.sender == object)) targets.emplace_back(id, entry.handler);
    }
    for (const auto& [id, handler] : targets) {
        // The snapshot shares the handler, which therefore survives removing its own observation
        // while it runs.
        if (observers_.count(id)) (*handler)(notification);
    }
}

}  // namespace quenmar
