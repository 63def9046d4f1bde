// The source view as real widgets under a display: folding, colouring, gutter, header bar, screenshots.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/BrowserShortcuts.h"
#include "foundation/NotificationCenter.h"
#include "source/gtk/PageSourceWindow.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// The view filled with a page, in a window of its own, as a browser window's page area would hold it.
class SourceViewWindow : public Gtk::Window {
public:
    explicit SourceViewWindow(PageSourceRequest request) {
        set_default_size(1000, 760);
        set_child(view_);
        view_.show(std::move(request));
    }
    PageSourceView& sourceView() { return view_; }

private:
    PageSourceView view_;
};

class PageSourceViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    static fs::path screenshotDirectory() {
        fs::path dir = fs::path(QUENMAR_BUNDLE_DIR).parent_path() / "screenshots";
        fs::create_directories(dir);
        return dir;
    }

    // Once the window has painted what the test did and the colouring that follows has run.
    static void screenshot(Gtk::Window& window, const std::string& name) {
        ASSERT_TRUE(test::waitForPaint(window));
        test::settleMainLoop();
        ASSERT_TRUE(test::waitForPaint(window));
        std::string path = (screenshotDirectory() / (name + ".png")).string();
        std::string command = "import -window root " + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    static std::string bigHTMLPage() {
        for (const char* path : {"/usr/share/doc/nodejs/api/fs.html", "/usr/share/doc/nettle-dev/nettle.html"}) {
            if (fs::exists(path)) return readFile(path);
        }
        std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>";
        for (int k = 0; k < 5000; ++k) page += "<div class=\"item\"><p>Item " + std::to_string(k) + " <b>bold</b></p></div>";
        return page + "</body></html>";
    }
};

TEST_F(PageSourceViewTest, FoldingAndUnfoldingRestoresTheTextExactly) {
    SourceViewWindow window({"http://127.0.0.1/doc.html", "200 OK", "Content-Type: text/html\r\n", bigHTMLPage(), false});
    window.present();
    auto& editor = window.sourceView().bodyEditor();
    ASSERT_TRUE(test::waitUntil([&] { return !editor.analysis().regions.empty(); }, 120));
    const std::string full = editor.bufferText();
    EXPECT_EQ(editor.analysis().length, static_cast<std::int64_t>(utf16LengthOfUtf8(editor.text())));

    auto buffer = editor.textView().get_buffer();
    // Fold a handful of regions (nested ones too), then unfold them in another order.
    std::vector<CodeEditorFoldRegion> regions(editor.analysis().regions.begin(),
                                              editor.analysis().regions.begin() +
                                                  std::min<std::size_t>(6, editor.analysis().regions.size()));
    for (const auto& region : regions) editor.toggleFold(region);
    ASSERT_TRUE(test::waitUntil([&] { return buffer->get_text(false).bytes() < full.size(); }));
    EXPECT_LT(buffer->get_text(false).bytes(), full.size());
    EXPECT_TRUE(buffer->get_text(true).raw() == full);
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) editor.toggleFold(*it);
    EXPECT_TRUE(editor.foldedHeads().empty());
    EXPECT_TRUE(buffer->get_text(false).raw() == full);
}

TEST_F(PageSourceViewTest, GutterNumbersSkipFoldedLinesAndPlaceholderClickUnfolds) {
    std::string json = "{\"a\": [1, 2, 3], \"b\": {\"c\": true}}";
    SourceViewWindow window({"http://127.0.0.1/a.json", "200 OK", "", json, true});
    window.set_default_size(700, 500);
    window.present();
    auto& editor = window.sourceView().bodyEditor();
    ASSERT_TRUE(test::waitUntil([&] { return editor.analysis().regions.size() == 3; }));
    ASSERT_TRUE(test::waitUntil([&] { return editor.gutter().lineMarks().size() == 10; }));
    auto marks = editor.gutter().lineMarks();
    ASSERT_EQ(marks.size(), 10u);  // the printed text has 10 lines
    EXPECT_EQ(marks.front().number, 1);
    ASSERT_TRUE(marks[1].region.has_value());  // "a": [ heads a region

    // Caret inside the body moves to the end of the head line when the region folds.
    const auto region = *marks[1].region;
    editor.select({region.body.location + 2, 0});
    auto found = editor.gutter().region(marks[1].y + marks[1].height / 2);
    ASSERT_TRUE(found.has_value());
    editor.gutter().onToggleFold(*found);
    EXPECT_EQ(editor.selection(), (TextRange{region.body.location - 1, 0}));
    ASSERT_TRUE(test::waitUntil([&] { return editor.gutter().lineMarks().size() == 7; }));
    marks = editor.gutter().lineMarks();
    ASSERT_EQ(marks.size(), 7u);
    EXPECT_EQ(marks[2].number, 6);  // numbers jump over the folded body
    EXPECT_TRUE(marks[1].isFolded);

    // The placeholder's place is known once the folded text has been drawn.
    EXPECT_TRUE(test::waitUntil([&] { return !editor.textView().placeholderRects().empty(); }));
    const auto& rects = editor.textView().placeholderRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects.begin()->first, region.body.location);
    auto rect = rects.begin()->second;
    EXPECT_FALSE(editor.textView().placeholderKey(rect.get_x() + rect.get_width() + 1, rect.get_y() + 1).has_value());
    ASSERT_TRUE(editor.textView().placeholderKey(rect.get_x() + 2, rect.get_y() + 2).has_value());
    EXPECT_TRUE(editor.textView().onPlaceholderClick(rects.begin()->first));
    EXPECT_TRUE(editor.foldedHeads().empty());
}

TEST_F(PageSourceViewTest, OnlyTheNewestTextIsAnalysed) {
    SourceViewWindow window({"http://127.0.0.1/", "200 OK", "", "", true});
    // The window's own (empty) text first, so that only the texts below reach the editor.
    ASSERT_TRUE(test::waitUntil([&] { return !window.sourceView().isPreparing(); }));
    auto& editor = window.sourceView().bodyEditor();
    int applied = 0;
    editor.onAnalysisChange = [&] { ++applied; };
    std::string big = "[";
    for (int k = 0; k < 300000; ++k) big += "{\"k\": [1,\n2]},\n";
    big += "0]";
    editor.setText(std::string_view(big), CodeEditorLanguage::json);
    editor.setText(std::string_view("<a>\n<b/>\n</a>"), CodeEditorLanguage::xml);
    ASSERT_TRUE(test::waitUntil([&] { return applied > 0; }));
    test::letTimePass(0.5);  // the older text's analysis never lands
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(editor.analysis().language, CodeEditorLanguage::xml);
    EXPECT_EQ(editor.analysis().regions.size(), 1u);
}

// Tokens are found in UTF-16 units and coloured in GTK characters: text after astral characters must be
// coloured exactly, and switching to the dark palette recolours it.
TEST_F(PageSourceViewTest, ColouringLandsOnTheRightCharactersAndFollowsTheAppearance) {
    SourceViewWindow window({"http://127.0.0.1/e.json", "200 OK", "", "{\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\": [1,\n2],\n\"b\": true}", true});
    window.present();
    auto& editor = window.sourceView().bodyEditor();
    ASSERT_TRUE(test::waitUntil([&] { return editor.coloredTokenCount() > 0; }));
    auto buffer = editor.textView().get_buffer();
    auto coloured = [&](const char* kind) {
        std::vector<std::string> runs;
        auto tag = buffer->get_tag_table()->lookup(kind);
        auto it = buffer->begin();
        while (!it.is_end()) {
            if (it.starts_tag(tag)) {
                auto end = it;
                end.forward_to_tag_toggle(tag);
                runs.push_back(buffer->get_text(it, end).raw());
                it = end;
            } else if (!it.forward_to_tag_toggle(tag)) {
                break;
            }
        }
        return runs;
    };
    EXPECT_EQ(coloured("key"), (std::vector<std::string>{"\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"", "\"b\""}));
    EXPECT_EQ(coloured("number"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(coloured("literal"), (std::vector<std::string>{"true"}));

    auto key = buffer->get_tag_table()->lookup("key");
    auto light = key->property_foreground_rgba().get_value();
    editor.setDarkAppearance(true);
    auto dark = key->property_foreground_rgba().get_value();
    EXPECT_NEAR(dark.get_red(), CodeEditorPalette::dark().key.red, 0.01);
    EXPECT_NE(light.to_string(), dark.to_string());
}

TEST_F(PageSourceViewTest, HeaderBarSegmentAndToolTip) {
    WorkspaceSourceView view;
    int lastMode = -1;
    view.setTarget([] {}, [&](int tag) {
        lastMode = tag;
        view.showMode(tag);
    });
    EXPECT_EQ(view.modeButtons().selectedTag(), 0);
    view.modeButtons().buttons()[1].first->set_active(true);  // as a click does
    EXPECT_EQ(lastMode, 1);
    EXPECT_EQ(view.modeButtons().selectedTag(), 1);
    EXPECT_FALSE(view.modeButtons().buttons()[0].first->get_active());
    EXPECT_EQ(view.editorTabs().get_visible_child_name(), "1");
    view.modeButtons().select(7);
    EXPECT_EQ(view.modeButtons().selectedTag(), -1);

    EXPECT_EQ(view.backButton().get_tooltip_text(), "Web View");
    std::optional<std::string> binding;
    view.setShortcutLookup([&] { return binding; });
    binding = "Ctrl+U";
    NotificationCenter::defaultCenter().post(kBrowserShortcutsDidChange);
    EXPECT_EQ(view.backButton().get_tooltip_text(), "Web View (Ctrl+U)");
}

// Printing a large body happens away from the main loop, which keeps turning and shows that the text is
// on its way; a text that arrives after a newer update or after the view is gone is dropped.
TEST_F(PageSourceViewTest, TextIsPreparedAwayFromTheMainLoopAndALateOneIsDropped) {
    std::string big = "[";
    while (big.size() < 12'000'000) big += "{\"key\": [1, 2, \"value\"], \"other\": {\"nested\": true}},\n";
    big += "0]";
    {
        SourceViewWindow window({"http://127.0.0.1/big.json", "200 OK", "", std::move(big), true});
        window.present();
        auto& view = window.sourceView();
        EXPECT_TRUE(view.isPreparing());
        EXPECT_EQ(view.statusField().get_text(), "Loading…");
        EXPECT_TRUE(view.bodyEditor().text().empty());
        int turnsWhilePreparing = 0;
        ASSERT_TRUE(test::waitUntil([&] {
            if (view.isPreparing()) ++turnsWhilePreparing;
            return !view.isPreparing();
        }, 60, 0.001));
        // At least one turn ran while the text was on its way (how many depends on the machine's load).
        EXPECT_GE(turnsWhilePreparing, 1);
        EXPECT_EQ(view.statusField().get_text(), "200 OK");
        EXPECT_EQ(view.bodyEditor().text().substr(0, 12), "[\n  {\n    \"k");
    }

    struct Job {
        std::function<PageSource()> work;
        std::function<void(PageSource)> done;
    };
    std::vector<Job> jobs;
    auto view = std::make_unique<PageSourceView>([&](std::function<PageSource()> work, std::function<void(PageSource)> done) {
        jobs.push_back({std::move(work), std::move(done)});
    });
    Gtk::Window window;
    window.set_child(*view);
    window.present();
    view->update({"http://127.0.0.1/a", "200 OK", "", "[\"older\"]", true});
    view->update({"http://127.0.0.1/a", "201 Created", "", "[\"newer\"]", true});
    ASSERT_EQ(jobs.size(), 2u);
    jobs[1].done(jobs[1].work());
    jobs[0].done(jobs[0].work());
    EXPECT_FALSE(view->isPreparing());
    EXPECT_EQ(view->bodyEditor().text(), "[\n  \"newer\"\n]");
    EXPECT_EQ(view->statusField().get_text(), "201 Created");

    view->update({"http://127.0.0.1/b", "200 OK", "", "[\"late\"]", true});
    window.unset_child();
    view.reset();
    jobs[2].done(jobs[2].work());
    test::settleMainLoop();
}

// Screenshots of the real widget to look at: a large HTML page (coloured, one region folded), a minified
// script served as JavaScript, and minified JSON after pretty-printing.
TEST_F(PageSourceViewTest, Screenshots) {
    {
        SourceViewWindow window({"http://127.0.0.1/fs.html", "200 OK", "Content-Type: text/html\r\n", bigHTMLPage(), false});
        window.set_default_size(1200, 950);
        window.present();
        auto& editor = window.sourceView().bodyEditor();
        ASSERT_TRUE(test::waitUntil([&] { return !editor.analysis().regions.empty(); }, 120));
        EXPECT_TRUE(test::waitUntil([&] { return editor.coloredTokenCount() > 0; }));
        screenshot(window, "html-top");
        // Fold the third region (an element inside the head) and look again.
        const auto& regions = editor.analysis().regions;
        editor.toggleFold(regions[std::min<std::size_t>(2, regions.size() - 1)]);
        screenshot(window, "html-folded");
        // Jump far into the page: colouring follows the visible range.
        auto adjustment = dynamic_cast<Gtk::ScrolledWindow*>(editor.textView().get_parent())->get_vadjustment();
        adjustment->set_value(adjustment->get_upper() * 0.4);
        screenshot(window, "html-middle");
        EXPECT_LT(editor.coloredTokenCount(), editor.analysis().tokens.size());
    }
    {
        std::string script = fs::exists("/usr/share/javascript/jquery/jquery.min.js")
                                 ? readFile("/usr/share/javascript/jquery/jquery.min.js")
                                 : std::string(200000, 'x');
        SourceViewWindow window({"http://127.0.0.1/jquery.min.js", "200 OK", "Content-Type: application/javascript\r\n", script, true});
        window.set_default_size(1200, 950);
        window.present();
        auto& editor = window.sourceView().bodyEditor();
        ASSERT_TRUE(test::waitUntil([&] { return editor.analysis().length > 0; }, 60));
        EXPECT_EQ(editor.language(), CodeEditorLanguage::plain);
        screenshot(window, "script-minified");
        window.sourceView().showMode(1);
        screenshot(window, "script-headers");

        // The same script inline in a page: its code is raw text (not tokenised), the markup around it is.
        std::string page = "<!DOCTYPE html><html><head><title>min</title><script>" + script +
                           "</script></head><body><div id=\"app\"><p class=\"x\">after <b>the</b> script</p></div></body></html>";
        SourceViewWindow inlineWindow({"http://127.0.0.1/inline.html", "200 OK", "Content-Type: text/html\r\n", page, false});
        inlineWindow.set_default_size(1200, 950);
        inlineWindow.present();
        auto& inlineEditor = inlineWindow.sourceView().bodyEditor();
        ASSERT_TRUE(test::waitUntil([&] { return !inlineEditor.analysis().regions.empty(); }, 60));
        ASSERT_TRUE(test::waitForPaint(inlineWindow));
        auto adjustment = dynamic_cast<Gtk::ScrolledWindow*>(inlineEditor.textView().get_parent())->get_vadjustment();
        adjustment->set_value(adjustment->get_upper());
        screenshot(inlineWindow, "script-inline-end");
    }
    {
        nlohmann::json document;
        if (fs::exists("/usr/share/vulkan/registry/validusage.json")) {
            document = nlohmann::json::parse(readFile("/usr/share/vulkan/registry/validusage.json"));
        } else {
            for (int k = 0; k < 1000; ++k) document["k" + std::to_string(k)] = {{"v", k}, {"list", {1, 2.5, "x", nullptr, true}}};
        }
        SourceViewWindow window({"http://127.0.0.1/data.json", "200 OK", "Content-Type: application/json\r\n", document.dump(), true});
        window.set_default_size(1200, 950);
        window.present();
        auto& editor = window.sourceView().bodyEditor();
        ASSERT_TRUE(test::waitUntil([&] { return !editor.analysis().regions.empty(); }, 120));
        ASSERT_TRUE(test::waitForPaint(window));
        editor.toggleFold(editor.analysis().regions[3]);
        screenshot(window, "json-minified-printed");
    }
}

}  // namespace
}  // namespace quenmar
