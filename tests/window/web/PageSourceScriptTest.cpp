// The script that reads a page's source, run in a real page: everything the document holds comes back, not
// only its root element.
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "web/gtk/PageScript.h"
#include "window/support/GtkTestSupport.h"
#include "window/support/WebViewTestSupport.h"
#include "workspace/PageEventRules.h"

namespace quenmar {
namespace {

TEST(PageSourceScript, KeepsTheDoctypeAndCommentsAroundTheRootElement) {
    ASSERT_TRUE(test::ensureGtk());
    test::LoopbackServer server;
    server.route("/page", test::HttpResponse{200, "text/html", "<!doctype html>\n<!-- before -->\n<html><head><title>T</title></head><body><p>Hi</p></body></html>\n<!-- after -->"});
    test::WebViewWindow page;
    ASSERT_TRUE(page.loadAndWait(server.url("/page")));
    std::optional<std::optional<std::string>> result;
    evaluateForString(page.view(), sourceScript(false), [&](std::optional<std::string> text) { result = text; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    const auto& text = **result;
    EXPECT_EQ(text.rfind("<!DOCTYPE html>\n<!-- before -->\n<html><head><title>T</title></head><body><p>Hi</p>", 0), 0u) << text;
    const std::string tail = "</body></html>\n<!-- after -->";
    EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
}

}  // namespace
}  // namespace quenmar
