#pragma once
// Errors as values: an operation that can fail returns Result<T>, whose error carries a user-visible text.
#include <string>
#include <utility>
#include <variant>

namespace quenmar {

struct Error {
    std::string message;  // user-visible, already localised where it reaches the interface
    int code = 0;         // optional machine-readable code of the subsystem that produced it
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Ok {};

// For operations without a value.
using Status = Result<Ok>;

inline Status success() { return Status(Ok{}); }
inline Error failure(std::string message, int code = 0) { return Error{std::move(message), code}; }

}  // namespace quenmar
