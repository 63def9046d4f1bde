// Who may call the extension API: each kind of caller as the engine sees it, decided from the view's real
// address and the handler the call reached, never from the address the caller reports.
#include <gtest/gtest.h>

#include "extensions/engine/ExtensionCallerAccess.h"

namespace quenmar {
namespace {

// The address under which the tested extension's own pages live; a document counts as the
// extension's when its address lies beneath it.
const std::string kBase = "webkit-extension://abc/";

TEST(ExtensionCallerAccess, EachCallerGetsItsSurfaceOrNothing) {
    using Surface = ExtensionCaller::Surface;
    using World = ExtensionCallerFacts::World;
    // The view address is what the tab or window as a whole shows, and the document address is
    // that of the calling document. They differ for a frame, and for a caller that reports an
    // address other than its view's.
    auto facts = [](World world, std::optional<std::int64_t> tab, std::string view, std::string document) {
        ExtensionCallerFacts made;
        made.world = world;
        made.tabId = tab;
        made.viewURL = std::move(view);
        made.documentURL = std::move(document);
        return made;
    };
    // Takes the facts by value, so a change touches only this row's copy.
    auto with = [](ExtensionCallerFacts made, auto change) {
        change(made);
        return made;
    };
    struct Case {
        const char* name;
        ExtensionCallerFacts facts;
        std::optional<Surface> expected;  // nothing: refused
    };
    const std::string allowed = "https://allowed.test/a";
    const std::string other = "https://other.test/a";
    // The content world needs a tab, a view address the extension may touch, no private tab, and a
    // document that is not the extension's own. A foreign document inside a permitted view passes,
    // while a permitted document address inside a foreign view does not help. In the page world
    // the document decides instead: it must lie under kBase, whatever site the view shows, and the
    // background flag then selects the Background surface.
    const Case cases[] = {
        {"content script in a site it may touch", facts(World::content, 3, allowed, allowed), Surface::ContentScript},
        {"content script in a site it may not touch", facts(World::content, 3, other, other), std::nullopt},
        {"content script claiming a site it may touch", facts(World::content, 3, other, allowed), std::nullopt},
        {"content script in a frame of a site it may touch", facts(World::content, 3, allowed, other), Surface::ContentScript},
        {"content script world in the extension's page in a tab", facts(World::content, 3, kBase + "page.html", kBase + "page.html"), std::nullopt},
        {"content script world in a shared page framed by a site", facts(World::content, 3, allowed, kBase + "page.html"), std::nullopt},
        {"content script world outside tabs", facts(World::content, std::nullopt, allowed, allowed), std::nullopt},
        {"content script in a tab that shows nothing yet", facts(World::content, 3, "", allowed), std::nullopt},
        {"content script in a private tab", with(facts(World::content, 3, allowed, allowed), [](auto& f) { f.isPrivate = true; }), std::nullopt},
        {"extension page in its own window", facts(World::page, std::nullopt, kBase + "popup.html", kBase + "popup.html"), Surface::ExtensionPage},
        {"extension page in a tab", facts(World::page, 3, kBase + "options.html", kBase + "options.html"), Surface::ExtensionPage},
        {"web-accessible page a site frames", facts(World::page, 3, allowed, kBase + "page.html"), Surface::ExtensionPage},
        {"web-accessible page a site opened in its tab", facts(World::page, 3, kBase + "page.html", kBase + "page.html"), Surface::ExtensionPage},
        {"background", with(facts(World::page, std::nullopt, kBase + "bg.html", kBase + "bg.html"), [](auto& f) { f.background = true; }),
         Surface::Background},
        {"site page reaching the relay", facts(World::page, 3, allowed, allowed), std::nullopt},
        {"another extension's page", facts(World::page, 3, "webkit-extension://other/page.html", "webkit-extension://other/page.html"), std::nullopt},
    };
    // rfind with position 0 tests for a prefix. The slash closing the prefix matters: without it,
    // a host such as allowed.test.example would pass too.
    const auto hostAccess = [&](const std::string& url) { return url.rfind("https://allowed.test/", 0) == 0; };
    for (const auto& test : cases) {
        // The false withholds private access, which is what refuses the row with the private tab.
        const auto decided = decideExtensionCaller(kBase, test.facts, false, hostAccess);
        if (test.expected) {
            ASSERT_TRUE(decided.ok()) << test.name;
            EXPECT_EQ(*decided, *test.expected) << test.name;
        } else {
            ASSERT_FALSE(decided.ok()) << test.name;
            // Each refusal carries the same text, so the caller does not learn which condition
            // failed.
            EXPECT_EQ(decided.error().message, "The extension cannot access this page.") << test.name;
        }
    }
    // With private access, a private tab's content script is heard.
    auto privateTab = facts(World::content, 3, allowed, allowed);
    // These are the same facts as in the refused private row; only the argument for private access
    // differs in the call below.
    privateTab.isPrivate = true;
    EXPECT_TRUE(decideExtensionCaller(kBase, privateTab, true, hostAccess).ok());
}

}  // namespace
}  // namespace quenmar
