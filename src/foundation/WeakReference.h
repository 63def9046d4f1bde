#pragma once
// Weak references to an object that is not owned through a shared_ptr: the object keeps a WeakAnchor as a
// member, and callbacks hold WeakRefs that read null once the anchor is gone (or cut early, at the start
// of the owner's destructor). Main thread only, like the objects that use it.
#include <memory>
#include <utility>

namespace quenmar {

template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(std::weak_ptr<T*> cell) : cell_(std::move(cell)) {}

    // The object, or null when it has gone.
    T* get() const {
        auto cell = cell_.lock();
        return cell ? *cell : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

    // A callable that runs body(object, args...) while the object lives and does nothing afterwards.
    template <class Body>
    auto bind(Body body) const {
        return [cell = cell_, body = std::move(body)](auto&&... args) {
            auto locked = cell.lock();
            if (locked && *locked) body(**locked, std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::weak_ptr<T*> cell_;
};

template <class T>
class WeakAnchor {
public:
    explicit WeakAnchor(T* owner) : cell_(std::make_shared<T*>(owner)) {}
    ~WeakAnchor() { cut(); }
    WeakAnchor(const WeakAnchor&) = delete;
    WeakAnchor& operator=(const WeakAnchor&) = delete;

    WeakRef<T> ref() const { return WeakRef<T>(cell_); }
    // Every reference reads null from now on; for owners whose tear-down must not be called back into.
    void cut() { *cell_ = nullptr; }
    bool isCut() const { return *cell_ == nullptr; }

private:
    std::shared_ptr<T*> cell_;
};

}  // namespace quenmar
