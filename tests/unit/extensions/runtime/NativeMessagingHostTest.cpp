/*
 * Checks how a host name, an extension identifier and a list of folders are turned into a host
 * that may be started, or into one particular error. The tests build real folders, manifests,
 * links and file modes, then usually spoil a single thing and look at which error comes back. Name
 * and identifier are judged first, then the manifest found in the folders, then the program it
 * names. The last tests cover the default folder list and the variant that reports through a
 * callback.
 */
#include "extensions/runtime/BrowserNativeMessagingHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NativeHostFixture.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::kExtensionID;
using test::kExtensionOrigin;
using E = BrowserNativeMessagingError;

// Also compares the message with the fixed description of the error, so details such as a path may
// not slip into it. A failed ASSERT leaves only this helper; the calling test goes on to its next
// case.
void expectError(const Result<BrowserNativeMessagingHost>& result, E expected) {
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isError(result.error(), expected)) << result.error().message;
    EXPECT_EQ(result.error().message, description(expected));
}

// The folder holds no manifests, so hostNotFound is the sign that both the name and the identifier
// passed their checks.
TEST(NativeMessagingHost, ValidatesHostNameBeforeIdentifier) {
    struct Case {
        std::string hostName;
        std::string identifier;
        // Each case has to set this, as the loop reads it without a check.
        std::optional<E> error;
    };
    // 125 + 1 + 124 bytes. This length still passes, and the second case adds one letter to go
    // over.
    const std::string longName = std::string(125, 'a') + "." + std::string(124, 'b');  // 250 bytes
    // An identifier is 32 letters from a to p. The samples with 31 letters plus "q" or "A" have
    // the right length, so only the last letter can be at fault. The final case has both parts
    // wrong and must report the name.
    const std::vector<Case> cases = {
        {longName, kExtensionID, E::hostNotFound},
        {longName + "b", kExtensionID, E::invalidHostName},
        {"com.example_1.host2", kExtensionID, E::hostNotFound},
        {"Com.example", kExtensionID, E::invalidHostName},
        {"com-example", kExtensionID, E::invalidHostName},
        {"com..example", kExtensionID, E::invalidHostName},
        {".com", kExtensionID, E::invalidHostName},
        {"com.", kExtensionID, E::invalidHostName},
        {"", kExtensionID, E::invalidHostName},
        {"com.example", std::string(31, 'a'), E::invalidExtensionIdentifier},
        {"com.example", std::string(33, 'a'), E::invalidExtensionIdentifier},
        {"com.example", std::string(31, 'a') + "q", E::invalidExtensionIdentifier},
        {"com.example", std::string(31, 'a') + "A", E::invalidExtensionIdentifier},
        {"bad-name", std::string(31, 'a') + "q", E::invalidHostName},
    };
    test::NativeHostFolder hosts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName + " / " + c.identifier);
        expectError(BrowserNativeMessagingHost::resolve(c.hostName, c.identifier, hosts.folders()), *c.error);
    }
}

TEST(NativeMessagingHost, ResolvesAnInstalledHost) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.echo", "echo");
    auto host = BrowserNativeMessagingHost::resolve("com.example.echo", kExtensionID, hosts.folders());
    ASSERT_TRUE(host.ok()) << host.error().message;
    EXPECT_EQ(host->name, "com.example.echo");
    EXPECT_EQ(host->manifestPath, hosts.hostsFolder() + "/com.example.echo.json");
    EXPECT_EQ(host->executablePath, program);
    EXPECT_EQ(host->extensionOrigin, kExtensionOrigin);

    // Two separate lookups of an unchanged host must compare equal.
    auto again = BrowserNativeMessagingHost::resolve("com.example.echo", kExtensionID, hosts.folders());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(host.value(), again.value());

    // Another program in the manifest makes another host.
    const auto moved = hosts.programFolder() + "/moved.py";
    // A hard link is a second real name for the same file, so contents and mode stay the same and
    // only the path differs. A symbolic link would not do: lookup follows it back to the first
    // program.
    ASSERT_EQ(::link(program.c_str(), moved.c_str()), 0);
    auto manifest = nlohmann::json::parse(test::readText(host->manifestPath));
    manifest["path"] = moved;
    hosts.writeManifest("com.example.echo", manifest);
    auto changed = BrowserNativeMessagingHost::resolve("com.example.echo", kExtensionID, hosts.folders());
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(host.value() == changed.value());
}

TEST(NativeMessagingHost, FirstFolderWithAnEntryWinsEvenWhenBroken) {
    test::NativeHostFolder first;
    test::NativeHostFolder last;
    first.install("com.example.host", "echo");
    last.install("com.example.host", "echo");
    // The leading folder does not exist and must be passed over. The other two both hold the host,
    // and the earlier one has to win.
    const std::vector<std::string> folders = {first.root() + "/missing", first.hostsFolder(), last.hostsFolder()};
    auto host = BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, folders);
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host->manifestPath, first.hostsFolder() + "/com.example.host.json");

    const auto manifest = first.hostsFolder() + "/com.example.host.json";
    ::unlink(manifest.c_str());
    // The link is there but its target is not. That still counts as an entry, so lookup must
    // report a broken manifest rather than fall back to the good one in the last folder. The old
    // manifest had to go first, since symlink() does not replace a file.
    ASSERT_EQ(::symlink("/nonexistent/target.json", manifest.c_str()), 0);
    expectError(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, folders), E::invalidManifest);

    // A folder that is a file counts as absent.
    test::writeText(first.root() + "/plain", "x");
    // Opening a manifest below a plain file fails in another way than below a missing folder, yet
    // the search must go on to the next folder in the same manner.
    auto throughFile = BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID,
                                                           {first.root() + "/plain", last.hostsFolder()});
    EXPECT_TRUE(throughFile.ok());
    // Neither folder has an entry of this name, and the broken link next to it belongs to another
    // host.
    expectError(BrowserNativeMessagingHost::resolve("com.example.other", kExtensionID, folders), E::hostNotFound);
}

TEST(NativeMessagingHost, ChecksTheManifest) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.host", "echo");
    // The starting point for the cases below, which change or drop one key at a time so that the
    // error can be traced to it.
    const nlohmann::json good = {{"name", "com.example.host"},
                                 {"path", program},
                                 {"type", "stdio"},
                                 {"allowed_origins", {kExtensionOrigin}}};
    // Returns a changed copy and leaves the good manifest alone. A discarded value asks for the
    // key to be removed.
    auto with = [&](const std::string& key, nlohmann::json value) {
        auto manifest = good;
        if (value.is_discarded()) manifest.erase(key);
        else manifest[key] = std::move(value);
        return manifest;
    };
    // The library's marker for "no value". Unlike null it is not something a manifest could
    // contain, so it cannot be mixed up with a value to set.
    const auto removed = nlohmann::json(nlohmann::json::value_t::discarded);
    struct Case {
        std::string label;
        std::string bytes;
        E error;
    };
    // The wildcard and upper-case lists also contain the right origin: one malformed entry spoils
    // the manifest. A well-formed list without this extension gives forbiddenOrigin instead. A
    // missing or non-text path counts as a fault of the program, not of the manifest. In the NUL
    // case, C calls would stop at the NUL and find the real program, so the path has to be refused
    // as text.
    const std::vector<Case> cases = {
        {"array", "[1]", E::invalidManifest},
        {"not json", "{", E::invalidManifest},
        {"not utf-8", "{\"name\": \"\xff\"}", E::invalidManifest},
        {"other name", with("name", "com.example.other").dump(), E::invalidManifest},
        {"no type", with("type", removed).dump(), E::invalidManifest},
        {"type case", with("type", "STDIO").dump(), E::invalidManifest},
        {"no origins", with("allowed_origins", nlohmann::json::array()).dump(), E::invalidManifest},
        {"wildcard", with("allowed_origins", {kExtensionOrigin, "chrome-extension://*/"}).dump(), E::invalidManifest},
        {"upper case", with("allowed_origins", {kExtensionOrigin, "chrome-extension://" + std::string(32, 'A') + "/"}).dump(),
         E::invalidManifest},
        {"other origin", with("allowed_origins", {"chrome-extension://" + test::kOtherExtensionID + "/"}).dump(),
         E::forbiddenOrigin},
        {"no path", with("path", removed).dump(), E::invalidExecutable},
        {"number path", with("path", 7).dump(), E::invalidExecutable},
        {"relative", with("path", "bin/host.py").dump(), E::invalidExecutable},
        {"folder", with("path", hosts.programFolder()).dump(), E::invalidExecutable},
        {"nul", with("path", program + std::string(1, '\0')).dump(), E::invalidExecutable},
        {"missing", with("path", program + ".gone").dump(), E::invalidExecutable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Written as raw bytes because some cases are not JSON and could not pass through
        // writeManifest().
        test::writeText(hosts.hostsFolder() + "/com.example.host.json", c.bytes);
        expectError(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders()), c.error);
    }
}

TEST(NativeMessagingHost, ManifestSizeLimit) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.host", "echo");
    nlohmann::json manifest = {{"name", "com.example.host"},
                               {"path", program},
                               {"type", "stdio"},
                               {"allowed_origins", {kExtensionOrigin}},
                               {"description", ""}};
    // The size with an empty description. The letter d needs no escape, so each one adds exactly
    // one byte: with a base of 200, a description of the limit minus 200 fills the file to the
    // limit.
    const auto base = manifest.dump().size();
    manifest["description"] = std::string(BrowserNativeMessagingHost::kMaximumManifestBytes - base, 'd');
    hosts.writeManifest("com.example.host", manifest);
    EXPECT_TRUE(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders()).ok());
    // One byte more. The manifest is still valid JSON with the right fields, so its size alone
    // makes it invalid.
    manifest["description"] = std::string(BrowserNativeMessagingHost::kMaximumManifestBytes - base + 1, 'd');
    hosts.writeManifest("com.example.host", manifest);
    expectError(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders()), E::invalidManifest);
}

TEST(NativeMessagingHost, RefusesProgramsOthersCanChange) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.host", "echo");
    struct Case {
        std::string label;
        std::string path;
        mode_t mode;
    };
    // 0757 gives write access to others, 0775 to the group, and 0644 lacks the execute bits. The
    // folder matters as well as the file: whoever can write to it could put another program under
    // the same name.
    const std::vector<Case> cases = {
        {"program writable by others", program, 0757},
        {"program writable by its group", program, 0775},
        {"program not executable", program, 0644},
        {"folder writable by others", hosts.programFolder(), 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Keeps the mode so that each case starts from a good state again. The mask 07777 used on
        // restoring drops the file type from st_mode: 0100755 becomes 0755.
        struct stat before {};
        ::stat(c.path.c_str(), &before);
        ::chmod(c.path.c_str(), c.mode);
        expectError(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders()),
                    E::invalidExecutable);
        ::chmod(c.path.c_str(), before.st_mode & 07777);
    }
    // With the modes restored the same host resolves, which shows that the refusals came from the
    // modes alone.
    EXPECT_TRUE(BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders()).ok());
}

TEST(NativeMessagingHost, ResolvesLinksAndDotsInTheProgramPath) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.host", "echo");
    const auto link = hosts.root() + "/link.py";
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
    // The path steps into hosts/, back out and then onto the link, so both the dots and the link
    // have to be resolved to reach the program.
    hosts.writeManifest("com.example.host", {{"name", "com.example.host"},
                                             {"path", hosts.root() + "/./hosts/../link.py"},
                                             {"type", "stdio"},
                                             {"allowed_origins", {kExtensionOrigin}}});
    auto host = BrowserNativeMessagingHost::resolve("com.example.host", kExtensionID, hosts.folders());
    ASSERT_TRUE(host.ok()) << host.error().message;
    // The result names the link's target, not the path written in the manifest.
    EXPECT_EQ(host->executablePath, program);
}

TEST(NativeMessagingHost, DefaultFoldersFollowTheHomeFolder) {
    // Nothing creates these folders here: the list is the same whether they exist or not, and
    // lookup passes over missing ones.
    const auto folders = BrowserNativeMessagingHost::defaultSearchDirectories("/home/someone");
    // The order is part of the result, because the first folder with an entry wins. The user's
    // folders come before those of the system, and within each group this browser's own folder
    // comes first.
    EXPECT_EQ(folders, (std::vector<std::string>{"/home/someone/.config/quenmar/NativeMessagingHosts",
                                                 "/home/someone/.config/google-chrome/NativeMessagingHosts",
                                                 "/home/someone/.config/chromium/NativeMessagingHosts",
                                                 "/etc/quenmar/native-messaging-hosts",
                                                 "/etc/opt/chrome/native-messaging-hosts",
                                                 "/etc/chromium/native-messaging-hosts"}));
}

TEST(NativeMessagingHost, ResolvesOffTheMainLoop) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.host", "echo");
    // The callback writes into this through a reference, so it has to outlive the lookup.
    std::optional<Result<BrowserNativeMessagingHost>> outcome;
    BrowserNativeMessagingHost::resolveAsync("com.example.host", kExtensionID, hosts.folders(),
                                             [&](Result<BrowserNativeMessagingHost> host) { outcome = std::move(host); });
    // The callback must not run inside the call itself: a caller can finish its own set-up before
    // the answer comes.
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok());
}

}  // namespace
}  // namespace quenmar
