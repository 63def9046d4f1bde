/*
 * Feeds short JavaScript samples to the patch functions and checks the text that comes back. A
 * patch returns an optional string: the rewritten source when its anchors match, or nothing when
 * one is missing, repeated or shaped differently, so most tests pair an accepted sample with
 * refused variants. Checks on the result look for inserted fragments and, where order decides the
 * behaviour, compare their positions. The last test links the patch and resource texts to the
 * identity strings, so that new wording also changes the identity.
 */
#include "extensions/KnownExtensionPatches.h"

#include <gtest/gtest.h>

#include "extensions/CompatibilityScripts.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

// Cut down to the code around the anchors. The line breaks matter: the "anchor missing" case below
// drops everything up to the first one and so loses the hideCompletionList call while the class
// stays intact.
const std::string kContentScript =
    "function x(){void(n.length&&g_completionListDriver?.hideCompletionList());const a=await getIsCompletionListVisible();}\n"
    "class D{hideCompletionList(){this.isVisible&&(this.#te.style.setProperty(\"visibility\",\"hidden\",\"important\"),this.x())}\n"
    "get acceptsCompletionList(){return!this.#Ae||this.#Te}}\n";

// The refused popup case below keeps just the opening assignment of this sample, which must not be
// enough for a match.
const std::string kPagePopup =
    "function u(e){g_lastUpdatedPopupContentsState=e;chrome.tabs.query({active:!0,currentWindow:!0},(function(s){switch(e){"
    "case ContextState.SessionKeySet:{if(isInPopupWindow())return void window.close();break}}}))}";

// The anchor has to occur in text already; appending it once more then makes two occurrences.
std::string twice(const std::string& text, const std::string& anchor) { return text + anchor; }

TEST(KnownExtensionPatchesTest, PasswordsScriptsNeedEachAnchorExactlyOnce) {
    const auto content = patchPasswordsContentScript(kContentScript);
    ASSERT_TRUE(content);
    EXPECT_NE(content->find("g_completionListDriver.requestCompletionList(t,r,o));const a=await"), std::string::npos);
    // The getter gains a third alternative inside its existing return expression, so the two
    // original conditions still count.
    EXPECT_NE(content->find("||!this.#Se.value.length}"), std::string::npos);
    EXPECT_NE(content->find("hideCompletionList(){this.isVisible&&((()=>{"), std::string::npos);
    EXPECT_NE(content->find("data-quenmar-password-anchor"), std::string::npos);
    EXPECT_NE(content->find("quenmar.rememberPairedFieldFromBackground"), std::string::npos);

    const auto popup = patchPasswordsPagePopup(kPagePopup);
    ASSERT_TRUE(popup);
    EXPECT_NE(popup->find("const quenmarPairingCompleted=e===ContextState.SessionKeySet"), std::string::npos);
    EXPECT_NE(popup->find("(async function(s){switch(e){"), std::string::npos);
    EXPECT_NE(popup->find("passwords.prepareFieldFocus"), std::string::npos);

    // Each variant breaks a single condition, and the name tells in a failure message which one
    // was wrongly accepted.
    const struct {
        const char* name;
        std::optional<std::string> (*patch)(const std::string&);
        std::string text;
    } refused[] = {
        {"content anchor twice", patchPasswordsContentScript, twice(kContentScript, "get acceptsCompletionList(){return!this.#Ae||this.#Te}")},
        {"content anchor missing", patchPasswordsContentScript, kContentScript.substr(kContentScript.find('\n') + 1)},
        {"completion list anchor twice", patchPasswordsCompletionList,
         "try{await chrome.action.openPopup()}catch(e){}try{await chrome.action.openPopup()}catch(e){}"},
        {"popup anchor missing", patchPasswordsPagePopup, "g_lastUpdatedPopupContentsState=e;"},
    };
    for (const auto& test : refused) EXPECT_FALSE(test.patch(test.text)) << test.name;

    const auto list = patchPasswordsCompletionList("async function o(){try{await chrome.action.openPopup()}catch(e){}}");
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("quenmar.rememberPairedField\",tabId:g_tabId"), std::string::npos);
    // The pairing source has to come before the call that opens the popup, not after it.
    EXPECT_LT(list->find("Quenmar.passwordPairingSource"), list->find("try{await chrome.action.openPopup()}catch"));
    EXPECT_NE(list->find("addEventListener(\"wheel\""), std::string::npos);
}

TEST(KnownExtensionPatchesTest, OverlayMenuAcceptsTheRuntimeScheme) {
    // Both parts are needed for a match: the origin check function and one set with the three
    // schemes. The checks at the end take away the function, double the set, or shorten it to a
    // single scheme.
    const std::string guard = "function isExtensionUrlWithOrigin(url, expectedOrigin) {}\n";
    const std::string set = "const s = new Set([\n  \"chrome-extension:\",\n  \"moz-extension:\",\n  \"safari-web-extension:\",\n]);\n";
    const auto patched = patchOverlayMenu(guard + set);
    ASSERT_TRUE(patched);
    // URL.protocol includes the trailing colon, so the added value has the same form as the
    // literal entries beside it.
    EXPECT_NE(patched->find("\"safari-web-extension:\",new URL((globalThis.browser??globalThis.chrome).runtime.getURL(\"\")).protocol])"),
              std::string::npos);
    // The line break after this entry must be gone, which shows that the old list was replaced and
    // not left standing next to a new one.
    EXPECT_EQ(patched->find("moz-extension:\",\n"), std::string::npos);

    EXPECT_FALSE(patchOverlayMenu(set)) << "without the origin check";
    EXPECT_FALSE(patchOverlayMenu(guard + set + set)) << "two sets";
    EXPECT_FALSE(patchOverlayMenu(guard + "new Set([\"chrome-extension:\"])"));
}

TEST(KnownExtensionPatchesTest, WorkerPatches) {
    // The replacement still returns an array, so callers can go on using the result as a list. The
    // surrounding x; and y must survive untouched.
    const std::string views = "x;getExtensionViews(t){return void 0===chrome.extension.getViews?[]:chrome.extension.getViews(t)};y";
    EXPECT_EQ(patchExtensionViews(views), "x;getExtensionViews(t){return[]};y");
    EXPECT_FALSE(patchExtensionViews(views + views));
    // Differs from the accepted sample only in the last argument, u instead of t: the entire
    // function has to match, not just its beginning.
    EXPECT_FALSE(patchExtensionViews("getExtensionViews(t){return void 0===chrome.extension.getViews?[]:chrome.extension.getViews(u)}"));

    // Two edits in one patch: the importScripts attempt gives way to a comment, and the fixed
    // scheme becomes one read at run time. The second argument is the text of the imported script,
    // and the patch applies only if that is empty or whitespace.
    const std::string startup = "a;try{importScripts(\"/test.js\")}catch(e){console.error(e)};b={INTERNAL_PAGE_PROTOCOLS:[\"chrome-extension:\"]}";
    EXPECT_EQ(patchStartupTestWorker(startup, " \r\n\t"),
              "a;/* Quenmar: empty startup test resource. */;b={INTERNAL_PAGE_PROTOCOLS:[new URL(C.runtime.getURL(\"\")).protocol]}");
    EXPECT_TRUE(patchStartupTestWorker(startup, ""));
    EXPECT_FALSE(patchStartupTestWorker(startup, "// test\n")) << "a comment is not blank";
    EXPECT_FALSE(patchStartupTestWorker(startup + "try{importScripts(\"/test.js\")}catch(e){console.error(e)}", ""));

    // The opening text is 29 characters long; with 257 filler characters and the closing brace
    // that makes 29 + 257 + 1 = 287. The assertion below catches an edit to the sample that shifts
    // this length.
    const std::string body(287 - 29, 'x');
    const std::string function = "async function OL(){if(Ll()){" + body.substr(0, body.size() - 1) + "}";
    ASSERT_EQ(function.size(), 287u);
    EXPECT_EQ(patchOnePasswordWorker("a;" + function + ";b"),
              "a;async function OL(){return browser.runtime.sendNativeMessage('quenmar-internal',{api:'action.isPopupVisible',args:[]})};b");
    // The opening text is still there, but the function is cut off after 200 characters, so the
    // start alone must not trigger the replacement.
    EXPECT_FALSE(patchOnePasswordWorker("a;" + function.substr(0, 200)));
}

TEST(KnownExtensionPatchesTest, FilterHandlerMatchesOneKnownShape) {
    // Builds the same handler with a chosen indent and frame argument, the two things that vary
    // between the cases.
    const auto handler = [](const std::string& indent, const std::string& argument) {
        return "switch (type) {\ncase \"ewe:get-filters-config\": {\n" + indent + "const frame = getFrameInfo(sender.tab.id, sender.frameId);\n" +
               indent + "const topFrame = getFrameInfo(sender.tab.id, " + argument + ");\n" + indent + "const hostname = frame.hostname;\n}";
    };
    // The indent is part of the match: the argument (0) is accepted with 24 spaces and refused
    // with 4. Two accepted handlers in a row are refused as well.
    const struct {
        std::string text;
        bool patched;
    } cases[] = {
        {handler(std::string(24, ' '), "(0)"), true},
        {handler(std::string(6, ' '), "(/* inlined export .TOP_LEVEL_FRAME_ID */0)"), true},
        {handler(std::string(4, ' '), "(0)"), false},
        {handler(std::string(24, ' '), "(0)") + handler(std::string(24, ' '), "(0)"), false},
    };
    for (const auto& test : cases) {
        const auto patched = patchFilterConfigHandler(test.text);
        ASSERT_EQ(patched.has_value(), test.patched) << test.text;
        if (!patched) continue;
        // The inserted code belongs between the two lookups: it comes after frame is declared and
        // before topFrame is computed.
        EXPECT_LT(patched->find("const frame = "), patched->find("about:srcdoc"));
        EXPECT_LT(patched->find("opaqueFrameFiltering"), patched->find("const topFrame = "));
        EXPECT_NE(patched->find("topLevelHostname: null"), std::string::npos);
    }
}

// KeePassXC-Browser 1.8.4: the page keeps its state on an unchanged database hash; the background asks the
// tab for its logins after a new association and refreshes the state after a late key exchange. Any anchor
// missing or repeated leaves the file alone.
TEST(KnownExtensionPatchesTest, KeePassXCBrowserKeepsThePageUnlockedAndFetchesLoginsAfterConnecting) {
    const std::string detect =
        "kpxc.detectDatabaseChange = async function(response) {\n"
        "    kpxc.databaseState = DatabaseState.LOCKED;\n"
        "    kpxc.clearAllFromPage();\n";
    const auto content = patchKeePassXCContentScript("'use strict';\n" + detect + "};\n");
    ASSERT_TRUE(content);
    // The return has to stand above the line that sets LOCKED; further down, the state would
    // already be lost and the page cleared.
    const auto early = content->find("response.hash.new === response.hash.old) {\n        return;");
    ASSERT_NE(early, std::string::npos);
    EXPECT_LT(early, content->find("kpxc.databaseState = DatabaseState.LOCKED;"));

    // The background patch needs this anchor and the key exchange below. The refused cases leave
    // out one at a time, so a half-patched file is never returned for them.
    const std::string associated =
        "            keepass.associated.hash = response.hash || 0;\n"
        "\n"
        "            browserAction.show(tab);\n"
        "            return AssociatedAction.NEW_ASSOCIATION;\n";
    const std::string exchange =
        "    if (!keepass.serverPublicKey) {\n"
        "        keepass.changePublicKeys(tab);\n"
        "    }\n";
    const auto background = patchKeePassXCBackground("keepass.associate = async function(tab) {\n" + associated + "};\n" + exchange);
    ASSERT_TRUE(background);
    const auto asked = background->find("browser.tabs.sendMessage(tab.id, { action: 'retrive_credentials_forced' })");
    // find gives npos, the largest value, for missing text, and the first order check below would
    // then pass; hence the stop here.
    ASSERT_NE(asked, std::string::npos);
    // The request goes after the toolbar update but before the return, since anything behind the
    // return would not run.
    EXPECT_LT(background->find("browserAction.show(tab);"), asked);
    EXPECT_LT(asked, background->find("return AssociatedAction.NEW_ASSOCIATION;"));
    // The database refresh waits for the key exchange to finish and runs only if that reports a
    // change.
    EXPECT_NE(background->find("keepass.changePublicKeys(tab).then((changed) => {\n            if (changed) {\n                keepass.updateDatabase();"),
              std::string::npos);

    const struct {
        const char* name;
        std::optional<std::string> (*patch)(const std::string&);
        std::string text;
    } refused[] = {
        {"content anchor missing", patchKeePassXCContentScript, "kpxc.detectDatabaseChange = async function(response) {\n};\n"},
        {"content anchor twice", patchKeePassXCContentScript, detect + detect},
        {"association anchor missing", patchKeePassXCBackground, exchange},
        {"association anchor twice", patchKeePassXCBackground, associated + associated + exchange},
        {"key exchange anchor missing", patchKeePassXCBackground, associated},
    };
    for (const auto& test : refused) EXPECT_FALSE(test.patch(test.text)) << test.name;
    EXPECT_NE(knownPatchesIdentity().find("retrive_credentials_forced"), std::string::npos);
}

// A change to any text the preparation writes must change the fingerprint input.
TEST(KnownExtensionPatchesTest, EveryWrittenTextIsPartOfTheIdentity) {
    for (const char* name : {"dispose-polyfill.js", "worker-websocket.js", "api-adaptations.js", "patches/passwords-style.css",
                             "patches/filter-config-opaque-frame.js", "history-state-page.js"}) {
        const auto& text = extensionResourceText(name);
        // Searching for an empty string succeeds in any text, so an empty resource would make the
        // next check pass without proving anything.
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_NE(generatedTextsIdentity().find(text), std::string::npos) << name;
    }
    EXPECT_NE(knownPatchesIdentity().find("INTERNAL_PAGE_PROTOCOLS:[new URL(C.runtime.getURL(\"\")).protocol]"), std::string::npos);
    EXPECT_NE(compatibilityScript().find("quenmarAdapt"), std::string::npos);
    EXPECT_NE(compatibilityScript().find("class WebSocket extends EventTarget"), std::string::npos);
}

}  // namespace
}  // namespace quenmar::BrowserExtensionCompatibility
