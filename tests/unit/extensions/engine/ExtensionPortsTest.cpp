/*
 * Drives the port registry through its whole life: opening, posting, declining, disconnecting and
 * losing a document. The registry reports through one callback, which the fixture records as pairs
 * of document token and event, and the tests then read back what each document was told. Ports
 * between documents are covered first, then ports whose far end is a pair of callbacks outside the
 * documents.
 */
#include "extensions/engine/ExtensionPorts.h"

#include <gtest/gtest.h>

#include "extensions/engine/ExtensionFrameChannels.h"

namespace quenmar {
namespace {

using nlohmann::json;

struct Delivery {
    std::string token;
    json event;
};

class ExtensionPortsTest : public ::testing::Test {
protected:
    // Keeps the order of events within one document, but not the order between documents.
    std::vector<json> to(const std::string& token) const {
        std::vector<json> events;
        for (const auto& delivery : deliveries)
            if (delivery.token == token) events.push_back(delivery.event);
        return events;
    }
    std::vector<Delivery> deliveries;
    // Declared after the list its callback writes to, so it is destroyed before that list.
    ExtensionPorts ports{[this](const std::string& token, const json& event) { deliveries.push_back({token, event}); }};
};

TEST_F(ExtensionPortsTest, MessagesTravelBetweenTheEndsOnly) {
    ASSERT_TRUE(ports.open("p", "content", {"background", "page", "content"}, "chat", {{"id", "x"}}));
    // The opener never receives its own port.
    EXPECT_TRUE(to("content").empty());
    for (const auto* receiver : {"background", "page"}) {
        ASSERT_EQ(to(receiver).size(), 1u) << receiver;
        EXPECT_EQ(to(receiver)[0], json({{"port", "p"}, {"kind", "open"}, {"name", "chat"}, {"sender", {{"id", "x"}}}}));
    }
    deliveries.clear();
    // The opener's post goes to every receiver, while a receiver's goes to the opener alone: the
    // page never sees the background's 2.
    ports.post("p", "content", 1);
    ports.post("p", "background", 2);
    ports.post("p", "stranger", 3);  // not an end of the port
    EXPECT_EQ(to("background"), std::vector<json>({{{"port", "p"}, {"kind", "message"}, {"message", 1}}}));
    EXPECT_EQ(to("page"), std::vector<json>({{{"port", "p"}, {"kind", "message"}, {"message", 1}}}));
    EXPECT_EQ(to("content"), std::vector<json>({{{"port", "p"}, {"kind", "message"}, {"message", 2}}}));
    EXPECT_TRUE(to("stranger").empty());
}

// The opener gets the error only when every receiver has declined, which is what a true last
// argument to disconnect means. Once a receiver has taken the port or replied, its end is reported
// without an error. The side that leaves or declines is told nothing.
TEST_F(ExtensionPortsTest, HowAPortEnds) {
    const json noReceiver = {{"port", "p"}, {"kind", "disconnect"}, {"error", kNoReceiverText}};
    const json clean = {{"port", "p"}, {"kind", "disconnect"}};
    struct Case {
        const char* name;
        std::function<void(ExtensionPorts&)> act;
        std::vector<json> atOpener;
        std::vector<json> atReceiverA;
        bool open;
    };
    const std::vector<Case> cases = {
        {"opener disconnects", [](auto& p) { p.disconnect("p", "opener", false); }, {}, {clean}, false},
        {"opener's document goes", [](auto& p) { p.frameGone("opener"); }, {}, {clean}, false},
        {"every receiver declines", [](auto& p) { p.disconnect("p", "a", true); p.disconnect("p", "b", true); }, {noReceiver}, {}, false},
        {"one declines, one stays", [](auto& p) { p.disconnect("p", "a", true); }, {}, {}, true},
        {"one declines, the other takes it and leaves",
         [](auto& p) { p.disconnect("p", "a", true); p.disconnect("p", "b", false); }, {clean}, {}, false},
        {"receivers' documents go after a reply",
         [](auto& p) { p.post("p", "a", "hi"); p.frameGone("a"); p.frameGone("b"); },
         {{{"port", "p"}, {"kind", "message"}, {"message", "hi"}}, clean}, {}, false},
        {"a stranger cannot close it", [](auto& p) { p.disconnect("p", "stranger", false); p.frameGone("stranger"); }, {}, {}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        deliveries.clear();
        // Some rows leave "p" open, and a taken id would make the next row's open fail.
        ports.clear();
        ASSERT_TRUE(ports.open("p", "opener", {"a", "b"}, "", json::object()));
        // Drops the open events, so each row compares only what its own action caused.
        deliveries.clear();
        test.act(ports);
        EXPECT_EQ(to("opener"), test.atOpener);
        EXPECT_EQ(to("a"), test.atReceiverA);
        EXPECT_EQ(ports.contains("p"), test.open);
    }
}

TEST_F(ExtensionPortsTest, OpeningFailsWithoutReceiversOrOnATakenId) {
    EXPECT_EQ(ports.open("p", "opener", {}, "", json::object()).error().message, kNoReceiverText);
    // The opener doesn't count as its own receiver, so this list is as good as empty.
    EXPECT_EQ(ports.open("p", "opener", {"opener"}, "", json::object()).error().message, kNoReceiverText);
    ASSERT_TRUE(ports.open("p", "opener", {"a"}, "", json::object()));
    EXPECT_FALSE(ports.open("p", "evil", {"a"}, "", json::object()));
    EXPECT_FALSE(ports.openExternal("p", "evil", {}));
    // The refused attempts must leave the first port intact, with its opener still able to post.
    ports.post("p", "opener", 1);
    EXPECT_EQ(to("a").back(), json({{"port", "p"}, {"kind", "message"}, {"message", 1}}));
}

TEST_F(ExtensionPortsTest, ExternalEndSeesTheOpenerOnly) {
    std::vector<json> outside;
    int closed = 0;
    ASSERT_TRUE(ports.openExternal("n", "page", {[&](const json& m) { outside.push_back(m); }, [&] { ++closed; }}));
    // The outside gets the bare message, without the port and kind fields that documents receive.
    ports.post("n", "page", {{"ping", 1}});
    ports.post("n", "other", {{"ping", 2}});
    EXPECT_EQ(outside, std::vector<json>({{{"ping", 1}}}));
    ports.externalMessage("n", "pong");
    ports.externalDisconnect("n", std::string("Native host has exited."));
    EXPECT_EQ(to("page"), std::vector<json>({{{"port", "n"}, {"kind", "message"}, {"message", "pong"}},
                                             {{"port", "n"}, {"kind", "disconnect"}, {"error", "Native host has exited."}}}));
    EXPECT_EQ(closed, 0);  // the outside ended it itself

    // Nothing is posted on this port, so its message callback can be null. Here the document's
    // side ends the port, and the close callback has to run.
    ASSERT_TRUE(ports.openExternal("m", "page", {nullptr, [&] { ++closed; }}));
    ports.frameGone("page");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ports.contains("m"));
}

}  // namespace
}  // namespace quenmar
