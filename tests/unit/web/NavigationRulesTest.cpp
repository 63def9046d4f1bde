/*
 * Exercises the rules that decide what happens to a navigation, a response, an error and a tab's
 * visible text. The rules take plain facts and return a decision, so the tests build small
 * structs, change one field and compare the result. The order of the navigation rules matters when
 * several apply to one link, and some cases combine conditions to hold that order in place.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "web/NavigationPolicy.h"
#include "web/PageLoadError.h"
#include "web/TabRules.h"
#include "web/UserAgent.h"

namespace quenmar {
namespace {

using NavigationKind = NavigationActionKind;

TEST(NavigationPolicy, DecidesInOrder) {
    // Builds the baseline the later cases alter one field at a time: an activated link that loads
    // in the main frame.
    auto link = [](std::string url) {
        NavigationActionFacts facts;
        facts.url = std::move(url);
        facts.targetsMainFrame = true;
        facts.linkActivated = true;
        return facts;
    };
    // Default facts carry no address to go to, and the decision is then to cancel.
    NavigationActionFacts none;
    EXPECT_EQ(decideNavigationAction(none).kind, NavigationKind::cancel);
    EXPECT_EQ(decideNavigationAction(link("mailto:a@b.test")).kind, NavigationKind::externalApplication);
    // Schemes are compared without regard to case, so this must leave the browser just like the
    // lower-case form.
    EXPECT_EQ(decideNavigationAction(link("MAILTO:a@b.test")).kind, NavigationKind::externalApplication);
    EXPECT_EQ(decideNavigationAction(link("about:blank")).kind, NavigationKind::allow);
    EXPECT_EQ(decideNavigationAction(link("data:text/plain,x")).kind, NavigationKind::allow);

    auto rewrite = decideNavigationAction(link("http://0.0.0.0:8080/a?b=1"));
    EXPECT_EQ(rewrite.kind, NavigationKind::loopbackRewrite);
    EXPECT_EQ(rewrite.rewrittenURL, "http://127.0.0.1:8080/a?b=1");
    EXPECT_EQ(decideNavigationAction(link("http://[::]:8080/x")).rewrittenURL, "http://[::1]:8080/x");
    // Ports of other protocols fail the tab's load rather than leaving a blank page; a frame's load is the engine's.
    for (const char* url : {"http://127.0.0.1:1/", "https://a.test:25/", "http://0.0.0.0:6000/", "HTTP://a.test:10080"})
        EXPECT_EQ(decideNavigationAction(link(url)).kind, NavigationKind::restrictedPort) << url;
    // The last address has :25 in its path and not in the port position, so a plain text search
    // for a port number would get it wrong.
    for (const char* url : {"http://a.test:8080/", "http://a.test:80/", "https://a.test/", "file:///tmp/x:25"})
        EXPECT_NE(decideNavigationAction(link(url)).kind, NavigationKind::restrictedPort) << url;
    // The same port 25 that stops a main frame load is let through here, so the frame check has to
    // come before the port check.
    auto restrictedFrame = link("http://a.test:25/");
    restrictedFrame.targetsMainFrame = false;
    EXPECT_EQ(decideNavigationAction(restrictedFrame).kind, NavigationKind::allow);
    auto subframe = link("http://0.0.0.0:8080/");
    subframe.targetsMainFrame = false;
    EXPECT_EQ(decideNavigationAction(subframe).kind, NavigationKind::allow);

    auto download = link("http://a.test/f");
    download.shouldDownload = true;
    // The command key alone would open the link elsewhere. Setting both shows that the download
    // rule is tried first.
    download.commandModifier = true;
    EXPECT_EQ(decideNavigationAction(download).kind, NavigationKind::download);

    auto middle = link("http://a.test/");
    // A middle click asks for a background tab and also permits a new page, so the caller has both
    // ways to open the link.
    middle.middleButton = true;
    auto decision = decideNavigationAction(middle);
    EXPECT_EQ(decision.kind, NavigationKind::openLink);
    EXPECT_TRUE(decision.tryBackgroundTab);
    EXPECT_TRUE(decision.tryNewPage);

    auto command = link("http://a.test/");
    // Command gives the same kind as a middle click but does not ask for a background tab.
    command.commandModifier = true;
    decision = decideNavigationAction(command);
    EXPECT_EQ(decision.kind, NavigationKind::openLink);
    EXPECT_FALSE(decision.tryBackgroundTab);

    command.targetsMainFrame = false;  // a subframe (or a new window) is navigated as asked
    EXPECT_EQ(decideNavigationAction(command).kind, NavigationKind::allow);
}

TEST(NavigationPolicy, AttachmentsDownload) {
    // A false first argument is enough to make a download, even with an empty header. With true,
    // the header decides by its leading word, ignoring blanks before it and letter case.
    EXPECT_TRUE(responseIsDownload(false, ""));
    EXPECT_TRUE(responseIsDownload(true, "attachment; filename=r.txt"));
    EXPECT_TRUE(responseIsDownload(true, " \tATTACHMENT"));
    EXPECT_FALSE(responseIsDownload(true, "inline; filename=r.txt"));
    EXPECT_FALSE(responseIsDownload(true, ""));
}

TEST(NavigationPolicy, WebsiteDataOfTheSiteAndItsParentDomains) {
    // A record counts when it names the host itself or a parent domain, so a.test covers b.a.test.
    // A name that merely begins with the same labels, such as a.test.org, does not.
    EXPECT_TRUE(websiteDataRecordMatchesHost("a.test", "b.a.test"));
    EXPECT_TRUE(websiteDataRecordMatchesHost("B.A.test", "b.a.TEST"));
    EXPECT_FALSE(websiteDataRecordMatchesHost("ba.test", "b.a.test"));
    EXPECT_FALSE(websiteDataRecordMatchesHost("a.test.org", "b.a.test"));
    // An empty record name has to be refused explicitly, because an empty string is a suffix of
    // every host.
    EXPECT_FALSE(websiteDataRecordMatchesHost("", "a.test"));
}

TEST(NavigationPolicy, ExternalPromptNamesHostAndScheme) {
    auto prompt = externalApplicationPrompt(std::string("a.test"), "mailto");
    EXPECT_EQ(prompt.title, "Open another application?");
    EXPECT_EQ(prompt.detail, "a.test wants to open a mailto link.");
    // Without a host the sentence falls back to a general subject.
    EXPECT_EQ(externalApplicationPrompt(std::nullopt, "x").detail, "This website wants to open a x link.");
    // Percent signs in the host must come out unchanged, which would break if the host were used
    // as a format string.
    EXPECT_EQ(externalApplicationPrompt(std::string("%s%n"), "x").detail, "%s%n wants to open a x link.");
}

TEST(UserAgent, MapsVersionsAndReplacesTheEnginesApplicationPart) {
    // The minor number is kept while the major is mapped: 12 becomes 15 and 15 becomes 18, but 26
    // stays 26. Version 10 gives 15 and not 13, so 15 acts as the lower limit.
    EXPECT_EQ(userAgentApplicationName(12, 7), "Version/15.7 Safari/605.1.15");
    EXPECT_EQ(userAgentApplicationName(15, 0), "Version/18.0 Safari/605.1.15");
    EXPECT_EQ(userAgentApplicationName(26, 1), "Version/26.1 Safari/605.1.15");
    EXPECT_EQ(userAgentApplicationName(10, 2), "Version/15.2 Safari/605.1.15");
    const std::string engine =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
    EXPECT_EQ(versionInUserAgent(engine), std::make_pair(18, 0));
    // The engine's own Version and Safari part is replaced, not doubled, so putting in the same
    // part gives back the same string. An engine string without that part gets it appended, as the
    // next case shows.
    EXPECT_EQ(buildUserAgent(engine, "Version/18.0 Safari/605.1.15"), engine);
    EXPECT_EQ(buildUserAgent("Engine/1", "Version/15.0 Safari/605.1.15"), "Engine/1 Version/15.0 Safari/605.1.15");
}

TEST(PageLoadError, ClassifiesPlatformErrors) {
    struct Case {
        // The domain is a GLib quark, a number assigned at run time, so the loop turns it into its
        // string name before classifying.
        GQuark domain;
        int code;
        int expected;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, url_error::timedOut},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, url_error::cannotConnectToHost},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, url_error::networkConnectionLost},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, url_error::networkConnectionLost},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, url_error::notConnectedToInternet},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, url_error::cannotFindHost},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, url_error::dnsLookupFailed},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, url_error::serverCertificateUntrusted},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, url_error::secureConnectionFailed},
    };
    for (const auto& c : cases) {
        auto error = classifyLoadError(g_quark_to_string(c.domain), c.code, "m");
        EXPECT_EQ(error.domain, error_domain::url);
        EXPECT_EQ(error.code, c.expected) << g_quark_to_string(c.domain) << " " << c.code;
    }
    // A cancelled load is folded into the common cancelled code, while the policy error keeps the
    // WebKit domain and its own number.
    EXPECT_EQ(classifyLoadError("WebKitNetworkError", 302, "").code, url_error::cancelled);
    EXPECT_TRUE(classifyLoadError("WebKitPolicyError", 102, "").is(error_domain::webKit, 102));
    EXPECT_EQ(certificateErrorCode(G_TLS_CERTIFICATE_UNKNOWN_CA), url_error::serverCertificateUntrusted);
    // Certificate errors are a set of flags and several may be present. Here the expiry decides
    // the code although the unknown issuer is reported too.
    EXPECT_EQ(certificateErrorCode(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED),
              url_error::serverCertificateHasBadDate);
    EXPECT_EQ(certificateErrorCode(G_TLS_CERTIFICATE_NOT_ACTIVATED), url_error::serverCertificateNotYetValid);
    PageLoadError refused{error_domain::url, url_error::serverCertificateUntrusted, "", {}, {}};
    EXPECT_TRUE(refused.isCertificateError());
    // Changing just the code flips the answer: a failed secure connection in the same domain is
    // not a certificate error.
    refused.code = url_error::secureConnectionFailed;
    EXPECT_FALSE(refused.isCertificateError());
}

TEST(TabRules, UrlAndTitle) {
    TabFacts blank;
    EXPECT_EQ(tabURL(blank), std::nullopt);
    EXPECT_EQ(tabTitle(blank), "New Tab");
    blank.isPrivate = true;
    EXPECT_EQ(tabTitle(blank), "New Private Tab");

    TabFacts unloaded;
    unloaded.isUnloaded = true;
    unloaded.restoredTitle = "Saved";
    // The web view sits on a blank page while the tab is unloaded, so the pending address is the
    // one to report. The title rules still look at the blank page once no saved title is left.
    unloaded.webViewURL = "about:blank";
    unloaded.pendingURL = "https://a.test/x";
    EXPECT_EQ(tabTitle(unloaded), "Saved");
    EXPECT_EQ(tabURL(unloaded), "https://a.test/x");
    unloaded.restoredTitle = "";
    EXPECT_EQ(tabTitle(unloaded), "blank");  // the ordinary rules: the blank page's last component

    TabFacts failed;
    failed.hasLoadError = true;
    failed.failedNavigationURL = "https://b.test/page";
    // The title of the earlier page must not label a failed load. The host of the failed address
    // is shown, or the file name for a file address.
    failed.pageTitle = "Old page";
    EXPECT_EQ(tabTitle(failed), "b.test");
    failed.failedNavigationURL = "file:///tmp/doc.html";
    EXPECT_EQ(tabTitle(failed), "doc.html");

    TabFacts file;
    file.webViewURL = "file:///tmp/page.html";
    // An empty page title counts as none, so the file name takes its place.
    file.pageTitle = "";
    EXPECT_EQ(tabTitle(file), "page.html");

    TabFacts addressOnly;
    // With neither a web view address nor a pending one, the typed address supplies both the URL
    // and the host used as title.
    addressOnly.address = "https://c.test/q";
    EXPECT_EQ(tabURL(addressOnly), "https://c.test/q");
    EXPECT_EQ(tabTitle(addressOnly), "c.test");

    // These calls reuse the facts as they were last changed above, so the failed tab now reports
    // the file address. No value means there is no new address to take over.
    EXPECT_EQ(updatedTabAddress(unloaded), std::nullopt);
    EXPECT_EQ(updatedTabAddress(blank), std::nullopt);
    EXPECT_EQ(updatedTabAddress(failed), "file:///tmp/doc.html");
}

}  // namespace
}  // namespace quenmar
