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

// Propagation of a failure to the caller, in a function that returns a Result (or an Error).
// Plain statements rather than a statement expression, so that they stay portable C++:
//     QM_TRY(auto bytes, files.readFile(path));   // bytes is the value; a failure returns its error
//     QM_TRY_STATUS(files.createDirectories(folder));   // the value, if any, is not needed
// QM_TRY declares a name in the enclosing block, so it cannot be the lone statement of an if or a loop.
#define QM_TRY_JOIN_INNER(a, b) a##b
#define QM_TRY_JOIN(a, b) QM_TRY_JOIN_INNER(a, b)
#define QM_TRY_RESULT QM_TRY_JOIN(qmTryResult, __LINE__)

#define QM_TRY(declaration, ...)                                 \
    auto QM_TRY_RESULT = (__VA_ARGS__);                          \
    if (!QM_TRY_RESULT) return QM_TRY_RESULT.error();            \
    declaration = std::move(QM_TRY_RESULT).value()

#define QM_TRY_STATUS(...)                                                        \
    do {                                                                          \
        if (auto qmTryStatus = (__VA_ARGS__); !qmTryStatus) return qmTryStatus.error(); \
    } while (false)
