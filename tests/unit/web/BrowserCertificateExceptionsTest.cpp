/*
 * Checks how accepted certificates are remembered for a host and what a later connection is told:
 * use the credential, refuse, or handle it as usual. Persistent exceptions live in the settings as
 * a map from host key to digest, and changing them posts a notification. Private stores keep
 * theirs in memory under the store's identity. Revoked certificates and private sessions outlive a
 * single object, so the fixture clears the process-wide state around its tests.
 */
#include "web/BrowserCertificateExceptions.h"

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

using Outcome = BrowserCertificateExceptions::Outcome;

class BrowserCertificateExceptionsTest : public ::testing::Test {
protected:
    void SetUp() override { BrowserCertificateExceptions::resetProcessStateForTesting(); }
    void TearDown() override { BrowserCertificateExceptions::resetProcessStateForTesting(); }

    Outcome evaluate(const std::string& digest, std::optional<DataStoreRef> store = std::nullopt,
                     const std::string& host = "a.test", int port = 443) {
        // The digest is handed over as a callback, so the count shows whether evaluate needed it
        // at all.
        return exceptions.evaluate(host, port, store, [&] {
                   ++digestsComputed;
                   return std::optional<std::string>(digest);
               }).outcome;
    }

    // Declared first because the members below refer to it: exceptions writes to it, persistent
    // uses its address as identity, and the observer listens only for posts about it. Members go
    // in reverse order, so the token ends before the counter its callback changes.
    test::MemorySettingsStorage storage;
    BrowserCertificateExceptions exceptions{storage};
    DataStoreRef persistent{&storage, true};
    int privateStoreTag = 0;
    DataStoreRef privateStore{&privateStoreTag, false};
    int digestsComputed = 0;
    int posts = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kBrowserCertificateExceptionsDidChange, [this](const Notification&) { ++posts; }, &storage);
};

// Port 0 counts as the default, like 443, and a port above 65535 gives no key. Brackets are added
// to a bare IPv6 address but not doubled. The form taking a URL accepts https only.
TEST(CertificateHostKey, DropsPort443AndBracketsIPv6) {
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("A.test", 443), "a.test");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("a.test", 0), "a.test");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("a.test", 8443), "a.test:8443");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("::1", 8443), "[::1]:8443");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("[::1]", 443), "[::1]");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("[]", 443), std::nullopt);
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("a.test", 70000), std::nullopt);
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("https://a.test/x"), "a.test");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("https://127.0.0.1:4443/x"), "127.0.0.1:4443");
    EXPECT_EQ(BrowserCertificateExceptions::hostKey("http://a.test/x"), std::nullopt);
}

TEST(CertificateDigest, IsLowerCaseHexSha256) {
    EXPECT_EQ(BrowserCertificateExceptions::certificateDigest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty input has no digest, although SHA-256 itself is defined for it; this keeps missing
    // data from matching anything.
    EXPECT_EQ(BrowserCertificateExceptions::certificateDigest(""), std::nullopt);
}

TEST_F(BrowserCertificateExceptionsTest, NothingKnownMeansDefaultHandlingWithoutDigest) {
    EXPECT_EQ(evaluate("A"), Outcome::defaultHandling);
    EXPECT_EQ(digestsComputed, 0);
}

TEST_F(BrowserCertificateExceptionsTest, ReplacingAndRemovingRevokeTheOldCertificate) {
    exceptions.accept("A", "https://a.test/", persistent);
    exceptions.accept("B", "https://a.test/", persistent);
    EXPECT_EQ(exceptions.loadExceptions().value(), (std::map<std::string, std::string>{{"a.test", "B"}}));
    // No store is passed here, and the persistent exceptions still apply. A host holds one
    // certificate: accepting B revokes A, which is then refused, while C, never accepted, gets the
    // default handling.
    EXPECT_EQ(evaluate("A"), Outcome::refuse);
    EXPECT_EQ(evaluate("B"), Outcome::useCredential);
    EXPECT_EQ(evaluate("C"), Outcome::defaultHandling);

    int before = posts;
    exceptions.accept("B", "https://a.test/", persistent);  // already stored
    EXPECT_EQ(posts, before);

    exceptions.removeException("a.test");
    // Removing the last exception deletes the setting and does not leave an empty map behind.
    EXPECT_FALSE(storage.string(kCertificateExceptionsKey).has_value());
    EXPECT_EQ(posts, before + 1);
    EXPECT_EQ(evaluate("B"), Outcome::refuse);

    exceptions.accept("B", "https://a.test/", persistent);  // accepting again un-revokes
    EXPECT_EQ(evaluate("B"), Outcome::useCredential);
}

TEST_F(BrowserCertificateExceptionsTest, PrivateStoresKeepTheirOwnInMemory) {
    int writes = storage.writes;
    exceptions.accept("P", "https://a.test:8443/", privateStore);
    EXPECT_EQ(storage.writes, writes);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(evaluate("P", privateStore, "a.test", 8443), Outcome::useCredential);
    EXPECT_EQ(evaluate("P", persistent, "a.test", 8443), Outcome::defaultHandling);
    EXPECT_TRUE(exceptions.isAccepted("P", "https://a.test:8443/x", privateStore));
    EXPECT_FALSE(exceptions.isAccepted("P", "https://a.test:8443/x", persistent));

    BrowserCertificateExceptions::forgetSession(&privateStoreTag);
    // Forgetting a session is not revoking: the certificate goes back to the default handling and
    // is not refused.
    EXPECT_EQ(evaluate("P", privateStore, "a.test", 8443), Outcome::defaultHandling);
}

TEST_F(BrowserCertificateExceptionsTest, UnreadableDocumentFailsToLoadAndCountsAsNoExceptions) {
    for (const char* bad : {R"({"a.test": 5})", "[]", "not json"}) {
        SCOPED_TRACE(bad);
        storage.values[kCertificateExceptionsKey] = bad;
        EXPECT_FALSE(exceptions.loadExceptions().ok());
        // From the second round on, A was accepted in the round before. The answer is still false,
        // so it follows the document now in storage and not an earlier load.
        EXPECT_FALSE(exceptions.isAccepted("A", "https://a.test/", persistent));
        exceptions.accept("A", "http://a.test/", persistent);  // not https: nothing
        EXPECT_FALSE(exceptions.loadExceptions().ok());
        // An exception accepted now replaces what could not be read.
        exceptions.accept("A", "https://a.test/", persistent);
        EXPECT_EQ(exceptions.loadExceptions().value(), (std::map<std::string, std::string>{{"a.test", "A"}}));
    }
}

}  // namespace
}  // namespace quenmar
