#pragma once
// Owning reference to a GObject: unrefs on destruction, refs on copy. adopt() takes over a reference the
// caller owns (a *_new() result); retain() adds one (a borrowed pointer). Floating references are sunk.
#include <glib-object.h>

#include <utility>

namespace quenmar {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(std::nullptr_t) {}
    static GObjectPtr adopt(T* object) {
        GObjectPtr result;
        if (object && g_object_is_floating(object)) g_object_ref_sink(object);
        result.object_ = object;
        return result;
    }
    static GObjectPtr retain(T* object) {
        GObjectPtr result;
        if (object) result.object_ = static_cast<T*>(g_object_ref_sink(object));
        return result;
    }
    GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const GObjectPtr& other) const { return object_ == other.object_; }

private:
    T* object_ = nullptr;
};

// Disconnects a signal handler when destroyed, unless the instance went away first. The instance is held
// by a weak reference, not a weak pointer: a connection may end inside the instance's own weak
// notifications (an owner told of the instance's end), when its handlers are already gone and its weak
// pointers can no longer be removed.
class SignalConnection {
public:
    SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
    SignalConnection(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&instance_, instance); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept : SignalConnection() { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            auto* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
            g_weak_ref_set(&instance_, instance);
            if (instance) g_object_unref(instance);
            id_ = std::exchange(other.id_, 0);
            g_weak_ref_set(&other.instance_, nullptr);
        }
        return *this;
    }
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }
    void disconnect() {
        if (auto* instance = static_cast<GObject*>(g_weak_ref_get(&instance_))) {
            if (id_ && g_signal_handler_is_connected(instance, id_)) g_signal_handler_disconnect(instance, id_);
            g_object_unref(instance);
        }
        g_weak_ref_set(&instance_, nullptr);
        id_ = 0;
    }

private:
    GWeakRef instance_;
    gulong id_ = 0;
};

}  // namespace quenmar
