// Who may read an extension's files: the scheme handler's decision for each kind of asker, and the
// content rule that tells the extension's own frames from a site's.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionResourceAccess.h"

namespace quenmar {
namespace {

const std::string kBase = "webkit-extension://abc/";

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
        made.requestURL = kBase + path;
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
        {"the browser loads a private page", ask("secret.html", true, kBase + "secret.html"), Access::own},
        {"an extension page frames its own page", ask("secret.html", true, kBase + "options.html"), Access::own},
        {"a window a site opens", with(ask("page.html", true, ""), [](auto& a) { a.openerURL = "http://site.test/a"; }), Access::shared},
        {"a window a site opens on a private page", with(ask("secret.html", true, ""), [](auto& a) { a.openerURL = "http://site.test/a"; }),
         Access::refused},
        {"a window the extension opens", with(ask("secret.html", true, ""), [](auto& a) { a.openerURL = kBase + "popup.html"; }), Access::own},
        {"a window nobody is known to have opened", ask("page.html", true, ""), Access::refused},
        {"the site sends its shared window on", with(ask("secret.html", true, kBase + "page.html"), [](auto& a) { a.sharedWith = "http://site.test/a"; }),
         Access::refused},
        {"the site's shared window reloads", with(ask("page.html", true, kBase + "page.html"), [](auto& a) { a.sharedWith = "http://site.test/a"; }),
         Access::own},
        {"a site's image of a shared file", ask("img/a.png", false, "http://site.test/a"), Access::shared},
        {"a private file past the content rule", with(ask("common.js", false, "http://site.test/a"), [](auto& a) { a.guarded = true; }), Access::own},
        {"a private file before the rule is in place", with(ask("common.js", false, kBase + "options.html"), [](auto& a) { a.guardPending = true; }),
         Access::wait},
        {"a private file in a view without the rule", ask("common.js", false, kBase + "options.html"), Access::refused},
    };
    for (const auto& test : cases) EXPECT_EQ(decideExtensionResourceAccess(sharingManifest(), kBase, test.ask), test.expected) << test.name;
}

TEST(ExtensionResourceAccess, TheContentRuleLetsOnlySharedFilesPastOtherOrigins) {
    const auto rules = nlohmann::json::parse(extensionResourceRules(sharingManifest(), kBase));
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
    EXPECT_TRUE(passes(kBase + "page.html"));
    EXPECT_TRUE(passes(kBase + "page.html?x=1#top"));
    EXPECT_TRUE(passes(kBase + "img/a.png"));
    EXPECT_TRUE(passes(kBase + "img/deep/a.png?v=2"));
    // A wildcard stays out of the query, and a shared name is not a prefix.
    EXPECT_FALSE(passes(kBase + "secret.html?img/a.png"));
    EXPECT_FALSE(passes(kBase + "img/secret.html?.png"));
    EXPECT_FALSE(passes(kBase + "page.html.secret"));
    EXPECT_FALSE(passes(kBase + "PAGE.HTML"));
    EXPECT_FALSE(passes("webkit-extension://other/page.html"));
}

}  // namespace
}  // namespace quenmar
