/*
 * Checks, mostly with tables, the functions that adapt an extension's manifest before it runs,
 * using JSON values and strings without touching the disk. A service worker value is first
 * resolved to a path inside the package, and the result is then used to build a wrapper script
 * that imports a compatibility script before the worker. Other checks cover adding permissions and
 * content scripts to the manifest and reading names and patterns out of it. Malformed manifest
 * values are mixed into many tables, because a manifest may hold any JSON type in any field.
 */
#include "extensions/RuntimeManifest.h"

#include <gtest/gtest.h>

#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

using nlohmann::json;

TEST(RuntimeManifestTest, NativeMessagingIsDeclaredOnce) {
    const struct {
        // The cases cover a missing field, a string where a list belongs, a list with a number in
        // it and a plain list. The string is replaced and the number dropped, while existing names
        // keep their order and the added permission is not repeated.
        json manifest;
        json expected;
    } cases[] = {
        {json::object(), json::array({"nativeMessaging"})},
        {{{"permissions", "tabs"}}, json::array({"nativeMessaging"})},
        {{{"permissions", {"tabs", 3, "nativeMessaging"}}}, json::array({"tabs", "nativeMessaging"})},
        {{{"permissions", {"storage"}}}, json::array({"storage", "nativeMessaging"})},
    };
    for (const auto& test : cases) {
        // The function changes its argument, so it works on a copy and the failure message can
        // still show the input.
        auto manifest = test.manifest;
        addNativeMessagingPermission(manifest);
        EXPECT_EQ(manifest["permissions"], test.expected) << test.manifest.dump();
    }
}

TEST(RuntimeManifestTest, WorkerPathsResolveInsideThePackage) {
    const struct {
        const char* serviceWorker;
        // The three results differ in encoding. For "a%20b/sw.js" the path is the decoded file
        // name "a b/sw.js", the import path is "/a%20b/sw.js" from the package root, and the
        // folder is "a%20b", encoded and without slashes at its ends. A worker at the root has an
        // empty folder.
        const char* path;
        const char* importPath;
        const char* folder;
    } cases[] = {
        {"sw.js", "sw.js", "/sw.js", ""},
        {"./sw.js", "sw.js", "/sw.js", ""},
        {"/sw.js", "sw.js", "/sw.js", ""},
        {"background/worker.js", "background/worker.js", "/background/worker.js", "background"},
        {"a/../b/sw.js", "b/sw.js", "/b/sw.js", "b"},
        {"../sw.js", "sw.js", "/sw.js", ""},  // dot segments stop at the root, as in any URL
        {"my folder/sw.js", "my folder/sw.js", "/my%20folder/sw.js", "my%20folder"},
        {"caf\xc3\xa9/sw.js", "caf\xc3\xa9/sw.js", "/caf%C3%A9/sw.js", "caf%C3%A9"},
        {"a%20b/sw.js", "a b/sw.js", "/a%20b/sw.js", "a%20b"},
        // Encoded dots are dots: they are removed like any dot segment and stop at the root.
        {"%2e%2e/%2e%2e/etc/sw.js", "etc/sw.js", "/etc/sw.js", "etc"},
        {"a/%2e/sw.js", "a/sw.js", "/a/sw.js", "a"},
    };
    for (const auto& test : cases) {
        const auto worker = resolveWorkerPath(test.serviceWorker);
        ASSERT_TRUE(worker.ok()) << test.serviceWorker << ": " << worker.error().message;
        EXPECT_EQ(worker->path, test.path) << test.serviceWorker;
        EXPECT_EQ(worker->importPath, test.importPath) << test.serviceWorker;
        EXPECT_EQ(worker->encodedFolder, test.folder) << test.serviceWorker;
    }
}

TEST(RuntimeManifestTest, WorkerPathsThatCouldLeaveThePackageAreRefused) {
    // An encoded dot is accepted elsewhere, but an encoded slash or backslash is not: it would
    // become a separator only after the dot segments had been removed. In "a/..%2F..%2Fsw.js" the
    // climb would appear only once decoded. Other schemes, hosts, queries, fragments and broken
    // escapes are refused as well.
    const char* cases[] = {
        "",
        "https://example.com/sw.js",
        "//example.com/sw.js",
        "sw.js?x=1",
        "sw.js#top",
        "folder/",
        "%2E%2E%2Fetc%2Fsw.js",
        "a/%2e%2e%2f%2e%2e%2f%2e%2e%2fsw.js",
        "a/..%2F..%2Fsw.js",
        "a%2F%2E%2E%2Fsw.js",
        "sw%00.js",
        "a\\..\\sw.js",
        "a%5C..%5Csw.js",
        "sw%zz.js",
        "sw%e9.js",  // not UTF-8 once decoded
        "data:text/javascript,1",
        "file:///etc/passwd",
    };
    for (const char* serviceWorker : cases) {
        const auto worker = resolveWorkerPath(serviceWorker);
        // Reports the case and goes on instead of stopping the test, so one run shows each value
        // that was wrongly accepted. The continue also avoids asking a success for its error.
        if (worker.ok()) {
            ADD_FAILURE() << serviceWorker << " gave " << worker->path;
            continue;
        }
        EXPECT_EQ(worker.error().message, "The extension background script path is invalid.");
        EXPECT_TRUE(isExtensionFailure(worker.error(), ExtensionFailureCode::invalidPackage));
    }
}

TEST(RuntimeManifestTest, WrapperImportsTheCompatibilityScriptFirst) {
    // A folder with a space shows which results are decoded and which are encoded: the wrapper's
    // file path keeps the space, while the manifest value and the imports use %20.
    const auto nested = resolveWorkerPath("my folder/sw.js").value();
    const auto classic = workerWrapper(nested, "0a1b", false);
    EXPECT_EQ(classic.compatibilityPath, "quenmar-compatibility-0a1b.js");
    EXPECT_EQ(classic.wrapperPath, "my folder/quenmar-compatibility-0a1b-worker.js");
    EXPECT_EQ(classic.serviceWorkerValue, "my%20folder/quenmar-compatibility-0a1b-worker.js");
    // The order of the imports matters, since scripts run in the order given and the compatibility
    // script has to be in place before the worker's own code. Both paths start at the root because
    // the wrapper sits in the worker's folder and the compatibility script does not.
    EXPECT_EQ(classic.text, "importScripts(\"/quenmar-compatibility-0a1b.js\", \"/my%20folder/sw.js\");\n");

    const auto root = resolveWorkerPath("./sw.js").value();
    const auto module = workerWrapper(root, "0a1b", true);
    EXPECT_EQ(module.wrapperPath, "quenmar-compatibility-0a1b-worker.js");
    EXPECT_EQ(module.serviceWorkerValue, "quenmar-compatibility-0a1b-worker.js");
    // The module form needs import statements, because importScripts is not available in module
    // workers.
    EXPECT_EQ(module.text, "import \"/quenmar-compatibility-0a1b.js\";\nimport \"/sw.js\";\n");
}

TEST(RuntimeManifestTest, HistoryBridgeNeedsNavigationAndHostPatterns) {
    const struct {
        json manifest;
        // Empty unless webNavigation and at least one host pattern are present. Required and
        // optional fields both count, and so do content script matches. The result is sorted
        // without duplicates: b, a, b gives a, b. Names such as "tabs" and entries that are not
        // objects are skipped.
        std::vector<std::string> expected;
    } cases[] = {
        {{{"permissions", {"tabs", "https://*/*"}}}, {}},
        {{{"permissions", {"webNavigation", "tabs"}}}, {}},
        {{{"optional_permissions", {"webNavigation"}}, {"host_permissions", {"https://b/*", "https://a/*", "https://b/*"}}},
         {"https://a/*", "https://b/*"}},
        {{{"permissions", {"webNavigation", "<all_urls>"}},
          {"content_scripts", {{{"matches", {"http://x/*", "tabs"}}}, "junk"}},
          {"optional_host_permissions", {"*://y/*"}}},
         {"*://y/*", "<all_urls>", "http://x/*"}},
    };
    for (const auto& test : cases) EXPECT_EQ(historyBridgePatterns(test.manifest), test.expected) << test.manifest.dump();

    json manifest = {{"content_scripts", {{{"js", {"a.js"}}}}}};
    addHistoryBridge(manifest, {"<all_urls>"}, "c.js", "p.js");
    // The two bridge scripts go in front of the extension's own entry, which moves from index 0 to
    // index 2.
    ASSERT_EQ(manifest["content_scripts"].size(), 3u);
    EXPECT_EQ(manifest["content_scripts"][0]["world"], "ISOLATED");
    EXPECT_EQ(manifest["content_scripts"][0]["js"], json::array({"c.js"}));
    EXPECT_EQ(manifest["content_scripts"][1]["world"], "MAIN");
    EXPECT_EQ(manifest["content_scripts"][1]["run_at"], "document_start");
    EXPECT_EQ(manifest["content_scripts"][1]["all_frames"], true);
    EXPECT_EQ(manifest["content_scripts"][2]["js"], json::array({"a.js"}));
}

TEST(RuntimeManifestTest, SupportFilesGoInFrontOfIsolatedScriptsOnly) {
    // Only entries with a non-empty list of string scripts in the isolated world gain files. A
    // world that is not a string counts as isolated, while a list with a number in it leaves its
    // entry untouched.
    const json scripts = {
        {{"js", {"a.js"}}},
        {{"js", {"b.js"}}, {"world", "MAIN"}},
        {{"css", {"c.css"}}},
        {{"js", json::array()}},
        {{"js", {"d.js", 4}}},
        {{"js", {"e.js"}}, {"world", 7}},
        "not an object",
    };
    // The input stays as it was, so untouched entries can be compared with it. The flag tells
    // whether any entry was changed, and the support files come before the extension's own script.
    const auto [result, changed] = addingSupportFiles(scripts, "quenmar-i18n-x.js");
    EXPECT_TRUE(changed);
    EXPECT_EQ(result[0]["js"], json::array({kResourceManagementFile, "quenmar-i18n-x.js", "a.js"}));
    EXPECT_EQ(result[1], scripts[1]);
    EXPECT_EQ(result[2], scripts[2]);
    EXPECT_EQ(result[3], scripts[3]);
    EXPECT_EQ(result[4], scripts[4]);
    EXPECT_EQ(result[5]["js"], json::array({kResourceManagementFile, "quenmar-i18n-x.js", "e.js"}));
    EXPECT_EQ(result[6], scripts[6]);

    const auto [same, unchanged] = addingSupportFiles(json::array({{{"css", {"c.css"}}}}), "i.js");
    EXPECT_FALSE(unchanged);
}

TEST(RuntimeManifestTest, WebAccessibleNamesAndBridgedPermissions) {
    const json manifest = {{"web_accessible_resources", {"a.html", {{"resources", {"overlay/menu.html", 3}}}, 5}},
                           {"permissions", {"storage", "tabs", "idle", "storage", "notifications"}}};
    EXPECT_EQ(webAccessibleNames(manifest), (std::vector<std::string>{"a.html", "overlay/menu.html"}));
    // Order and repeats are kept, so "storage" appears twice, while "tabs" is left out because it
    // is not bridged. A permissions value that is not a list gives nothing.
    EXPECT_EQ(bridgedPermissions(manifest), (std::vector<std::string>{"storage", "idle", "storage", "notifications"}));
    EXPECT_TRUE(bridgedPermissions(json{{"permissions", "idle"}}).empty());
}

TEST(RuntimeManifestTest, NoteTextsCoverEveryCode) {
    const auto& notes = noteTexts();
    EXPECT_EQ(notes.at("workerWebSocket"), "Live background connections (WebSockets) are unavailable, so updates may arrive later.");
    // A missing code makes at() throw, which also fails the test. A new code has to be added to
    // this list to be covered.
    for (const char* code : {"popupNavigation", "navigationEvents", "historyNavigation", "privacySettings", "frameDocumentURL", "opaqueFrameFiltering",
                             "tabPresentation", "privateExtensionTabs", "staticRuleCapacity", "idle", "notifications", "notificationEvents"})
        EXPECT_FALSE(notes.at(code).empty()) << code;
}

}  // namespace
}  // namespace quenmar::BrowserExtensionCompatibility
