#pragma once
// Readable chains of asynchronous steps on the main loop: an operation is a coroutine that starts at
// once and ends by itself (`DetachedSteps`), and `co_await nextStep<T>(starter)` suspends it until the
// callback-style operation that the starter begins hands its value back. Every callback must come on
// the main loop (the file worker, dialogs and downloads all answer there).
//
// Keep the awaiter in a named local (`auto step = nextStep<T>(...); auto value = co_await step;`):
// g++ 12 destroys temporaries of a co_await operand (such as the starter lambda) twice.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenmar {

struct DetachedSteps {
    struct promise_type {
        DetachedSteps get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <typename T>
class StepAwaiter {
public:
    using Starter = std::function<void(std::function<void(T)> done)>;

    explicit StepAwaiter(Starter starter) : starter_(std::move(starter)), state_(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        state_->handle = handle;
        starter_([state = state_](T value) {
            if (state->value) return;  // a second answer is ignored
            state->value.emplace(std::move(value));
            if (state->suspended) state->handle.resume();
        });
        if (state_->value) return false;  // answered at once: carry on without suspending
        state_->suspended = true;
        return true;
    }

    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> handle;
        bool suspended = false;
    };
    Starter starter_;
    std::shared_ptr<State> state_;
};

template <typename T>
StepAwaiter<T> nextStep(typename StepAwaiter<T>::Starter starter) {
    return StepAwaiter<T>(std::move(starter));
}

}  // namespace quenmar
