#pragma once
// The one process-wide implementation of an interface that a lower layer owns and a higher one implements:
// the program installs it at start, the lower layer asks for it. Kept to the end of the process, since
// objects may still ask while the program quits.
#include <memory>

namespace quenmar {

template <typename Interface>
class Installed {
public:
    // nullptr before anything is installed.
    static Interface* get() { return slot().get(); }
    static void install(std::unique_ptr<Interface> implementation) { slot() = std::move(implementation); }

private:
    static std::unique_ptr<Interface>& slot() {
        static auto* held = new std::unique_ptr<Interface>();
        return *held;
    }
};

}  // namespace quenmar
