/*
 * Checks two gates a login report has to pass: the reporting origin must match the page on show,
 * and the message body must yield a usable document ID. Both functions work on plain values, so
 * the tests run from literals without a web view.
 */
#include "web/LoginReportRules.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(LoginReportRules, OriginMustBeThePagesOwnSecureOrLocalOrigin) {
    struct Case {
        // Port 0 stands for the scheme's default port: 0 and 443 both match an https page without
        // a port, while 0 does not match :8443.
        SecurityOrigin origin;
        const char* page;
        bool trusted;
    } cases[] = {
        {{"https", "example.com", 0}, "https://example.com/login", true},
        {{"https", "example.com", 443}, "https://example.com/login", true},
        {{"https", "Example.COM", 0}, "https://example.com:8443/", false},
        {{"http", "example.com", 0}, "http://example.com/", false},
        {{"http", "localhost", 8080}, "http://localhost:8080/", true},
        {{"http", "app.localhost", 0}, "http://app.localhost/", true},
        {{"http", "127.0.0.1", 5000}, "http://127.0.0.1:5000/", true},
        {{"http", "[::1]", 0}, "http://[::1]/", true},
        {{"https", "evil.example", 0}, "https://example.com/", false},
        {{"https", "example.com", 0}, "http://example.com/", false},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so a page added to the table must be a valid
        // address.
        EXPECT_EQ(loginOriginMatchesPage(c.origin, *Url::parse(c.page)), c.trusted) << c.origin.protocol << "://" << c.origin.host << " " << c.page;
    }
}

TEST(LoginReportRules, ReportBodiesAreCheckedStrictly) {
    EXPECT_EQ(loginReportDocumentID({{"event", "loginFormDetected"}, {"documentID", "a-b-c-d"}}), "a-b-c-d");
    EXPECT_FALSE(loginReportDocumentID({{"event", "other"}, {"documentID", "a"}}));
    EXPECT_FALSE(loginReportDocumentID({{"event", "loginFormDetected"}, {"documentID", ""}}));
    // The ID may be 1 to 128 characters long; 129 is refused outright, not cut down to 128.
    EXPECT_FALSE(loginReportDocumentID({{"event", "loginFormDetected"}, {"documentID", std::string(129, 'a')}}));
    EXPECT_TRUE(loginReportDocumentID({{"event", "loginFormDetected"}, {"documentID", std::string(128, 'a')}}));
    // A number is not converted to text, and a body that is no object gives no ID instead of
    // throwing.
    EXPECT_FALSE(loginReportDocumentID({{"event", "loginFormDetected"}, {"documentID", 5}}));
    EXPECT_FALSE(loginReportDocumentID(nlohmann::json::array()));
}

}  // namespace
}  // namespace quenmar
