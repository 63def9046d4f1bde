/*
 * Covers what happens to the name and address typed in for an app. validateAppEntry returns either
 * no message or a message plus a flag telling which of the two fields is at fault. buildAppItem
 * turns the address into an item and reuses the current one where it can, because the item carries
 * the app's identity and its data store.
 */
#include "data/AppEntry.h"

#include <gtest/gtest.h>

#include "unit/data/ItemAddressFixture.h"

namespace quenmar {
namespace {

class AppEntryTest : public test::ItemAddressFixture {};

TEST_F(AppEntryTest, ValidationChecksInOrder) {
    struct Case {
        const char* name;
        const char* address;
        // True only when the address is the field to correct; an entry that passes has false here
        // as well.
        bool concernsAddress;
        bool valid;
    } cases[] = {
        {"   ", "https://example.com", false, false},
        {" QuenMar.APP ", "https://example.com", false, false},
        {"quenmar", "https://example.com", false, false},
        {"Quenmar 2", "https://example.com", false, true},
        {"Mail", "  ", true, false},
        {"Mail", "two words", true, false},
        {"Mail", "example.com", false, true},
        {"Mail", "/tmp/page.html", false, true},
    };
    // The browser's own name is refused after trimming, dropping ".app" and ignoring case, so "
    // QuenMar.APP " fails while "Quenmar 2" passes.
    for (const auto& c : cases) {
        const auto result = validateAppEntry(c.name, c.address);
        EXPECT_EQ(!result.message.has_value(), c.valid) << c.name << " / " << c.address;
        EXPECT_EQ(result.concernsAddress, c.concernsAddress) << c.name << " / " << c.address;
    }
    EXPECT_EQ(*validateAppEntry("Mail", "a b").message, "Enter a full website address, such as https://www.example.com.");
}

TEST_F(AppEntryTest, EditingWithoutChangingTheAddressKeepsTheItem) {
    auto current = std::make_shared<QMItem>("AAAAAAAA-0000-4000-8000-000000000000", "url", "https://mail.example.com/");
    current->isolatedCookies = true;
    current->dataStoreID = "BBBBBBBB-0000-4000-8000-000000000000";
    current->title = "Mail";
    // After trimming the address is the same, so the very same object comes back.
    EXPECT_EQ(buildAppItem(current, " https://mail.example.com/ "), current);

    auto changed = buildAppItem(current, "https://other.example.com/");
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, current);
    // The changed item is a new object that keeps the identity and title of the old one.
    EXPECT_EQ(changed->uuid(), current->uuid());
    EXPECT_EQ(changed->title, "Mail");
    EXPECT_FALSE(changed->dataStoreID) << "a new address gets a new data store";
    // Text that is no address gives no item, where a search might be expected.
    EXPECT_FALSE(buildAppItem(nullptr, "a search phrase"));
    auto file = buildAppItem(nullptr, "/tmp/page.html");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type(), "file");
    EXPECT_EQ(file->content(), "/tmp/page.html");
}

}  // namespace
}  // namespace quenmar
