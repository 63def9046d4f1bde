#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "foundation/WeakReference.h"

namespace quenmar {
namespace {

struct Owner {
    int calls = 0;
    WeakAnchor<Owner> anchor{this};
};

TEST(WeakReference, CallbacksRunOnlyWhileTheOwnerLives) {
    std::function<void(int)> callback;
    WeakRef<Owner> ref;
    {
        Owner owner;
        ref = owner.anchor.ref();
        callback = ref.bind([](Owner& o, int amount) { o.calls += amount; });
        callback(2);
        EXPECT_EQ(owner.calls, 2);
        EXPECT_EQ(ref.get(), &owner);

        // Cut early, as an owner's destructor does before its tear-down runs.
        owner.anchor.cut();
        callback(5);
        EXPECT_EQ(owner.calls, 2);
        EXPECT_EQ(ref.get(), nullptr);
    }
    callback(1);  // the owner has gone: nothing runs, nothing crashes
    EXPECT_FALSE(ref);
    EXPECT_EQ(WeakRef<Owner>().get(), nullptr);
}

}  // namespace
}  // namespace quenmar
