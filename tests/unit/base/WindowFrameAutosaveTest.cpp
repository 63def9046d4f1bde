// The autosaved frame of a named window: what a stored text gives back, and what a resize stores.
#include <gtest/gtest.h>

#include "base/WindowFrameAutosave.h"
#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

TEST(WindowFrameAutosave, StoredTextsGiveAFrameOnlyWithAPositiveSize) {
    struct Case {
        const char* text;
        // No value means that the stored text is not usable as a frame.
        std::optional<Rect> frame;
    };
    const Case cases[] = {
        {"{{40, 60}, {900, 640}}", Rect{40, 60, 900, 640}},
        {"{{-1200, 30.5}, {800, 500}}", Rect{-1200, 30.5, 800, 500}},
        {"{{0, 0}, {0, 640}}", std::nullopt},
        {"{{0, 0}, {900, -5}}", std::nullopt},
        {"{{10, 20}}", std::nullopt},
        {"no frame", std::nullopt},
    };
    for (const auto& c : cases) {
        test::MemorySettingsStorage defaults;
        // The key is a fixed prefix followed by the window's name.
        defaults.set("NSWindow Frame QuenmarHistory", std::string(c.text));
        EXPECT_EQ(frame_autosave::stored(defaults, "QuenmarHistory"), c.frame) << c.text;
        // "Quenmar" is the beginning of "QuenmarHistory", so this also shows that the whole name
        // has to match.
        EXPECT_EQ(frame_autosave::stored(defaults, "Quenmar"), std::nullopt) << "another name: " << c.text;
    }
    test::MemorySettingsStorage numberInstead;
    // A value of another type is treated like a missing frame and is not converted.
    numberInstead.set("NSWindow Frame QuenmarHistory", 42);
    EXPECT_EQ(frame_autosave::stored(numberInstead, "QuenmarHistory"), std::nullopt);
}

TEST(WindowFrameAutosave, AResizeKeepsTheStoredPositionAndWritesOnlyChanges) {
    test::MemorySettingsStorage defaults;
    defaults.set("NSWindow Frame QuenmarHistory", std::string("{{40, 60}, {900, 640}}"));
    const auto stored = frame_autosave::stored(defaults, "QuenmarHistory");
    // Only width and height are passed in; the origin 40, 60 has to come from the stored frame.
    const auto resized = frame_autosave::updated(stored, 820, 600);
    EXPECT_EQ(resized, (Rect{40, 60, 820, 600}));
    // Without a stored frame the origin is 0, 0.
    EXPECT_EQ(frame_autosave::updated(std::nullopt, 760, 520), (Rect{0, 0, 760, 520}));

    // Counting starts here, which leaves the preparation above out of the total.
    defaults.writes = 0;
    frame_autosave::store(defaults, "QuenmarHistory", resized);
    EXPECT_EQ(defaults.string("NSWindow Frame QuenmarHistory"), "{{40, 60}, {820, 600}}");
    // Equal to what is now stored, so the count stays at 1.
    frame_autosave::store(defaults, "QuenmarHistory", resized);
    EXPECT_EQ(defaults.writes, 1);  // the same frame again writes nothing
}

}  // namespace
}  // namespace quenmar
