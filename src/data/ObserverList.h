#pragma once
// The observers registered with a model, told in the order they came. Main thread.
#include <algorithm>
#include <vector>

namespace quenmar {

template <class Observer>
class ObserverList {
public:
    // Registering twice does not tell twice.
    void add(Observer& observer) {
        if (!contains(observer)) observers_.push_back(&observer);
    }
    void remove(Observer& observer) { observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end()); }
    bool contains(Observer& observer) const { return std::find(observers_.begin(), observers_.end(), &observer) != observers_.end(); }

    // tell(observer) for each; an observer may add or remove observers meanwhile, and one removed is not told.
    template <class Tell>
    void forEach(Tell tell) {
        const auto told = observers_;
        for (auto* observer : told)
            if (contains(*observer)) tell(*observer);
    }

private:
    std::vector<Observer*> observers_;
};

}  // namespace quenmar
