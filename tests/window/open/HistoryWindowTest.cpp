// The History window's real widgets with real keys: day headings on screen, Delete with a history
// change that arrives after the deletion call returned, the context menu of a row, and a long history
// listed off the main thread: its last row reached, searches typed one after another.
#include <gtest/gtest.h>

#include "foundation/JsonConventions.h"
#include "support/HeldClicks.h"
#include "open/HistoryList.h"
#include "foundation/Scheduler.h"
#include "open/StoreHistorySource.h"
#include "open/gtk/HistoryWindowController.h"
#include "foundation/WeakReference.h"
#include "../support/GtkTestSupport.h"
#include "support/Wait.h"
// After the C++ toolkit headers: X11 defines macros they use as names.
#include <gdk/x11/gdkx.h>

namespace quenmar {
namespace {

using test::waitUntil;

QMItemRef page(const std::string& address, const std::string& title, Date visited) {
    static int counter = 0;
    auto item = std::make_shared<QMItem>("W" + std::to_string(++counter), "url", address);
    item->title = title;
    item->lastVisitedAt = visited;
    return item;
}

// Real input from the X server to the window, while the main loop keeps running.
bool xdotool(Gtk::Window& window, const std::string& actions) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    const std::string command = "xdotool windowfocus --sync " + xid + " " + actions;
    gchar** argv = nullptr;
    g_shell_parse_argv(test::withHeldClicks(command).c_str(), nullptr, &argv, nullptr);
    GPid pid = 0;
    const bool spawned = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                       &pid, nullptr);
    g_strfreev(argv);
    if (!spawned) return false;
    bool finished = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer done) {
            *static_cast<bool*>(done) = true;
            g_spawn_close_pid(child);
        },
        &finished);
    return waitUntil([&] { return finished; }, 15);
}

void collectLabels(Gtk::Widget& widget, const std::string& name, std::vector<std::string>& texts) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_mapped()) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_name().raw() == name) texts.push_back(label->get_text());
        collectLabels(*child, name, texts);
    }
}

std::vector<std::string> menuLabels(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<std::string> labels;
    if (!model) return labels;
    for (int section = 0; section < model->get_n_items(); ++section) {
        auto items = model->get_item_link(section, Gio::MenuModel::Link::SECTION);
        for (int i = 0; items && i < items->get_n_items(); ++i) {
            auto label = items->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
            labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
        }
    }
    return labels;
}

// A history the test holds, read by the shared window for as long as the test runs.
class HistoryWindowTestHistory final : public HistorySource {
public:
    explicit HistoryWindowTestHistory(HistoryWindowController& window) : window_(window) { window_.setHistory(*this); }
    ~HistoryWindowTestHistory() override { window_.setHistory(StoreHistorySource::shared()); }

    std::function<HistorySnapshot()> list;
    std::function<void(const std::vector<Url>&)> removed;

    void load(std::function<void(HistorySnapshot)> done) override { done(list ? list() : nullptr); }
    HistorySnapshot cached() const override { return nullptr; }
    std::optional<HistoryChanges> changesSince(const HistorySnapshot&) const override { return std::nullopt; }
    void remove(const std::vector<Url>& urls) override {
        if (removed) removed(urls);
    }
    void clear(std::optional<int>) override {}
    void announce() { notifyObservers(); }
    void announceAfter(double seconds) {
        MainLoopScheduler::shared().postAfter(seconds, anchor_.ref().bind([](HistoryWindowTestHistory& history) { history.announce(); }));
    }

private:
    HistoryWindowController& window_;
    WeakAnchor<HistoryWindowTestHistory> anchor_{this};
};

TEST(HistoryWindow, DayHeadingsKeysAndALateChange) {
    ASSERT_TRUE(test::ensureGtk());
    const Date now = std::chrono::system_clock::now();
    HistoryList stored = {
        page("https://one.example/", "First today", now - std::chrono::seconds(10)),
        page("https://two.example/", "Second today", now - std::chrono::seconds(20)),
        page("https://three.example/", "Third today", now - std::chrono::seconds(30)),
        page("https://four.example/", "Yesterday's page", now - std::chrono::hours(24)),
        page("https://five.example/", "Old page", now - std::chrono::hours(24 * 12)),
    };
    std::vector<std::vector<Url>> deleted;
    std::vector<Url> opened;
    auto controller = HistoryWindowController::shared();
    HistoryWindowTestHistory history(*controller);
    history.list = [&] { return std::make_shared<const HistoryList>(stored); };
    history.removed = [&](const std::vector<Url>& urls) {
        deleted.push_back(urls);
        std::erase_if(stored, [&](const QMItemRef& item) { return std::find(urls.begin(), urls.end(), *Url::parse(item->content())) != urls.end(); });
        // The change is announced only after the deletion call has returned.
        history.announceAfter(0.2);
    };
    controller->onOpen = [&](const Url& url) { opened.push_back(url); };
    controller->favicon = nullptr;

    auto* window = controller->window();
    ASSERT_TRUE(window);
    window->present();
    ASSERT_TRUE(waitUntil([&] { return window->get_mapped(); }));
    std::vector<std::string> headings;
    ASSERT_TRUE(waitUntil([&] {
        headings.clear();
        collectLabels(*window, "history-day-title", headings);
        return headings.size() >= 3;
    })) << headings.size();
    EXPECT_EQ(headings[0], "Today");
    EXPECT_EQ(headings[1], "Yesterday");
    EXPECT_NE(headings[2].find(std::to_string(1900 + [&] {
                  const std::time_t t = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24 * 12));
                  return std::localtime(&t)->tm_year;
              }())),
              std::string::npos)
        << headings[2];
    test::screenshotDisplay("history-window-widgets");

    // Down from the search field selects the first page; Delete removes it, and once the late change
    // arrives the next page is selected.
    ASSERT_TRUE(xdotool(*window, "key Down key Delete"));
    ASSERT_TRUE(waitUntil([&] { return deleted.size() == 1; }));
    EXPECT_EQ(deleted[0], std::vector<Url>{*Url::parse("https://one.example/")});
    ASSERT_TRUE(waitUntil([&] { return controller->listing().visitCount == 4; }));
    EXPECT_EQ(controller->selectedURLs(), std::vector<Url>{*Url::parse("https://two.example/")});

    // Shift-Return opens the selection too; Control-Delete is not a deletion.
    ASSERT_TRUE(xdotool(*window, "key shift+Return key ctrl+Delete"));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], *Url::parse("https://two.example/"));
    test::letTimePass(0.3);  // the keys have arrived: a deletion Control-Delete wrongly made would show
    EXPECT_EQ(deleted.size(), 1u);

    // The context menu of an unselected page acts on that page; day headings and empty space have none.
    const auto& rows = *controller->listing().rows;
    ASSERT_GE(rows.size(), 4u);
    EXPECT_FALSE(controller->menu(0));
    EXPECT_FALSE(controller->menu(-1));
    EXPECT_EQ(menuLabels(controller->menu(2)), (std::vector<std::string>{"Open", "Copy URL", "Delete"}));
    EXPECT_EQ(controller->urls(2), std::vector<Url>{*Url::parse("https://three.example/")});
    EXPECT_EQ(controller->urls(1), std::vector<Url>{*Url::parse("https://two.example/")});

    // Closing keeps the window; a change meanwhile is applied when it shows again.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->get_visible(); }));
    stored.erase(stored.begin());
    history.announce();
    EXPECT_TRUE(controller->needsReload());
    EXPECT_EQ(controller->listing().visitCount, 4u);
    HistoryWindowController::showHistory();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(waitUntil([&] { return controller->listing().visitCount == 3u; })) << controller->listing().visitCount;
    window->close();
    test::settleMainLoop();
}

// A long history is listed off the main thread and reaches the list in parts: its last row is still
// reached from the keyboard, and of searches asked for one after another only the last one's rows show,
// over the history as it last changed.
TEST(HistoryWindow, ALongHistoryReachesItsLastRowAndTheLatestSearchWins) {
    ASSERT_TRUE(test::ensureGtk());
    const Date now = std::chrono::system_clock::now();
    constexpr int kPages = 30'000;
    const auto address = [](int i) { return "https://site" + std::to_string(i % 300) + ".example/page/" + std::to_string(i); };
    HistoryList stored;
    stored.reserve(kPages);
    // A page every ten minutes: some two hundred days.
    for (int i = 0; i < kPages; ++i) stored.push_back(page(address(i), "Page number " + std::to_string(i), now - std::chrono::minutes(10 * i)));
    auto history = std::make_shared<const HistoryList>(stored);
    auto controller = HistoryWindowController::shared();
    HistoryWindowTestHistory held(*controller);
    held.list = [&history] { return history; };
    controller->onOpen = nullptr;
    controller->favicon = nullptr;
    const auto keys = [](const std::vector<HistoryRow>& rows) {
        std::vector<std::string> result;
        result.reserve(rows.size());
        for (const auto& row : rows) result.push_back(row.key());
        return result;
    };
    const auto expected = [&](const std::string& query) { return keys(history_list::makeRows(history_list::makeVisits(*history, now), query, now)); };
    const auto shown = [&] { return keys(*controller->listing().rows); };

    auto* window = controller->window();
    ASSERT_TRUE(window);
    controller->searchField().set_text("");
    controller->reloadHistory();
    window->present();
    ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !controller->isListing() && controller->listing().visitCount == kPages; }))
        << controller->listing().visitCount;
    const auto all = expected("");
    ASSERT_EQ(shown(), all);

    // Down from the search field enters the list, End selects the last row: the oldest page, on screen.
    controller->focusSearch();
    ASSERT_TRUE(xdotool(*window, "key Down key End"));
    const std::size_t last = all.size() - 1;
    ASSERT_TRUE(waitUntil([&] { return controller->table().selectedRows() == std::vector<std::size_t>{last}; }))
        << controller->table().selectedRows().size() << " rows selected, of " << controller->table().exposedRows() << " given to the view";
    EXPECT_EQ(controller->selectedURLs(), std::vector<Url>{*Url::parse(address(kPages - 1))});
    std::vector<std::string> titles;
    EXPECT_TRUE(waitUntil([&] {
        titles.clear();
        collectLabels(*window, "history-title", titles);
        return std::find(titles.begin(), titles.end(), "Page number " + std::to_string(kPages - 1)) != titles.end();
    })) << "the last row is not on screen; top " << controller->table().visibleTop() << ", height " << controller->table().layout().height()
        << ", given " << controller->table().exposedRows() << " titles " << (titles.empty() ? "" : titles.front() + " .. " + titles.back());

    // Every listing the view is given, by its number of rows.
    struct Given {
        HistoryTableView& table;
        std::vector<std::size_t> counts;
    } given{controller->table(), {}};
    auto* listModel = G_OBJECT(controller->table().list().get_model()->gobj());
    const auto watch = g_signal_connect(listModel, "items-changed", G_CALLBACK(+[](GObject*, guint, guint, guint, gpointer data) {
                                            auto* seen = static_cast<Given*>(data);
                                            seen->counts.push_back(seen->table.rowCount());
                                        }),
                                        &given);
    // A search made before a later one is asked for: its answer is not shown, the later one's is.
    const std::string older = "Page number 1", newer = "Page number 2999";
    controller->searchField().set_text(older);
    HistoryWindowController::waitUntilListsAreMade();
    controller->searchField().set_text(newer);
    ASSERT_TRUE(waitUntil([&] { return !controller->isListing(); }));
    EXPECT_EQ(shown(), expected(newer));
    EXPECT_EQ(std::count(given.counts.begin(), given.counts.end(), expected(older).size()), 0) << "the earlier search's rows were shown";

    // Typed key by key while the searches before are made: the whole text's rows.
    controller->searchField().set_text("");
    ASSERT_TRUE(waitUntil([&] { return !controller->isListing(); }));
    controller->focusSearch();
    ASSERT_TRUE(xdotool(*window, "type --delay 15 'number 2999'"));
    ASSERT_TRUE(waitUntil([&] { return controller->searchField().get_text() == "number 2999" && !controller->isListing(); }))
        << controller->searchField().get_text();
    EXPECT_EQ(shown(), expected("number 2999"));

    // A change of the history, then a search before the reload is made: the search lists the changed history.
    controller->searchField().set_text("number 299");
    auto changed = stored;
    changed.erase(changed.begin() + 29'995);
    history = std::make_shared<const HistoryList>(changed);
    held.announce();
    controller->searchField().set_text("number 2999");
    ASSERT_TRUE(waitUntil([&] { return !controller->isListing(); }));
    EXPECT_EQ(controller->listing().visitCount, static_cast<std::size_t>(kPages - 1));
    const auto afterChange = expected("number 2999");
    EXPECT_EQ(std::count(afterChange.begin(), afterChange.end(), "visit:" + address(29'995)), 0);
    EXPECT_EQ(shown(), afterChange);
    g_signal_handler_disconnect(listModel, watch);

    controller->searchField().set_text("");
    ASSERT_TRUE(waitUntil([&] { return !controller->isListing(); }));
    held.list = nullptr;
    window->close();
    test::settleMainLoop();
}

}  // namespace
}  // namespace quenmar
