#include "web/BrowserErrorContent.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

NavigationError urlError(int code, std::string description = "system text") { return {kURLErrorDomain, code, std::move(description)}; }

TEST(BrowserErrorTexts, ChoosesTextsByCaseAndCode) {
    const auto url = Url::parse("https://example.com/a");
    struct Case {
        NavigationError error;
        bool waiting, certificate;
        std::string title, message;
    } cases[] = {
        {urlError(url_error::serverCertificateUntrusted), true, true, "You’re Not Connected to the Internet",
         "Quenmar will try loading “https://example.com/a” again automatically when the internet connection is restored."},
        {urlError(url_error::notConnectedToInternet), false, true, "This Connection Is Not Private",
         "Quenmar can’t verify that this is really “example.com” because the website’s certificate isn’t valid. Someone could be impersonating it "
         "to steal passwords or other personal information."},
        {urlError(url_error::dataNotAllowed), false, false, "You’re Not Connected to the Internet",
         "Quenmar can’t open the page “https://example.com/a”. Check your internet connection and try again."},
        {urlError(url_error::dnsLookupFailed), false, false, "Quenmar Can’t Find the Server",
         "Quenmar can’t open the page “https://example.com/a” because it can’t find the server “example.com”."},
        {urlError(url_error::cannotConnectToHost), false, false, "Quenmar Can’t Open the Page",
         "Quenmar can’t open the page “https://example.com/a” because it couldn’t connect to the server “example.com”."},
        {urlError(url_error::serverCertificateUntrusted), false, false, "Quenmar Can’t Establish a Secure Connection",
         "Quenmar can’t open the page “https://example.com/a” because it couldn’t establish a secure connection to the server."},
        {urlError(url_error::timedOut), false, false, "Quenmar Can’t Open the Page",
         "Quenmar can’t open the page “https://example.com/a” because the server took too long to respond. Try again later."},
        {urlError(-1011, "Bad server response"), false, false, "Quenmar Can’t Open the Page", "Bad server response"},
        {NavigationError{"WebKitErrorDomain", 102, "Frame load interrupted"}, false, false, "Quenmar Can’t Open the Page", "Frame load interrupted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeBrowserErrorTexts(c.error, url, c.waiting, c.certificate), (BrowserErrorTexts{c.title, c.message})) << c.error.code;
    }
}

TEST(BrowserErrorTexts, NeverShowsCredentialsAndFallsBackWithoutHost) {
    const auto withCredentials = Url::parse("https://user:secret@example.com/private");
    auto texts = makeBrowserErrorTexts({"SomeDomain", 1, "Could not load https://user:secret@example.com/private now"}, withCredentials, false, false);
    EXPECT_EQ(texts.message.find("secret"), std::string::npos) << texts.message;
    EXPECT_NE(texts.message.find("https://example.com/private"), std::string::npos) << texts.message;

    texts = makeBrowserErrorTexts(urlError(url_error::cannotFindHost), Url::parse("file:///tmp/x.html"), false, false);
    EXPECT_EQ(texts.message, "Quenmar can’t open the page “file:///tmp/x.html” because it can’t find the server “file:///tmp/x.html”.");
    texts = makeBrowserErrorTexts(urlError(url_error::timedOut), std::nullopt, false, false);
    EXPECT_NE(texts.message.find("“this page”"), std::string::npos);
}

BrowserErrorLayoutInput input(double width, double height, std::vector<Size> buttons) {
    return {width, height, [](double, double) { return 40.0; }, [](double) { return 60.0; }, std::move(buttons)};
}

TEST(BrowserErrorLayout, TextWidthAndTitleSizeFollowTheWindow) {
    struct Case {
        double width;
        double textWidth, pointSize;
    } cases[] = {{500, 452, 28}, {1000, 760, 32}, {40, 0, 28}};
    for (const auto& c : cases) {
        const auto layout = layoutBrowserError(input(c.width, 600, {}));
        EXPECT_EQ(layout.textWidth, c.textWidth) << c.width;
        EXPECT_EQ(layout.titlePointSize, c.pointSize) << c.width;
    }
}

TEST(BrowserErrorLayout, ButtonsSideBySideWhenTheyFitElseStackedFirstOnTop) {
    auto layout = layoutBrowserError(input(1000, 800, {{88, 30}, {140, 30}}));
    ASSERT_EQ(layout.buttons.size(), 2u);
    EXPECT_FALSE(layout.stacked);
    const double total = 100 + 152 + 12;
    EXPECT_DOUBLE_EQ(layout.buttons[0].x, (1000 - total) / 2);
    EXPECT_DOUBLE_EQ(layout.buttons[1].x, layout.buttons[0].x + 100 + 12);
    EXPECT_EQ(layout.buttons[0].y, layout.buttons[1].y);

    layout = layoutBrowserError(input(300, 800, {{188, 30}, {140, 30}}));
    EXPECT_TRUE(layout.stacked);
    EXPECT_EQ(layout.buttons[0].width, layout.buttons[1].width);
    EXPECT_GT(layout.buttons[0].y, layout.buttons[1].y);
    EXPECT_DOUBLE_EQ(layout.message.y, layout.buttons[1].y + 30 * 2 + 12 + 20);
    EXPECT_DOUBLE_EQ(layout.title.y, layout.message.y + 60 + 20);
}

TEST(BrowserErrorLayout, ShortWindowKeepsTheContentOffTheBottom) {
    const auto layout = layoutBrowserError(input(800, 100, {{88, 30}}));
    EXPECT_EQ(layout.buttons[0].y, 24);
    EXPECT_GT(layout.title.y + layout.title.height, 100);
}

}  // namespace
}  // namespace quenmar
