// The webRequest namespace: which listeners hear a step of a request (their filter, the extension's host
// access, private tabs), what the details say, and what addListener refuses.
#include "extensions/engine/api/WebRequestApi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;
using Stage = WebRequestObservation::Stage;

// Fills in headers of both directions and a status at whatever stage is asked for, even before the
// request is sent. Details that lack them therefore lack them by the api's choice, not for want of
// data. The default tab 7 is the one the fixture's window lookup knows.
WebRequestObservation request(std::string url, std::string type, Stage stage = Stage::beforeRequest, std::int64_t tabId = 7) {
    WebRequestObservation made;
    made.requestId = "1";
    made.url = std::move(url);
    made.type = std::move(type);
    made.stage = stage;
    made.tabId = tabId;
    made.requestHeaders = {{"Accept", "*/*"}};
    made.responseHeaders = {{"Content-Type", "image/png"}};
    made.statusCode = 200;
    made.statusLine = "HTTP/1.1 200 OK";
    return made;
}

class WebRequestNamespace : public ::testing::Test {
protected:
    WebRequestNamespace() {
        auto granted = test::context("REC", "rec", {{"permissions", {"webRequest"}}, {"host_permissions", {"*://*.example.com/*"}}});
        granted.grantedOrigins = {"*://*.example.com/*"};
        api.extensionLoaded(granted);
        // Tab 7 sits in window 3 and any other tab has no known window, so a listener bound to
        // window 3 cannot match a request from tab 8.
        api.setWindowLookup([](std::int64_t tabId) { return tabId == 7 ? std::optional<std::int64_t>(3) : std::nullopt; });
    }
    // Sends addListener as a page of the extension would and hands back the result, so that tests
    // can look at refusals too. Without extraInfo the third argument is a JSON null; it is not
    // left out.
    Result<json> add(const std::string& event, const std::string& id, const json& filter, const json& extraInfo = nullptr,
                     const std::string& document = "doc") {
        auto who = test::caller("REC", "rec");
        // Listeners belong to the document that added them, so the caller has to name it; a second
        // document is made simply by passing another name.
        who.document = document;
        return test::callAndWait(api, who, event + ".addListener", json::array({id, filter, extraInfo}));
    }
    // "document:listener" for each listener that hears it, sorted.
    std::vector<std::string> heard(const WebRequestObservation& observed, bool mayObserve = true) {
        std::vector<std::string> out;
        // The callback is asked with an extension id whether private requests may be observed;
        // here it gives the same answer for any id.
        for (const auto& delivery : api.deliveries(observed, [&](const std::string&) { return mayObserve; }))
            for (const auto& id : delivery.listeners) out.push_back(delivery.document + ":" + id);
        // Makes the expected lists independent of delivery order. The sort is by letters, so
        // "other:three" comes before "other:two" although it was added later.
        std::sort(out.begin(), out.end());
        return out;
    }

    // A new fixture is made for each test, so the listeners of one test are never seen by the
    // next.
    WebRequestApi api;
};

TEST_F(WebRequestNamespace, ListenersHearOnlyWhatTheirFilterAndTheExtensionsHostAccessAllow) {
    ASSERT_TRUE(add("onBeforeRequest", "all", {{"urls", {"<all_urls>"}}}).ok());
    ASSERT_TRUE(add("onBeforeRequest", "images", {{"urls", {"*://www.example.com/*.png"}}, {"types", {"image"}}}).ok());
    ASSERT_TRUE(add("onBeforeRequest", "tab8", {{"urls", {"<all_urls>"}}, {"tabId", 8}}).ok());
    ASSERT_TRUE(add("onBeforeRequest", "window3", {{"urls", {"<all_urls>"}}, {"windowId", 3}}, nullptr, "popup").ok());
    // Listens to a different stage under the widest filter, so it shows that the stage alone keeps
    // the listeners apart.
    ASSERT_TRUE(add("onCompleted", "done", {{"urls", {"<all_urls>"}}}).ok());
    // The first request comes from tab 7, which lies in window 3, so window3 hears it and tab8
    // does not. The second fails the images filter by both its address and its type. The third
    // moves to tab 8, which has no known window, and the two swap places. The last is a completed
    // request, so none of the four onBeforeRequest listeners hears it.
    const std::vector<std::pair<WebRequestObservation, std::vector<std::string>>> cases = {
        {request("https://www.example.com/a.png", "image"), {"doc:all", "doc:images", "popup:window3"}},
        {request("https://www.example.com/a.js", "script"), {"doc:all", "popup:window3"}},
        {request("https://www.example.com/a.png", "image", Stage::beforeRequest, 8), {"doc:all", "doc:images", "doc:tab8"}},
        // Never a host the extension cannot access, whatever the filter says.
        {request("https://tracker.net/a.png", "image"), {}},
        {request("https://www.example.com/", "main_frame", Stage::completed), {"doc:done"}},
    };
    for (const auto& [observed, expected] : cases) EXPECT_EQ(heard(observed), expected) << observed.url << " tab " << observed.tabId;
    // Private tabs only for extensions allowed there.
    EXPECT_TRUE(heard(request("https://www.example.com/a.js", "script"), false).empty());
}

// Takes listeners away in three steps, from the narrowest to the widest: one id, one document, the
// whole extension. What must remain is checked after each step.
TEST_F(WebRequestNamespace, ListenersGoWithTheirDocumentTheirRemovalAndTheExtension) {
    ASSERT_TRUE(add("onBeforeRequest", "one", {{"urls", {"<all_urls>"}}}).ok());
    ASSERT_TRUE(add("onBeforeRequest", "two", {{"urls", {"<all_urls>"}}}, nullptr, "other").ok());
    // A second listener in the same document, so that removing "two" can be told from dropping all
    // of "other".
    ASSERT_TRUE(add("onBeforeRequest", "three", {{"urls", {"<all_urls>"}}}, nullptr, "other").ok());
    const auto observed = request("https://www.example.com/", "main_frame");
    EXPECT_EQ(heard(observed), (std::vector<std::string>{"doc:one", "other:three", "other:two"}));
    auto who = test::caller("REC", "rec");
    // The removal is sent from the document that added the listener, since the same extension also
    // has one in "doc".
    who.document = "other";
    ASSERT_TRUE(test::callAndWait(api, who, "onBeforeRequest.removeListener", json::array({"two"})).ok());
    EXPECT_EQ(heard(observed), (std::vector<std::string>{"doc:one", "other:three"}));
    api.forgetDocument("REC", "doc");
    EXPECT_EQ(heard(observed), (std::vector<std::string>{"other:three"}));
    api.extensionUnloaded("REC");
    EXPECT_FALSE(api.hasListeners());
}

TEST_F(WebRequestNamespace, AddListenerRefusesMalformedFiltersAndOptions) {
    // Event, filter, extra info and a part of the expected message. The allowed extra info depends
    // on the event: "blocking" is refused for onCompleted but accepted for onBeforeRequest further
    // down. A tabId given as text is refused, not converted to a number.
    const std::vector<std::tuple<std::string, json, json, std::string>> cases = {
        {"onBeforeRequest", nullptr, nullptr, "must be an object"},
        {"onBeforeRequest", json::object(), nullptr, "list of urls"},
        {"onBeforeRequest", {{"urls", {"not a pattern"}}}, nullptr, "Invalid url pattern: \"not a pattern\""},
        {"onBeforeRequest", {{"urls", {"<all_urls>"}}, {"types", {"picture"}}}, nullptr, "Invalid resource type: \"picture\""},
        {"onBeforeRequest", {{"urls", {"<all_urls>"}}, {"tabId", "7"}}, nullptr, "tabId must be an integer"},
        {"onCompleted", {{"urls", {"<all_urls>"}}}, {"blocking"}, "Invalid extra info for onCompleted: \"blocking\""},
        {"onSendHeaders", {{"urls", {"<all_urls>"}}}, {"responseHeaders"}, "Invalid extra info for onSendHeaders"},
    };
    for (const auto& [event, filter, extraInfo, expected] : cases) {
        auto result = add(event, "x", filter, extraInfo);
        ASSERT_FALSE(result.ok()) << filter.dump();
        // The common opening and the particular reason are searched for separately, so the text
        // between and after them may change freely.
        EXPECT_NE(result.error().message.find("Error in invocation of webRequest." + event + ".addListener: "), std::string::npos) << result.error().message;
        EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    }
    // A refused call must leave nothing behind; this has to run before the accepted listeners
    // below are added.
    EXPECT_FALSE(api.hasListeners());
    // A blocking listener is taken; it only listens.
    EXPECT_TRUE(add("onBeforeRequest", "blocker", {{"urls", {"<all_urls>"}}}, {"blocking", "requestBody"}).ok());
    EXPECT_TRUE(add("onHeadersReceived", "blocker2", {{"urls", {"<all_urls>"}}}, {"blocking", "responseHeaders", "extraHeaders"}).ok());
    // Socket and extension-page schemes beside the web ones, as blockers list them.
    EXPECT_TRUE(add("onBeforeRequest", "sockets", {{"urls", {"http://*/*", "https://*/*", "ws://*/*", "wss://*/*", "chrome-extension://*/*"}}}, {"blocking"}).ok());
}

TEST_F(WebRequestNamespace, HeadersAreInTheDetailsOnlyWhenAskedFor) {
    ASSERT_TRUE(add("onSendHeaders", "plain", {{"urls", {"<all_urls>"}}}).ok());
    ASSERT_TRUE(add("onSendHeaders", "headers", {{"urls", {"<all_urls>"}}}, {"requestHeaders"}).ok());
    ASSERT_TRUE(add("onCompleted", "response", {{"urls", {"<all_urls>"}}}, {"responseHeaders"}).ok());
    auto sent = api.deliveries(request("https://www.example.com/a.png", "image", Stage::sendHeaders), [](const std::string&) { return true; });
    // Two listeners of one document and one event still need two deliveries, because their details
    // differ.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].eventName, "webRequest.onSendHeaders");
    // The position counts here: the delivery with headers comes first although "plain" was added
    // before it.
    EXPECT_EQ(sent[0].listeners, std::vector<std::string>{"headers"});
    // A header pair becomes an object with a name and a value, inside an array.
    EXPECT_EQ(sent[0].details["requestHeaders"], (json::array({{{"name", "Accept"}, {"value", "*/*"}}})));
    // The observation is the same one and does carry request headers; they are left out since
    // "plain" did not ask for them.
    EXPECT_FALSE(sent[1].details.contains("requestHeaders"));
    auto completed = api.deliveries(request("https://www.example.com/a.png", "image", Stage::completed), [](const std::string&) { return true; });
    ASSERT_EQ(completed.size(), 1u);
    const auto& details = completed[0].details;
    EXPECT_EQ(details["statusCode"], 200);
    EXPECT_EQ(details["statusLine"], "HTTP/1.1 200 OK");
    EXPECT_EQ(details["tabId"], 7);
    EXPECT_EQ(details["type"], "image");
    EXPECT_EQ(details["responseHeaders"], (json::array({{{"name", "Content-Type"}, {"value", "image/png"}}})));
}

TEST(WebRequestResourceTypes, FollowWhatTheDocumentAskedFor) {
    // Destination, whether it is the main frame, and the expected type. Several names change on
    // the way, such as "style" to "stylesheet" and "video" to "media", and "manifest" shows that a
    // destination without a type of its own becomes "other".
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"document", true, "main_frame"}, {"iframe", false, "sub_frame"}, {"style", false, "stylesheet"}, {"script", false, "script"},
        {"image", false, "image"},        {"font", false, "font"},        {"empty", false, "xmlhttprequest"}, {"video", false, "media"},
        {"embed", false, "object"},       {"report", false, "csp_report"}, {"", false, "other"},          {"manifest", false, "other"},
    };
    for (const auto& [destination, main, expected] : cases) EXPECT_EQ(webRequestResourceType(destination, main), expected) << destination;
}

}  // namespace
}  // namespace quenmar
