/*
 * Serves small sites from a loopback server to a real web view and checks which icon the favicon
 * loader settles on, which requests it made and what it wrote to disk. A test registers its routes
 * first and then calls loadIcon, because the page and its icons are fetched during that call.
 * Afterwards the returned icon, the server's request log and the cache folder show what happened.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "data/FaviconAddresses.h"
#include "data/gtk/FaviconServices.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"
#include "window/support/WebViewTestSupport.h"

namespace quenmar {
namespace {
using test::HttpResponse;

class FaviconWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk()) << "no display";
        // Made here and not in a member initialiser because the view needs GTK running; without a
        // display the assertion above leaves SetUp before this line.
        page = std::make_unique<test::WebViewWindow>();
    }
    // Loads the page to its end before starting the loader, then runs until the loader's callback
    // has fired. An empty result can mean that no icon was found or that the wait ran out; the
    // second also records a failure.
    std::optional<FaviconIcon> loadIcon(const std::string& path) {
        EXPECT_TRUE(page->loadAndWait(server.url(path)));
        bool finished = false;
        std::optional<FaviconIcon> icon;
        auto facade = std::make_shared<WebViewFaviconPage>(page->view());
        loader.load(facade, [&](std::optional<FaviconIcon> result) {
            icon = std::move(result);
            finished = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return finished; }));
        return icon;
    }

    // Members are built in this order: the cache takes its folder from dir, and the loader takes
    // the cache, so neither may move above what it uses.
    test::LoopbackServer server;
    test::TempDir dir;
    FaviconCache cache{FaviconDiskCache(dir.file("WebsiteFavicons")), favicons::decoder()};
    WebsiteFaviconLoader loader{cache, favicons::downloader(), favicons::decoder()};
    std::unique_ptr<test::WebViewWindow> page;
};

TEST_F(FaviconWindowTest, PlainIconWinsOverTouchIconAndIsStoredUnderItsKeys) {
    // The touch icon comes first, so document order alone would pick it. The other link's rel has
    // mixed case and its words reversed, and must still count as a plain icon.
    server.route("/page", HttpResponse{200, "text/html",
                                       R"(<html><head><link rel="apple-touch-icon" href="/touch.png"><link rel="ICON shortcut" href="/icon.png"></head></html>)"});
    // At 128 pixels this is twice the expected 64, so the width shows that shrinking took place;
    // the touch icon's 16 could not be mistaken for it.
    server.route("/icon.png", HttpResponse{200, "image/png", test::pngOfColour(0xff0000ff, 128)});
    server.route("/touch.png", HttpResponse{200, "image/png", test::pngOfColour(0x00ff00ff, 16)});
    const auto icon = loadIcon("/page");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64) << "shrunk to the thumbnail size";
    EXPECT_TRUE(server.requestsFor("/touch.png").empty());
    const auto iconRequest = server.requestsFor("/icon.png");
    ASSERT_FALSE(iconRequest.empty());
    EXPECT_EQ(iconRequest.front().header("accept"), "image/*");
    EXPECT_TRUE(iconRequest.front().header("cookie").empty());

    // One load files the icon twice, under the page's key and under "origin:" followed by the
    // page's origin.
    const auto pageUrl = *Url::parse(server.url("/page"));
    EXPECT_TRUE(test::readText(dir.file("WebsiteFavicons/" + faviconCacheFileName(faviconPageKey(pageUrl)))).size() > 0);
    EXPECT_TRUE(test::readText(dir.file("WebsiteFavicons/" + faviconCacheFileName("origin:" + faviconOrigin(pageUrl)->str()))).size() > 0);
}

TEST_F(FaviconWindowTest, UnusableBodiesArePassedOverUntilFaviconIco) {
    server.route("/page", HttpResponse{200, "text/html",
                                       R"(<html><head><link rel="icon" href="/html"><link rel="icon" href="/big"><link rel="icon" href="/r0">)"
                                       R"(<link rel="icon" href="/broken"></head></html>)"});
    // The body is a valid PNG, so only the declared content type speaks against it.
    server.route("/html", HttpResponse{200, "text/html", test::pngOfColour(0x0000ffff, 16)});
    server.route("/big", HttpResponse{200, "image/png", std::string(kFaviconMaximumBytes + 1, 'x')});
    // Builds the chain /r0 to /r6, where /r5 sends the sixth redirect. Following five ends at /r5,
    // so the good image at /r6 is never requested.
    for (int i = 0; i < 6; ++i) {
        server.route("/r" + std::to_string(i), HttpResponse{302, "text/plain", "", {{"Location", "/r" + std::to_string(i + 1)}}});
    }
    server.route("/r6", HttpResponse{200, "image/png", test::pngOfColour(0x0000ffff, 16)});
    server.route("/broken", HttpResponse{200, "image/png", "not an image"});
    // No link names this address. Its 32 pixels set it apart from the 16-pixel images above, and
    // being below 64 they come back unchanged.
    server.route("/favicon.ico", HttpResponse{200, "image/png", test::pngOfColour(0x123456ff, 32)});
    const auto icon = loadIcon("/page");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_TRUE(server.requestsFor("/r6").empty()) << "a sixth redirect is not followed";
}

}  // namespace
}  // namespace quenmar
