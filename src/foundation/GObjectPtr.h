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

// Disconnects a signal handler when destroyed, unless the instance went away first.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = other.instance_;
            id_ = other.id_;
            if (instance_) {
                g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
            other.instance_ = nullptr;
            other.id_ = 0;
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }
    void disconnect() {
        if (instance_) {
            if (id_) g_signal_handler_disconnect(instance_, id_);
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
        }
        instance_ = nullptr;
        id_ = 0;
    }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

}  // namespace quenmar
