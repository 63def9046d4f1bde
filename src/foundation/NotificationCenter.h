#pragma once
// Named notifications with user info, delivered synchronously on the posting (main) thread.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace quenmar {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    nlohmann::json userInfo;       // object or null
};

class NotificationCenter;

// Removes its observation when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(std::weak_ptr<NotificationCenter*> center, std::uint64_t id) : center_(std::move(center)), id_(id) {}
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ~ObserverToken() { reset(); }
    void reset();

private:
    std::weak_ptr<NotificationCenter*> center_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre that models post to.
    static NotificationCenter& defaultCenter();

    // sender: when set, only notifications from that object are delivered.
    [[nodiscard]] ObserverToken addObserver(const std::string& name, Handler handler, const void* sender = nullptr);
    void post(const std::string& name, const void* object = nullptr, nlohmann::json userInfo = nullptr);

private:
    friend class ObserverToken;
    void removeObserver(std::uint64_t id);

    struct Entry {
        std::string name;
        const void* sender;
        std::shared_ptr<Handler> handler;
    };
    std::map<std::uint64_t, Entry> observers_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<NotificationCenter*> self_;
};

}  // namespace quenmar
