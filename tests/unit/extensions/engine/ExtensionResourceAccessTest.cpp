// Who may read an extension's files: the scheme handler's decision for each kind of asker, and the
// content rule that tells the extension's own frames from a site's.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionResourceAccess.h"
#include "extensions/engine/ExtensionTabPages.h"

namespace quenmar {
namespace {

const std::string kExtensionBase = "webkit-extension://abc/";

nlohmann::json sharingManifest() {
    return {{"manifest_version", 3},
            {"web_accessible_resources", {{{"resources", {"page.html", "img/*.png"}}, {"matches", {"http://site.test/*"}}}}}};
}

TEST(ExtensionResourceAccess, EachAskerGetsWhatIsItsOwnOrSharedWithIt) {
    using Access = ExtensionResourceAccess;
    struct Case {
        const char* name;
        ExtensionResourceAsk ask;
        Access expected;
    };
    auto ask = [](std::string path, bool document, std::string view) {
        ExtensionResourceAsk made;
        made.packagePath = path;
        made.requestURL = kExtensionBase + path;
        made.document = document;
        made.viewURL = std::move(view);
        return made;
    };
    auto with = [](ExtensionResourceAsk made, auto change) {
        change(made);
        return made;
    };
    const Case cases[] = {
        {"a site frames the shared page", ask("page.html", true, "http://site.test/a"), Access::shared},
        {"a site frames a private page", ask("secret.html", true, "http://site.test/a"), Access::refused},
        {"a site the page is not shared with", ask("page.html", true, "http://other.test/"), Access::refused},
        {"the extension loads its private page into a tab", with(ask("secret.html", true, ""), [](auto& a) { a.openedByExtension = true; }),
         Access::own},
        // A restored or reopened tab asks as nobody known: only what every site may have.
        {"a restored tab of a private page", ask("secret.html", true, ""), Access::refused},
        {"a restored tab of the manifest", ask("manifest.json", true, ""), Access::refused},
        {"the extension's own page reloads", ask("secret.html", true, kExtensionBase + "secret.html"), Access::own},
        {"an extension page frames its own page", ask("secret.html", true, kExtensionBase + "options.html"), Access::own},
        {"a window a site opens", with(ask("page.html", true, ""), [](auto& a) { a.openerURL = "http://site.test/a"; }), Access::shared},
        {"a window a site opens on a private page", with(ask("secret.html", true, ""), [](auto& a) { a.openerURL = "http://site.test/a"; }),
         Access::refused},
        {"a window the extension opens", with(ask("secret.html", true, ""), [](auto& a) { a.openerURL = kExtensionBase + "popup.html"; }), Access::own},
        {"a window nobody is known to have opened", ask("page.html", true, ""), Access::refused},
        {"the site sends its shared window on", with(ask("secret.html", true, kExtensionBase + "page.html"), [](auto& a) { a.sharedWith = "http://site.test/a"; }),
         Access::refused},
        {"the site's shared window reloads", with(ask("page.html", true, kExtensionBase + "page.html"), [](auto& a) { a.sharedWith = "http://site.test/a"; }),
         Access::shared},
        {"a site's image of a shared file", ask("img/a.png", false, "http://site.test/a"), Access::shared},
        {"a private file past the content rule", with(ask("common.js", false, "http://site.test/a"), [](auto& a) { a.guarded = true; }), Access::own},
        {"a private file before the rule is in place", with(ask("common.js", false, kExtensionBase + "options.html"), [](auto& a) { a.guardPending = true; }),
         Access::wait},
        {"a private file in a view without the rule", ask("common.js", false, kExtensionBase + "options.html"), Access::refused},
    };
    for (const auto& test : cases) EXPECT_EQ(decideExtensionResourceAccess(sharingManifest(), kExtensionBase, test.ask), test.expected) << test.name;

    // A page shared with every site comes back in a restored tab as a site would see it.
    auto everySite = sharingManifest();
    everySite["web_accessible_resources"][0]["matches"] = {"<all_urls>"};
    EXPECT_EQ(decideExtensionResourceAccess(everySite, kExtensionBase, ask("page.html", true, "")), Access::shared);
    EXPECT_EQ(decideExtensionResourceAccess(everySite, kExtensionBase, ask("secret.html", true, "")), Access::refused);
}

// A tab holds an extension's page as its own only when the extension opened it there; the address the
// tab merely shows (restored, refused and shown as an error) makes it neither own nor kept in the session.
TEST(ExtensionResourceAccess, TabsHoldOnlyThePagesTheirExtensionOpened) {
    using Access = ExtensionResourceAccess;
    const auto manifest = sharingManifest();
    const int site = 0, extensionTab = 0, restored = 0;
    const void* siteTab = &site;
    const void* ownTab = &extensionTab;
    const void* restoredTab = &restored;
    ExtensionTabPages pages;
    // What the scheme handler decides for a document the tab asks for, as the engine asks it.
    auto load = [&](const void* tab, const std::string& path) {
        ExtensionResourceAsk ask;
        ask.packagePath = path;
        ask.requestURL = kExtensionBase + path;
        ask.document = true;
        pages.describeAsker(tab, ask);
        const auto access = decideExtensionResourceAccess(manifest, kExtensionBase, ask);
        pages.decided(tab, ask.requestURL, access);
        pages.committed(tab, ask.requestURL);  // shown: the page or its error
        return access;
    };

    // A site sends its tab to the private page: refused, and the error it shows proves nothing later.
    pages.committed(siteTab, "http://site.test/a");
    EXPECT_EQ(load(siteTab, "secret.html"), Access::refused);
    EXPECT_EQ(load(siteTab, "secret.html"), Access::refused);  // reloaded
    EXPECT_EQ(load(siteTab, "manifest.json"), Access::refused);
    // The shared page loads for the site but is not the extension's to keep.
    pages.committed(siteTab, "http://site.test/a");
    EXPECT_EQ(load(siteTab, "page.html"), Access::shared);

    // tabs.create: the ticket makes the first load the extension's own; reloads and its links stay so.
    pages.expectOwnLoad(ownTab, kExtensionBase + "secret.html#top");
    EXPECT_EQ(load(ownTab, "secret.html"), Access::own);
    EXPECT_EQ(load(ownTab, "secret.html"), Access::own);
    EXPECT_EQ(load(ownTab, "options.html"), Access::own);
    // The person goes to a site there, which sends the tab back to a private page.
    pages.committed(ownTab, "http://site.test/b");
    EXPECT_EQ(load(ownTab, "secret.html"), Access::refused);

    // Restored from the session: judged as a site's load.
    EXPECT_EQ(load(restoredTab, "secret.html"), Access::refused);
    pages.forget(restoredTab);
    // A ticket is for its own address only.
    pages.expectOwnLoad(restoredTab, kExtensionBase + "options.html");
    EXPECT_EQ(load(restoredTab, "secret.html"), Access::refused);
}

TEST(ExtensionResourceAccess, TheContentRuleLetsOnlySharedFilesPastOtherOrigins) {
    const auto rules = nlohmann::json::parse(extensionResourceRules(sharingManifest(), kExtensionBase));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0]["action"]["type"], "block");
    EXPECT_EQ(rules[0]["trigger"]["unless-frame-url"], nlohmann::json({"^webkit-extension://abc/"}));
    EXPECT_EQ(std::count(rules[0]["trigger"]["resource-type"].begin(), rules[0]["trigger"]["resource-type"].end(), "document"), 0);
    auto passes = [&](const std::string& url) {
        for (std::size_t index = 1; index < rules.size(); ++index)
            if (g_regex_match_simple(rules[index]["trigger"]["url-filter"].get<std::string>().c_str(), url.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
                return true;
        return false;
    };
    EXPECT_TRUE(passes(kExtensionBase + "page.html"));
    EXPECT_TRUE(passes(kExtensionBase + "page.html?x=1#top"));
    EXPECT_TRUE(passes(kExtensionBase + "img/a.png"));
    EXPECT_TRUE(passes(kExtensionBase + "img/deep/a.png?v=2"));
    // A wildcard stays out of the query, and a shared name is not a prefix.
    EXPECT_FALSE(passes(kExtensionBase + "secret.html?img/a.png"));
    EXPECT_FALSE(passes(kExtensionBase + "img/secret.html?.png"));
    EXPECT_FALSE(passes(kExtensionBase + "page.html.secret"));
    EXPECT_FALSE(passes(kExtensionBase + "PAGE.HTML"));
    EXPECT_FALSE(passes("webkit-extension://other/page.html"));
}

}  // namespace
}  // namespace quenmar
