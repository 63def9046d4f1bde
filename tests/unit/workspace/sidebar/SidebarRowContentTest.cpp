/*
 * Pins down the texts, keys, icons and flags a sidebar row gets from a tab, pin, visit or domain
 * summary, and how an address is decoded for display. The tests hand plain values to free
 * functions and compare the content that comes back. Some edit one summary and compute the content
 * anew, because a content already returned doesn't follow later edits. Fallbacks get the most
 * attention: what a row shows when a title, detail or timer is missing.
 */
#include <gtest/gtest.h>

#include "workspace/sidebar/SidebarRowContent.h"

namespace quenmar::sidebar {
namespace {

// The parse result is dereferenced unchecked, so pass only text that parses.
Url url(const char* text) { return *Url::parse(text); }

// The id is the same for each tab built here; it matters only for the row key, which is "tab:"
// followed by this id.
WorkspaceTabSummary tab(const char* title) {
    WorkspaceTabSummary t;
    t.id = "4D3B0A4E-0000-4000-8000-000000000001";
    t.title = title;
    return t;
}

TEST(SidebarRowContent, DisplayPath) {
    struct Case {
        const char* address;
        const char* path;
    };
    // Scheme and host are dropped, and path, query and fragment are decoded. An absent path
    // becomes "/", while a bare "?" survives even with no query behind it.
    const std::vector<Case> cases = {
        {"https://example.com", "/"},
        {"https://example.com/", "/"},
        {"https://example.com/a%20b/c?q=x%20y", "/a b/c?q=x y"},
        {"https://example.com/p#top%21", "/p#top!"},
        {"https://example.com/?", "/?"},
        {"https://example.com/%FF", "/%FF"},  // not text once decoded: kept as written
    };
    for (const auto& c : cases) EXPECT_EQ(displayPath(url(c.address)), c.path) << c.address;
}

// A tab with only a title shows the placeholder as its detail, but the tooltip stays empty instead
// of repeating it.
TEST(SidebarRowContent, TabRows) {
    auto t = tab("Mail");
    auto c = tabRowContent(t);
    EXPECT_EQ(c.key, "tab:4D3B0A4E-0000-4000-8000-000000000001");
    EXPECT_EQ(c.detail, "Search or enter a URL");
    EXPECT_EQ(c.tooltip, "");
    EXPECT_EQ(c.closeLabel, "Close Mail");
    EXPECT_EQ(c.closeMenuTitle, "Close");
    EXPECT_TRUE(c.canPin);
    EXPECT_FALSE(c.isHistory);
    EXPECT_FALSE(c.showsAudio);
    EXPECT_EQ(c.pin.label, "Pin Mail");

    // Pinning changes the close label from "Close Mail" to plain "Remove", with no title in it.
    t.isPinned = true;
    t.isPrivate = true;
    c = tabRowContent(t);
    EXPECT_EQ(c.closeLabel, "Remove");
    EXPECT_EQ(c.pin.symbol, "pin.fill");
    EXPECT_TRUE(c.privateIndicator);
    EXPECT_EQ(c.nameHelp, "Private tab");
    t.isAdjustingVolume = true;
    EXPECT_FALSE(tabRowContent(t).privateIndicator);  // the slider takes the labels' place
}

TEST(SidebarRowContent, TabRowTooltipNamesPrivacyAndTimerBeforeTheAddress) {
    struct Case {
        bool isPrivate, hasTimer, closes;
        const char* tooltip;
    };
    const Case cases[] = {
        {false, false, false, "https://mail.example/"},
        {true, false, false, "Private tab\nhttps://mail.example/"},
        {false, true, false, "Unloads in 1:05\nhttps://mail.example/"},
        {true, true, true, "Private tab\nCloses in 1:05\nhttps://mail.example/"},
    };
    for (const auto& c : cases) {
        auto t = tab("Mail");
        t.detail = "https://mail.example/";
        t.isPrivate = c.isPrivate;
        t.hasUnloadTimer = c.hasTimer;
        // Set for each case, even those without a timer, so the tooltip has to depend on
        // hasUnloadTimer and not on a remaining time being there. 65 seconds reads as 1:05; the
        // closes argument picks "Closes" over "Unloads".
        t.unloadRemaining = 65;
        EXPECT_EQ(tabRowContent(t, c.closes).tooltip, c.tooltip) << c.isPrivate << c.hasTimer << c.closes;
    }
}

TEST(SidebarRowContent, AudioSymbol) {
    struct Case {
        double volume;
        bool muted, playing;
        bool shows;
        const char* symbol;
        const char* description;
    };
    // The indicator shows when the tab is playing, is muted or has a volume other than 1. The
    // slashed speaker stands for muted or volume 0, but only muting changes the description, so
    // volume 0 still reads "Playing sound".
    const std::vector<Case> cases = {
        {0.5, false, false, true, "speaker.wave.1.fill", "Playing sound"},
        {1, false, false, false, "speaker.wave.2.fill", "Playing sound"},
        {1, false, true, true, "speaker.wave.2.fill", "Playing sound"},
        {0.8, true, false, true, "speaker.slash.fill", "Muted"},
        {0, false, false, true, "speaker.slash.fill", "Playing sound"},
    };
    for (const auto& c : cases) {
        auto t = tab("Radio");
        t.volume = c.volume;
        t.isMuted = c.muted;
        t.isPlayingAudio = c.playing;
        const auto content = tabRowContent(t);
        EXPECT_EQ(content.showsAudio, c.shows) << c.volume;
        EXPECT_EQ(content.audio.symbol, c.symbol) << c.volume;
        EXPECT_EQ(content.audio.description, c.description) << c.volume;
    }
}

TEST(SidebarRowContent, PinVisitAndDomainRows) {
    WorkspacePinSummary pin{"P1", url("about:blank"), "", nullptr, std::nullopt, std::nullopt, std::nullopt};
    auto p = pinRowContent(pin, std::nullopt);
    EXPECT_EQ(p.key, "pin:P1");
    EXPECT_EQ(p.name, "about:blank");
    EXPECT_EQ(p.detail, "about:blank");
    EXPECT_EQ(p.closeLabel, "Unpin about:blank");
    EXPECT_TRUE(p.isHistory);
    EXPECT_FALSE(p.canPin);
    pin.url = url("https://news.example/today");
    // An untitled pin is named by its host. about:blank has none, so above the whole address
    // served as name, detail and part of the unpin label.
    EXPECT_EQ(pinRowContent(pin, std::nullopt).name, "news.example");
    EXPECT_EQ(pinRowContent(pin, std::string("host")).detail, "host");
    // A scheduled opening comes first in the tooltip; an overdue one reads as no time left.
    for (const auto& [remaining, tooltip] : {std::pair{std::optional<double>(), "https://news.example/today"},
                                             std::pair{std::optional<double>(125), "Opens in 2:05\nhttps://news.example/today"},
                                             std::pair{std::optional<double>(-3), "Opens in 0:00\nhttps://news.example/today"}}) {
        pin.openRemaining = remaining;
        EXPECT_EQ(pinRowContent(pin, std::nullopt).tooltip, tooltip);
    }
    pin.openRemaining.reset();

    // The key keeps the address encoded as written, while name and detail use the decoded path and
    // query.
    const WorkspaceRecentSummary untitled{url("https://example.com/a%20b?x=1"), "", nullptr};
    const auto v = visitRowContent(untitled);
    EXPECT_EQ(v.key, "visit:https://example.com/a%20b?x=1");
    EXPECT_EQ(v.name, "/a b?x=1");
    EXPECT_EQ(v.detail, "/a b?x=1");
    // An untitled visit is named by its path, not by an empty title.
    EXPECT_EQ(v.closeLabel, "Delete /a b?x=1 from history");
    EXPECT_TRUE(v.isHistoryChild);
    EXPECT_EQ(v.closeMenuTitle, "Delete");

    const std::vector<WorkspaceRecentSummary> visits = {
        {url("https://example.com/1"), "", nullptr},
        {url("https://example.com/2"), "", nullptr},
        {url("https://example.com/3"), "Third", nullptr},
    };
    // The one titled visit names the row although it comes last, and the count covers all three
    // visits. With no visits the domain itself is the name.
    const auto d = domainRowContent("example.com", visits);
    EXPECT_EQ(d.key, "domain:example.com");
    EXPECT_EQ(d.name, "Third");
    EXPECT_EQ(d.detail, "(3) example.com");
    EXPECT_EQ(d.closeLabel, "Delete history for example.com");
    EXPECT_TRUE(d.showsDisclosure);
    EXPECT_EQ(d.tooltip, "");
    EXPECT_EQ(domainRowContent("example.com", {}).name, "example.com");
}

// Only 0 to 9 give a badge, as the shortcut is a single digit. 0 is a real digit and must stay
// distinct from no value.
TEST(SidebarRowContent, ShortcutBadge) {
    EXPECT_EQ(shortcutBadgeText(0), "0");
    EXPECT_EQ(shortcutBadgeText(9), "9");
    EXPECT_FALSE(shortcutBadgeText(10));
    EXPECT_FALSE(shortcutBadgeText(-1));
    EXPECT_FALSE(shortcutBadgeText(std::nullopt));
    EXPECT_EQ(shortcutBadgeLabel("3"), "Ctrl+3");
}

}  // namespace
}  // namespace quenmar::sidebar
