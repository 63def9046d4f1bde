/*
 * Checks how extension messages are found, filled in and handed to scripts. A fixture writes a
 * small package with three locale catalogs into a temporary folder, and the tests load it for one
 * locale and ask for messages by name. The loaded table also feeds manifest texts, and the last
 * test goes through the API object, which is told of the extension first and then answers calls.
 * One test formats strings directly, with no package.
 */
#include "extensions/engine/api/I18nApi.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ApiTestSupport.h"
#include "foundation/FileOperations.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using nlohmann::json;

constexpr const char* kI18nRecord = "5B3A4C1E-0000-4000-8000-0000000000C1";
constexpr const char* kI18nIdentifier = "i18nextension";

// Creates missing parent folders and accepts existing ones, so several locales can be written into
// the same package.
void writeCatalog(const test::TempDir& package, const std::string& locale, const json& catalog) {
    std::filesystem::create_directories(package.file("_locales/" + locale));
    test::writeText(package.file("_locales/" + locale + "/messages.json"), catalog.dump());
}

class I18nTest : public ::testing::Test {
protected:
    I18nTest() {
        // Each catalog holds one name the other two lack, while greeting is in all three. The text
        // that comes back therefore shows which catalog answered.
        writeCatalog(package, "fr", {{"greeting", {{"message", "Bonjour"}}}, {"onlyDefault", {{"message", "par défaut"}}}});
        writeCatalog(package, "en", {{"greeting", {{"message", "Hello"}}}, {"onlyLanguage", {{"message", "language"}}}});
        // The placeholder keys differ in case from the text on purpose: $USER$ must find "user"
        // and $count$ must find "COUNT".
        writeCatalog(package, "en_GB",
                     {{"greeting", {{"message", "Hello, $USER$! You have $count$ $$ left."},
                                    {"placeholders", {{"user", {{"content", "$1"}}}, {"COUNT", {{"content", "$2"}}}}}}},
                      {"colour", {{"message", "colour"}}}});
        test::writeText(package.file("manifest.json"), manifest.dump());
    }

    ExtensionMessages load(const std::string& locale) { return ExtensionMessages::load(package.path(), manifest, locale, kI18nIdentifier); }

    test::TempDir package;
    // Initialised before the constructor body runs, which writes it into the package. French is
    // the last resort for names that the asked locale lacks.
    json manifest = {{"name", "__MSG_colour__ helper"}, {"default_locale", "fr"}, {"action", {{"default_title", "__MSG_greeting__"}}}};
};

// Asking for en-GB searches en_GB, then en, then the default fr. The hyphen in the request has to
// match the underscore in the folder name.
TEST_F(I18nTest, EachMessageComesFromTheClosestLocale) {
    const auto messages = load("en-GB");
    struct Case {
        const char* name;
        std::vector<std::string> substitutions;
        std::string expected;
    };
    // With only "Ann" given, $count$ turns into $2, which has no value and becomes empty; that
    // leaves two spaces before the dollar sign. Names are matched without regard to case, and an
    // unknown name gives an empty string, not an error.
    const std::vector<Case> cases = {
        {"greeting", {"Ann", "3"}, "Hello, Ann! You have 3 $ left."},
        {"GREETING", {"Ann"}, "Hello, Ann! You have  $ left."},
        {"onlyLanguage", {}, "language"},
        {"onlyDefault", {}, "par défaut"},
        {"missing", {}, ""},
        {"@@ui_locale", {}, "en_GB"},
        {"@@extension_id", {}, kI18nIdentifier},
        {"@@bidi_dir", {}, "ltr"},
        {"@@bidi_start_edge", {}, "left"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(messages.message(item.name, item.substitutions), item.expected);
    }
    EXPECT_EQ(load("fr").message("greeting"), "Bonjour");
    // There is no German catalog, so the default locale answers.
    EXPECT_EQ(load("de").message("greeting"), "Bonjour");
}

TEST_F(I18nTest, MessagesAreReadFromAnArchivedPackageToo) {
    // The archive goes into a folder of its own, so that zip does not work on a folder that
    // contains its own output.
    test::TempDir archiveFolder;
    const std::string archive = archiveFolder.file("runtime.zip");
    // Runs inside the package so that entry names start at its root, as in
    // _locales/en/messages.json. The test needs the zip command on the machine.
    const auto made = test::runCommand("cd " + test::shellQuote(package.path()) + " && zip -q -X -r " + test::shellQuote(archive) + " .");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto messages = ExtensionMessages::load(archive, manifest, "en_GB", kI18nIdentifier);
    EXPECT_TRUE(messages.problems().empty());
    EXPECT_EQ(messages.message("colour"), "colour");
    EXPECT_EQ(messages.message("onlyDefault"), "par défaut");
}

TEST_F(I18nTest, RightToLeftLocalesTurnTheBidiMessages) {
    // The package has no Arabic catalog, so the direction must come from the requested locale and
    // not from the catalog that supplies the texts.
    const auto messages = load("ar");
    EXPECT_EQ(messages.message("@@bidi_dir"), "rtl");
    EXPECT_EQ(messages.message("@@bidi_reversed_dir"), "ltr");
    EXPECT_EQ(messages.message("@@bidi_start_edge"), "right");
    EXPECT_EQ(messages.message("@@bidi_end_edge"), "left");
}

TEST(ExtensionMessageFormat, SubstitutionsAndDollarSigns) {
    struct Case {
        std::string format;
        std::vector<std::string> substitutions;
        std::string expected;
    };
    // The format is read once from left to right: $$ gives one dollar sign, a number without a
    // value gives nothing, and a dollar sign followed by anything else, such as $0, $x or the end,
    // stays as written.
    const std::vector<Case> cases = {
        {"$1 and $2", {"a", "b"}, "a and b"},
        {"$2$1", {"a", "b"}, "ba"},
        {"cost: $$5", {}, "cost: $5"},
        {"$1", {}, ""},
        {"ends with $", {}, "ends with $"},
        {"$0 $x", {"a"}, "$0 $x"},
        {"$1", {"$2"}, "$2"},  // substituted text is not read again
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.format);
        EXPECT_EQ(formatExtensionMessage(item.format, item.substitutions), item.expected);
    }
}

TEST_F(I18nTest, ManifestFieldsAreLocalised) {
    const auto messages = load("en-GB");
    EXPECT_EQ(localizeManifestText("__MSG_colour__ and __MSG_onlyLanguage__", messages), "colour and language");
    // An unknown name is replaced by nothing, whereas the unfinished reference in the next case is
    // left alone.
    EXPECT_EQ(localizeManifestText("__MSG_unknown__!", messages), "!");
    EXPECT_EQ(localizeManifestText("no reference __MSG_", messages), "no reference __MSG_");
    const auto localized = localizedManifest(manifest, messages);
    EXPECT_EQ(localized["name"], "colour helper");
    // Manifest texts have no substitutions, so both placeholders end up empty. The field is
    // nested, which shows that the search goes below the top level.
    EXPECT_EQ(localized["action"]["default_title"], "Hello, ! You have  $ left.");
}

TEST_F(I18nTest, LocaleNamesCannotLeaveThePackage) {
    test::TempDir outside;
    writeCatalog(outside, "x", {{"stolen", {{"message", "secret"}}}});
    // Starting from _locales, two steps up lead to the folder that holds the package, and from
    // there into the other temporary folder. Both this name and the requested locale must be
    // refused as paths.
    const json sneaky = {{"default_locale", "../../" + lastPathComponent(outside.path()) + "/_locales/x"}};
    const auto messages = ExtensionMessages::load(package.path(), sneaky, "../x", kI18nIdentifier);
    EXPECT_EQ(messages.message("stolen"), "");
}

TEST_F(I18nTest, TheNamespaceCarriesTheTableAndAnswersCalls) {
    I18nApi api("en-GB", {"en-GB", "en", "fr"});
    const auto extension = test::context(kI18nRecord, kI18nIdentifier, manifest, package.path());
    api.extensionLoaded(extension);
    const json bootstrap = api.bootstrap(extension);
    EXPECT_EQ(bootstrap["uiLanguage"], "en-GB");
    // Named placeholders are already resolved to $1 and $2, but $$ is kept, so the text still has
    // to pass through the formatting step once.
    EXPECT_EQ(bootstrap["messages"]["greeting"], "Hello, $1! You have $2 $$ left.");

    const auto who = test::caller(kI18nRecord, kI18nIdentifier, ExtensionCaller::Surface::ContentScript);
    EXPECT_EQ(*test::callAndWait(api, who, "getMessage", json::array({"greeting", {"Bo", "2"}})), "Hello, Bo! You have 2 $ left.");
    // A single string counts as a list of one substitution.
    EXPECT_EQ(*test::callAndWait(api, who, "getMessage", json::array({"greeting", "Bo"})), "Hello, Bo! You have  $ left.");
    EXPECT_EQ(*test::callAndWait(api, who, "getUILanguage", json::array()), "en-GB");
    EXPECT_EQ(*test::callAndWait(api, who, "getAcceptLanguages", json::array()), json({"en-GB", "en", "fr"}));
    // The code "und" stands for an undetermined language.
    EXPECT_EQ((*test::callAndWait(api, who, "detectLanguage", json::array({"texte"})))["languages"][0]["language"], "und");
    EXPECT_FALSE(test::callAndWait(api, who, "getMessage", json::array({42})).ok());
}

}  // namespace
}  // namespace quenmar
