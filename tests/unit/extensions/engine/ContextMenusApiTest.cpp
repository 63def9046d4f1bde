/*
 * Tests the store of context menu items and the two API objects in front of it.
 * ExtensionContextMenuItems keeps a separate ordered set of items for each extension and checks
 * ids, parents and properties before it changes anything. ContextMenusApi is made once for
 * contextMenus and once for menus, both holding the same store, so an item created through one is
 * seen by the other and goes when the extension unloads.
 */
#include <gtest/gtest.h>

#include "extensions/engine/api/ContextMenusApi.h"
#include "unit/extensions/engine/ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Ids stay JSON values because a given id is a string and a generated one a number; the order is
// that of creation.
std::vector<json> idsOf(const ExtensionContextMenuItems& items, const std::string& recordId) {
    std::vector<json> ids;
    for (const auto& item : items.items(recordId)) ids.push_back(item.id);
    return ids;
}

TEST(ContextMenuItems, CreateChecksIdsParentsAndProperties) {
    struct Case {
        const char* name;
        json properties;
        std::string error;  // empty: created
    };
    const std::vector<Case> cases = {
        {"new id", {{"id", "fill"}, {"title", "Fill"}}, ""},
        {"duplicate id", {{"id", "root"}, {"title", "Again"}}, "Cannot create item with duplicate id root"},
        {"known parent", {{"id", "child"}, {"title", "Child"}, {"parentId", "root"}}, ""},
        {"unknown parent", {{"id", "orphan"}, {"title", "Orphan"}, {"parentId", "nowhere"}}, "Cannot find menu item with id nowhere"},
        {"unknown context", {{"id", "x"}, {"title", "X"}, {"contexts", {"everywhere"}}}, "unknown context \"everywhere\"."},
        {"unknown type", {{"id", "y"}, {"title", "Y"}, {"type", "slider"}}, "the type must be one of normal, checkbox, radio or separator."},
        {"id that is no string", {{"id", 7}, {"title", "Seven"}}, "the id must be a string."},
        {"not an object", json("title"), "the properties must be an object."},
        {"no title", {{"id", "untitled"}}, "Every item but a separator needs a title."},
        {"separator without title", {{"id", "line"}, {"type", "separator"}}, ""},
    };
    for (const auto& entry : cases) {
        // A fresh store with just root for each case, so the duplicate and parent checks have
        // something to meet and no case depends on an earlier one.
        ExtensionContextMenuItems items;
        ASSERT_TRUE(items.create("A", {{"id", "root"}, {"title", "Root"}}));
        auto created = items.create("A", entry.properties);
        if (entry.error.empty()) {
            ASSERT_TRUE(created) << entry.name << ": " << created.error().message;
            // create hands back the id it was given, which is how a caller also learns a generated
            // one.
            EXPECT_EQ(*created, entry.properties["id"]) << entry.name;
        } else {
            ASSERT_FALSE(created) << entry.name;
            EXPECT_EQ(created.error().message, entry.error) << entry.name;
            EXPECT_EQ(idsOf(items, "A"), std::vector<json>{"root"}) << entry.name << ": nothing half-created";
        }
    }
}

TEST(ContextMenuItems, GeneratedIdsAreNumbersAndExtensionsAreApart) {
    ExtensionContextMenuItems items;
    // An item without an id gets the next number, starting at 1. Given ids must be strings, so the
    // two kinds cannot collide.
    EXPECT_EQ(*items.create("A", {{"title", "One"}}), json(1));
    EXPECT_EQ(*items.create("A", {{"title", "Two"}}), json(2));
    // The same id in another extension is no duplicate.
    ASSERT_TRUE(items.create("B", {{"id", "1"}, {"title", "Other"}}));
    EXPECT_TRUE(items.remove("A", 1));
    EXPECT_FALSE(items.remove("A", "1")) << "a string id is not the generated number";
    EXPECT_EQ(idsOf(items, "A"), std::vector<json>{2});
    EXPECT_EQ(idsOf(items, "B"), std::vector<json>{"1"});
}

TEST(ContextMenuItems, RemovingAnItemTakesItsDescendants) {
    ExtensionContextMenuItems items;
    // Parents come before their children, since create refuses a parent it does not know.
    for (const auto& [id, parent] : std::vector<std::pair<std::string, std::string>>{
             {"root", ""}, {"child", "root"}, {"grandchild", "child"}, {"sibling", ""}}) {
        json properties = {{"id", id}, {"title", id}};
        if (!parent.empty()) properties["parentId"] = parent;
        ASSERT_TRUE(items.create("A", properties));
    }
    ASSERT_TRUE(items.remove("A", "child"));
    EXPECT_EQ(idsOf(items, "A"), (std::vector<json>{"root", "sibling"}));
    // The grandchild was not named in the removal, so this error shows that it left the store with
    // its parent.
    EXPECT_EQ(items.remove("A", "grandchild").error().message, "Cannot find menu item with id grandchild");
    items.removeAll("A");
    EXPECT_TRUE(items.items("A").empty());
}

TEST(ContextMenuItems, UpdateChangesPropertiesButNeverMakesACycle) {
    ExtensionContextMenuItems items;
    ASSERT_TRUE(items.create("A", {{"id", "root"}, {"title", "Root"}}));
    ASSERT_TRUE(items.create("A", {{"id", "child"}, {"title", "Child"}, {"parentId", "root"}}));
    struct Case {
        const char* name;
        json id;
        json properties;
        std::string error;
    };
    // The cases share one store and run in order. Moving root below child would make the chain
    // child, root, child, so update has to look at the ancestors of the new parent and not only at
    // the parent itself.
    const std::vector<Case> cases = {
        {"new title", "child", {{"title", "Renamed"}}, ""},
        {"unknown item", "gone", {{"title", "X"}}, "Cannot find menu item with id gone"},
        {"below itself", "root", {{"parentId", "root"}}, "Tried to create a context menu cycle."},
        {"below its child", "root", {{"parentId", "child"}}, "Tried to create a context menu cycle."},
        {"bad type", "child", {{"type", "dial"}}, "the type must be one of normal, checkbox, radio or separator."},
    };
    for (const auto& entry : cases) {
        auto updated = items.update("A", entry.id, entry.properties);
        // The error is read only after a refusal; an update that wrongly succeeds compares as an
        // empty string and fails the case by name.
        if (entry.error.empty()) EXPECT_TRUE(updated) << entry.name;
        else EXPECT_EQ(updated ? std::string() : updated.error().message, entry.error) << entry.name;
    }
    EXPECT_EQ(items.items("A")[1].properties["title"], "Renamed");
    // root was made without a parent, so a missing parentId, read as null, means both refused
    // moves changed nothing.
    EXPECT_EQ(items.items("A")[0].properties.value("parentId", json()), json()) << "a refused move leaves the parent";
}

TEST(ContextMenusApi, OffersTheNamespaceByPermissionAndSharesItemsWithMenus) {
    auto items = std::make_shared<ExtensionContextMenuItems>();
    ContextMenusApi contextMenus("contextMenus", items);
    ContextMenusApi menus("menus", items);
    struct Case {
        const char* permission;
        bool contextMenusOffered;
        bool menusOffered;
    };
    // The menus permission opens both namespaces, contextMenus only its own, and an unrelated one
    // neither.
    for (const auto& entry : std::vector<Case>{{"contextMenus", true, false}, {"menus", true, true}, {"tabs", false, false}}) {
        const auto context = test::context("A", "a", {{"permissions", {entry.permission}}});
        EXPECT_EQ(contextMenus.isAvailable(context), entry.contextMenusOffered) << entry.permission;
        EXPECT_EQ(menus.isAvailable(context), entry.menusOffered) << entry.permission;
    }
    const auto who = test::caller("A", "a");
    ASSERT_TRUE(test::callAndWait(contextMenus, who, "create", json::array({{{"id", "x"}, {"title", "X"}}})));
    // The same extension and id as in the call before: it is refused as a duplicate only because
    // both objects look into one store.
    EXPECT_FALSE(test::callAndWait(menus, who, "create", json::array({{{"id", "x"}, {"title", "X"}}})));
    // Unloading through one of the two objects is enough to empty the store for both.
    contextMenus.extensionUnloaded("A");
    EXPECT_TRUE(items->items("A").empty()) << "an unloaded extension's items go";
}

}  // namespace
}  // namespace quenmar
