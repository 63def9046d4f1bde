/*
 * Checks the path from stored menu items to a visible context menu, using plain values and no real
 * menu. ContextMenuTarget describes what was clicked; contextMenuEntries filters an extension's
 * items against it and builds titles, submenus and check marks; arrangeContextMenu then groups the
 * entries of several extensions. The way back is choose, which records a pick in
 * ExtensionContextMenuItems and returns the data describing the click, so later results depend on
 * earlier picks in the same model.
 */
#include <gtest/gtest.h>

#include "extensions/engine/api/ContextMenuMatching.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Covers the top level only; the children of a submenu have to be checked separately.
std::vector<std::string> titles(const std::vector<ContextMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.type == "separator" ? "-" : entry.title);
    return out;
}

ContextMenuTarget pageAt(const std::string& url) {
    ContextMenuTarget target;
    target.pageUrl = url;
    return target;
}

TEST(ContextMenuMatching, ItemsShowWhereTheirContextsAndPatternsApply) {
    // Each target is a copy of the bare page with one thing added, so a case fails for that
    // addition alone. linkedImage is the exception and has both a source and a link.
    ContextMenuTarget page = pageAt("https://example.com/a");
    ContextMenuTarget link = page;
    link.linkUrl = "https://example.com/file.pdf";
    ContextMenuTarget selection = page;
    selection.selectionText = "hello";
    ContextMenuTarget image = page;
    image.mediaType = "image";
    image.srcUrl = "https://cdn.example.com/picture.png";
    ContextMenuTarget field = page;
    field.editable = true;
    ContextMenuTarget frame = page;
    frame.frameUrl = "https://frame.example.org/inner";
    ContextMenuTarget linkedImage = image;
    linkedImage.linkUrl = "https://example.com/big";

    struct Case {
        const char* name;
        json properties;
        ContextMenuTarget target;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no contexts means page", json::object(), page, true},
        {"page is not shown on a link", json::object(), link, false},
        {"page is not shown on a selection", {{"contexts", {"page"}}}, selection, false},
        {"page is not shown in a field", {{"contexts", {"page"}}}, field, false},
        {"page is not shown on an image", {{"contexts", {"page"}}}, image, false},
        {"page still shows in a frame", {{"contexts", {"page"}}}, frame, true},
        {"link on a link", {{"contexts", {"link"}}}, link, true},
        {"link on a page", {{"contexts", {"link"}}}, page, false},
        {"link with a matching target pattern", {{"contexts", {"link"}}, {"targetUrlPatterns", {"*://*/*.pdf"}}}, link, true},
        {"link with another target pattern", {{"contexts", {"link"}}, {"targetUrlPatterns", {"*://*/*.zip"}}}, link, false},
        {"selection with text", {{"contexts", {"selection"}}}, selection, true},
        {"selection without text", {{"contexts", {"selection"}}}, page, false},
        {"image on an image", {{"contexts", {"image"}}}, image, true},
        {"image checks its source against the target patterns", {{"contexts", {"image"}}, {"targetUrlPatterns", {"*://cdn.example.com/*"}}}, image, true},
        {"image with a source elsewhere", {{"contexts", {"image"}}, {"targetUrlPatterns", {"*://other.com/*"}}}, image, false},
        {"a linked image is both", {{"contexts", {"link"}}}, linkedImage, true},
        {"editable in a field", {{"contexts", {"editable"}}}, field, true},
        {"editable elsewhere", {{"contexts", {"editable"}}}, page, false},
        {"frame in a frame", {{"contexts", {"frame"}}}, frame, true},
        {"frame in the top document", {{"contexts", {"frame"}}}, page, false},
        {"all everywhere", {{"contexts", {"all"}}}, linkedImage, true},
        {"document pattern matches the page", {{"documentUrlPatterns", {"https://example.com/*"}}}, page, true},
        {"document pattern of another site", {{"documentUrlPatterns", {"https://other.com/*"}}}, page, false},
        {"in a frame the frame's address counts", {{"documentUrlPatterns", {"https://example.com/*"}}}, frame, false},
        {"hidden", {{"visible", false}}, page, false},
    };
    for (const auto& entry : cases) {
        auto properties = entry.properties;
        properties["title"] = "Item";
        // The item is built directly instead of through create, so only the matching is tested.
        // With a single item the result has one entry or none.
        const std::vector<ExtensionContextMenuItems::Item> items = {{"item", properties}};
        EXPECT_EQ(contextMenuEntries(items, entry.target).size(), entry.shown ? 1u : 0u) << entry.name;
    }
}

TEST(ContextMenuMatching, SubmenusSeparatorsTitlesAndStates) {
    ExtensionContextMenuItems model;
    // Creation order is menu order. The selection made below turns off the page context, so line0,
    // which names no contexts, drops out. line1 and line2 meet and merge into one separator, and
    // line3 goes because nothing follows it. What is left is Search, one separator, Tools, Small
    // and Large.
    for (const json& properties : std::vector<json>{
             {{"id", "line0"}, {"type", "separator"}},
             {{"id", "search"}, {"title", "Search \"%s\" and %s"}, {"contexts", {"selection"}}},
             {{"id", "line1"}, {"type", "separator"}, {"contexts", {"all"}}},
             {{"id", "line2"}, {"type", "separator"}, {"contexts", {"all"}}},
             {{"id", "tools"}, {"title", "Tools"}, {"contexts", {"all"}}},
             {{"id", "off"}, {"title", "Off"}, {"parentId", "tools"}, {"enabled", false}, {"contexts", {"all"}}},
             {{"id", "links only"}, {"title", "Links"}, {"parentId", "tools"}, {"contexts", {"link"}}},
             {{"id", "small"}, {"title", "Small"}, {"type", "radio"}, {"contexts", {"all"}}},
             {{"id", "large"}, {"title", "Large"}, {"type", "radio"}, {"contexts", {"all"}}},
             {{"id", "line3"}, {"type", "separator"}, {"contexts", {"all"}}},
         })
        ASSERT_TRUE(model.create("A", properties)) << properties.dump();
    auto target = pageAt("https://example.com/");
    // Sixty characters are over the limit for a title: the first 50 are kept and an ellipsis is
    // added, at both places where %s stands.
    target.selectionText = std::string(60, 'x');
    const auto entries = contextMenuEntries(model.items("A"), target);
    const std::string shortened = std::string(50, 'x') + "…";
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Search \"" + shortened + "\" and " + shortened, "-", "Tools", "Small", "Large"}))
        << "separators only between items; %s is the shortened selection";
    // Must hold before the first child is read below. Off stays although it is disabled, since
    // enabled only changes how an item is shown, not whether it is.
    ASSERT_EQ(entries[2].children.size(), 1u) << "a child whose context does not apply stays out";
    EXPECT_FALSE(entries[2].children[0].enabled);
    EXPECT_TRUE(entries[3].checked) << "a radio run without a choice has its first checked";
    EXPECT_FALSE(entries[4].checked);
}

TEST(ContextMenuMatching, ChoosingFlipsCheckboxesAndMovesTheRadioChoice) {
    ExtensionContextMenuItems model;
    ASSERT_TRUE(model.create("A", {{"id", "box"}, {"title", "Box"}, {"type", "checkbox"}}));
    ASSERT_TRUE(model.create("A", {{"id", "one"}, {"title", "One"}, {"type", "radio"}}));
    ASSERT_TRUE(model.create("A", {{"id", "two"}, {"title", "Two"}, {"type", "radio"}}));
    ASSERT_TRUE(model.create("A", {{"id", "plain"}, {"title", "Plain"}}));
    ASSERT_TRUE(model.create("A", {{"id", "three"}, {"title", "Three"}, {"type", "radio"}, {"checked", true}}));
    ContextMenuTarget target = pageAt("https://example.com/p");
    // With a link and a selection, items without contexts would not be shown here, yet choose
    // still accepts them: it goes by the id and uses the target only to fill in the result.
    target.linkUrl = "https://example.com/l";
    target.selectionText = "words";

    auto info = model.choose("A", "box", target);
    ASSERT_TRUE(info);
    // The whole object is compared, so fields the target leaves unset, such as the image source or
    // the frame address, must be absent and not empty.
    EXPECT_EQ(*info, (json{{"menuItemId", "box"}, {"pageUrl", "https://example.com/p"}, {"linkUrl", "https://example.com/l"},
                           {"selectionText", "words"}, {"editable", false}, {"frameId", 0}, {"wasChecked", false}, {"checked", true}}));
    // The second pick starts from the state the first one stored, so the box goes back to
    // unchecked.
    EXPECT_EQ((*model.choose("A", "box", target))["checked"], false);

    info = model.choose("A", "two", target);
    EXPECT_EQ((*info)["wasChecked"], false);
    EXPECT_EQ((*info)["checked"], true);
    // One flag per item in creation order: box, one, two, plain, three. Picking two clears only
    // its own run, which ends at plain, so three stays checked.
    const auto checks = contextMenuChecks(model.items("A"));
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false, true})) << "the run after the plain item keeps its own choice";

    info = model.choose("A", "plain", target);
    EXPECT_FALSE(info->contains("checked"));
    EXPECT_FALSE(model.choose("A", "gone", target));
}

TEST(ContextMenuMatching, ExtensionsGoUnderTheirNamesWhenThereAreSeveralEntries) {
    const auto entry = [](const char* title) {
        ContextMenuEntry made;
        made.title = title;
        return made;
    };
    struct Case {
        const char* name;
        std::vector<ExtensionMenuEntries> extensions;
        std::vector<std::string> submenuTitles;
    };
    // Names are used as soon as there is more than one entry in total, be it two items of one
    // extension or one item each of two. Beta without entries gets no section and does not count,
    // so Alpha's single item is treated as if Alpha were alone.
    const std::vector<Case> cases = {
        {"one extension, one item", {{"A", "Alpha", {entry("a")}}}, {""}},
        {"one extension, two items", {{"A", "Alpha", {entry("a"), entry("b")}}}, {"Alpha"}},
        {"two extensions", {{"A", "Alpha", {entry("a")}}, {"B", "Beta", {entry("b")}}}, {"Alpha", "Beta"}},
        {"an extension with nothing here", {{"A", "Alpha", {entry("a")}}, {"B", "Beta", {}}}, {""}},
    };
    for (const auto& entryCase : cases) {
        std::vector<std::string> seen;
        for (const auto& section : arrangeContextMenu(entryCase.extensions)) seen.push_back(section.submenuTitle);
        EXPECT_EQ(seen, entryCase.submenuTitles) << entryCase.name;
    }
}

}  // namespace
}  // namespace quenmar
