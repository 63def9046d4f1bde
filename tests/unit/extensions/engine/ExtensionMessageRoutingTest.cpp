// Where a document's message goes: what a bridge message must hold, what runtime.sendMessage carries,
// which documents hear a message, an event or a port, and which page the background view loads.
#include <gtest/gtest.h>

#include "extensions/engine/ExtensionBackgroundPage.h"
#include "extensions/engine/ExtensionFrameChannels.h"
#include "extensions/engine/ExtensionMessageRouting.h"

namespace quenmar {
namespace {

using Surface = ExtensionCaller::Surface;
using nlohmann::json;

// A message needs a text frame and a kind to be read at all. A name or argument list of the wrong
// type doesn't refuse it: the name is dropped and the arguments become an empty list.
TEST(ExtensionMessageRouting, BridgeMessagesAreReadOrRefused) {
    struct Case {
        const char* name;
        json message;
        bool accepted;
        std::string kind;
        std::optional<std::string> callName;
        json args;
    };
    const Case cases[] = {
        {"a call", {{"kind", "call"}, {"frame", "f1"}, {"name", "tabs.query"}, {"args", {1, 2}}}, true, "call", "tabs.query", {1, 2}},
        {"a listen", {{"kind", "listen"}, {"frame", "f1"}}, true, "listen", std::nullopt, json::array()},
        {"arguments that are no list become none", {{"kind", "call"}, {"frame", "f1"}, {"name", "x.y"}, {"args", "oops"}}, true, "call", "x.y", json::array()},
        {"a name that is no text is no name", {{"kind", "call"}, {"frame", "f1"}, {"name", 5}}, true, "call", std::nullopt, json::array()},
        {"no frame", {{"kind", "call"}, {"name", "x.y"}}, false, "", std::nullopt, json()},
        {"a frame that is no text", {{"kind", "call"}, {"frame", 3}}, false, "", std::nullopt, json()},
        {"no kind", {{"frame", "f1"}}, false, "", std::nullopt, json()},
        {"no object", json::array({"call", "f1"}), false, "", std::nullopt, json()},
        {"unparsed text", json(), false, "", std::nullopt, json()},
    };
    for (const auto& test : cases) {
        const auto parsed = parseDocumentMessage(test.message);
        // A mismatch ends the whole test, so later rows don't run. Refused rows have no fields to
        // compare, and their last three columns are only fillers.
        ASSERT_EQ(parsed.has_value(), test.accepted) << test.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, test.kind) << test.name;
        EXPECT_EQ(parsed->name, test.callName) << test.name;
        EXPECT_EQ(parsed->args, test.args) << test.name;
    }
}

// The top flag alone gives frame number 0, whatever the frame token says. Without it the number
// comes from the token and must stay above 0, or an inner frame would pass for the top document.
TEST(ExtensionMessageRouting, TopDocumentsAreFrameZeroAndOthersKeepTheirNumber) {
    const auto top = parseDocumentMessage({{"kind", "listen"}, {"frame", "abc"}, {"top", true}, {"url", "https://a.test/"}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->frameId, 0);
    EXPECT_EQ(top->url, "https://a.test/");
    const auto inner = parseDocumentMessage({{"kind", "listen"}, {"frame", "abc"}});
    ASSERT_TRUE(inner);
    EXPECT_GT(inner->frameId, 0);
    // The parser and documentFrameId must agree on the number for one token.
    EXPECT_EQ(inner->frameId, documentFrameId("abc", false));
    EXPECT_NE(documentFrameId("abc", false), documentFrameId("abd", false));
}

// How the first argument is read depends on its type and on how many follow. A lone text is the
// message, but a text with something after it is an extension id, and an id other than the
// caller's own is refused.
TEST(ExtensionMessageRouting, RuntimeMessagesCarryTheirBodyOnlyToTheirOwnExtension) {
    struct Case {
        const char* name;
        json args;
        // An empty optional differs from one holding a json null: the last row is accepted, with
        // null as its body.
        std::optional<json> body;  // nothing: refused
    };
    // For example, ["hello"] yields "hello", while ["hello", {"x": 1}] is read as a message for an
    // extension called "hello", which is not "me". An object in first place can't be an id, so the
    // second argument is then taken as options.
    const Case cases[] = {
        {"message alone", {"hello"}, json("hello")},
        {"message and options", {{{"a", 1}}, {{"includeTlsChannelId", false}}}, json({{"a", 1}})},
        {"own id and message", {"me", "hello"}, json("hello")},
        {"another extension's id", {"someone", "hello"}, std::nullopt},
        {"a text first argument names an extension", {"hello", {{"x", 1}}}, std::nullopt},
        {"nothing", json::array(), json()},
    };
    for (const auto& test : cases) {
        const auto body = runtimeMessageBody(test.args, "me");
        if (!test.body) {
            ASSERT_FALSE(body.ok()) << test.name;
            // A foreign id gives the same text as a message that nobody hears.
            EXPECT_EQ(body.error().message, kNoReceiverText) << test.name;
            continue;
        }
        ASSERT_TRUE(body.ok()) << test.name;
        EXPECT_EQ(*body, *test.body) << test.name;
    }
}

// Ids that aren't given stay empty, which keeps a document in no tab apart from one whose number
// is 0.
ExtensionCaller callerOf(Surface surface, std::optional<std::int64_t> tab = std::nullopt, std::optional<std::int64_t> frame = std::nullopt) {
    ExtensionCaller caller;
    caller.surface = surface;
    caller.tabId = tab;
    caller.frameId = frame;
    return caller;
}

// Runtime messages go to background and extension pages, tab messages to content scripts. The
// surface counts as well as the numbers: the extension page sits in tab 4, frame 0, and still
// hears no tab message.
TEST(ExtensionMessageRouting, EachMessageReachesItsDocuments) {
    struct Case {
        const char* name;
        ExtensionCaller target;
        bool runtimeMessage;  // from document "sender"
        bool tabMessage;      // to tab 4, any frame
        bool tabFrameMessage; // to tab 4, frame 0
        bool backgroundTop;
    };
    const Case cases[] = {
        {"background top", callerOf(Surface::Background, std::nullopt, 0), true, false, false, true},
        {"background frame", callerOf(Surface::Background, std::nullopt, 7), true, false, false, false},
        {"extension page", callerOf(Surface::ExtensionPage, 4, 0), true, false, false, false},
        {"content script of the tab's top", callerOf(Surface::ContentScript, 4, 0), false, true, true, false},
        {"content script of a frame of the tab", callerOf(Surface::ContentScript, 4, 9), false, true, false, false},
        {"content script of another tab", callerOf(Surface::ContentScript, 5, 0), false, false, false, false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(receivesRuntimeMessage("other", "sender", test.target), test.runtimeMessage) << test.name;
        // An empty frame means every frame of the tab, so the content script in frame 9 is reached
        // here but not by the next check, which asks for frame 0.
        EXPECT_EQ(receivesTabMessage(test.target, 4, std::nullopt), test.tabMessage) << test.name;
        EXPECT_EQ(receivesTabMessage(test.target, 4, 0), test.tabFrameMessage) << test.name;
        // Both the background surface and frame 0 are needed. Background frame 7 fails on the
        // number, and the content scripts in frame 0 fail on the surface.
        EXPECT_EQ(isBackgroundTopDocument(test.target), test.backgroundTop) << test.name;
    }
    // This target is the same as the first row's, which did hear the message. Only the equal
    // document tokens shut it out.
    EXPECT_FALSE(receivesRuntimeMessage("sender", "sender", callerOf(Surface::Background, std::nullopt, 0))) << "the sender hears itself";
}

// Waiting takes all three conditions together: the sender is a content script, the extension has a
// background, and that background hasn't started. The first row meets them, and each other row
// breaks one.
TEST(ExtensionMessageRouting, ContentScriptsWaitForABackgroundThatHasYetToStart) {
    struct Case {
        Surface sender;
        bool hasBackground;
        bool started;
        bool waits;
    };
    const Case cases[] = {
        {Surface::ContentScript, true, false, true},   {Surface::ContentScript, true, true, false},
        {Surface::ContentScript, false, false, false}, {Surface::ExtensionPage, true, false, false},
        {Surface::Background, true, false, false},
    };
    // The rows have no names, so a failure prints the surface as a number followed by the two
    // flags.
    for (const auto& test : cases)
        EXPECT_EQ(waitsForBackground(test.sender, test.hasBackground, test.started), test.waits)
            << static_cast<int>(test.sender) << test.hasBackground << test.started;
}

// A runtime event is held back even when the second argument is true, the value that lets
// storage.onChanged through.
TEST(ExtensionMessageRouting, RuntimeEventsNeverReachContentScripts) {
    EXPECT_TRUE(eventReachesContentScripts("storage.onChanged", true));
    EXPECT_FALSE(eventReachesContentScripts("storage.onChanged", false));
    EXPECT_FALSE(eventReachesContentScripts("runtime.onMessage", true));
    EXPECT_EQ(eventNamespace("tabs.onUpdated"), "tabs");
    // The namespace is the part before the dot, and a name without a dot is its own namespace.
    EXPECT_EQ(eventNamespace("plain"), "plain");
}

// The first argument must be a text port id. What follows is told apart by type: an object in
// second place is the options and leaves the target null, while a text or a number there is the
// target.
TEST(ExtensionMessageRouting, PortRequestsNameTheirTargetFrameAndName) {
    struct Case {
        const char* name;
        json args;
        bool accepted;
        json target;
        std::string portName;
        std::optional<std::int64_t> frameId;
    };
    // A frameId of "2" is text, so the request is still accepted but carries no frame. A missing
    // name likewise becomes an empty text.
    const Case cases[] = {
        {"runtime.connect with a name", {"p1", {{"name", "chan"}}}, true, json(), "chan", std::nullopt},
        {"runtime.connect to an id", {"p1", "ext", {{"name", "chan"}}}, true, "ext", "chan", std::nullopt},
        {"tabs.connect to a frame", {"p1", 4, {{"frameId", 2}}}, true, 4, "", 2},
        {"a port id alone", {"p1"}, true, json(), "", std::nullopt},
        {"a frame id that is no number", {"p1", 4, {{"frameId", "2"}}}, true, 4, "", std::nullopt},
        {"no port id", {{{"name", "chan"}}}, false, json(), "", std::nullopt},
        {"nothing", json::array(), false, json(), "", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto request = parsePortRequest(test.args);
        ASSERT_EQ(request.has_value(), test.accepted) << test.name;
        if (!request) continue;
        EXPECT_EQ(request->id, "p1") << test.name;
        EXPECT_EQ(request->target, test.target) << test.name;
        EXPECT_EQ(request->name, test.portName) << test.name;
        EXPECT_EQ(request->frameId, test.frameId) << test.name;
    }
}

// A page is generated when the manifest has a list of scripts or a service worker. Later steps
// learn only whether one was generated, not its content, and choose the path from that and the
// manifest.
TEST(ExtensionBackgroundPage, TheViewLoadsTheManifestsPageOrOneMadeForItsScripts) {
    struct Case {
        const char* name;
        json manifest;
        bool generated;
        std::string page;
        bool hasDocument;
    };
    // With both a page and scripts, something is generated but the manifest's own page still wins,
    // so a generated page alone doesn't settle the path.
    const Case cases[] = {
        {"scripts", {{"background", {{"scripts", {"a.js", "b.js"}}}}}, true, kGeneratedBackgroundPage, true},
        {"service worker", {{"background", {{"service_worker", "sw.js"}}}}, true, kGeneratedBackgroundPage, true},
        {"own page", {{"background", {{"page", "bg.html"}}}}, false, "bg.html", true},
        {"own page beside scripts", {{"background", {{"page", "bg.html"}, {"scripts", {"a.js"}}}}}, true, "bg.html", true},
        {"no background", json::object(), false, "", false},
        {"background that is no object", {{"background", "bg.html"}}, false, "", false},
        {"scripts that are no list", {{"background", {{"scripts", "a.js"}}}}, false, "", false},
    };
    for (const auto& test : cases) {
        const auto generated = generatedBackgroundPage(test.manifest);
        EXPECT_EQ(generated.has_value(), test.generated) << test.name;
        EXPECT_EQ(backgroundPagePath(test.manifest, generated.has_value()), test.page) << test.name;
        EXPECT_EQ(hasBackgroundDocument(test.manifest, generated.has_value()), test.hasDocument) << test.name;
    }
}

TEST(ExtensionBackgroundPage, GeneratedPagesEscapeScriptNamesAndKeepModules) {
    // The first name would close the src attribute and open a tag if it were written unescaped.
    // The 3 is no file name, and it must not keep c.js after it from being written.
    const auto scripts = generatedBackgroundPage({{"background", {{"scripts", {"a\"><b>.js", 3, "c.js"}}}}});
    ASSERT_TRUE(scripts);
    EXPECT_NE(scripts->find("<script src=\"/a&quot;&gt;&lt;b&gt;.js\"></script>"), std::string::npos);
    EXPECT_NE(scripts->find("<script src=\"/c.js\"></script>"), std::string::npos);
    // A missing c.js would give npos, the largest position, and pass here, so this check relies on
    // the two finds above.
    EXPECT_LT(scripts->find("a&quot;"), scripts->find("c.js")) << "in the manifest's order";
    const auto module = generatedBackgroundPage({{"background", {{"service_worker", "sw.js"}, {"type", "module"}}}});
    ASSERT_TRUE(module);
    EXPECT_NE(module->find("<script type=\"module\" src=\"/sw.js\"></script>"), std::string::npos);
    // importScripts belongs to workers and a window has none, so the generated page has to mention
    // it itself.
    EXPECT_NE(module->find("self.importScripts"), std::string::npos);
}

}  // namespace
}  // namespace quenmar
