/*
 * Pins down the text and number forms of dates, UUIDs and rectangles, mostly by converting fixed
 * values and by round trips.
 */
#include "foundation/JsonConventions.h"

#include <gtest/gtest.h>

namespace quenmar {

TEST(JsonConventions, ReferenceDateIsTwoThousandOne) {
    // This is the Unix time of 1 January 2001, 00:00 UTC, which has to map to zero.
    const Date epoch2001 = Date(std::chrono::seconds(978307200));
    EXPECT_DOUBLE_EQ(toReferenceSeconds(epoch2001), 0);
    EXPECT_DOUBLE_EQ(toReferenceSeconds(fromReferenceSeconds(123456.25)), 123456.25);
}

TEST(JsonConventions, UuidsAreUpperCaseCanonical) {
    const auto uuid = makeUuid();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(canonicalUuid(uuid), uuid);
    // Upper case is required of new UUIDs, and canonicalUuid brings lower-case input to the same
    // form.
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(canonicalUuid("0c2a9b9e-1f1e-4c1a-9d7e-3b2f8f0a1c2d"), "0C2A9B9E-1F1E-4C1A-9D7E-3B2F8F0A1C2D");
    EXPECT_FALSE(canonicalUuid("not-a-uuid"));
}

TEST(JsonConventions, RectStrings) {
    // Spaces are optional, and a lone point gives a rectangle of zero size.
    struct Case {
        std::string text;
        std::optional<Rect> rect;
    } cases[] = {
        {"{{10, 20}, {800, 600}}", Rect{10, 20, 800, 600}},
        {"{{-5.5, 0}, {1e3, 2}}", Rect{-5.5, 0, 1000, 2}},
        {"{{1,2},{3,4}}", Rect{1, 2, 3, 4}},
        {"{{1, 2}}", Rect{1, 2, 0, 0}},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rectFromString(c.text), c.rect) << c.text;
    EXPECT_EQ(rectToString({10, 20.5, 800, 600}), "{{10, 20.5}, {800, 600}}");
    // 0.1 has no exact binary form, so the text must carry enough digits to restore the same
    // double.
    EXPECT_EQ(rectFromString(rectToString({0.1, -3, 1234.75, 9})), (Rect{0.1, -3, 1234.75, 9}));
}

}  // namespace quenmar
