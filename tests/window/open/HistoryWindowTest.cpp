// The History window's real widgets with real keys: day headings on screen, Delete with a history
// change that arrives after the deletion call returned, and the context menu of a row.
#include <gtest/gtest.h>

#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"
#include "open/gtk/HistoryWindowController.h"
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
    g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr);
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
    controller->loadItems = [&](std::function<void(HistorySnapshot)> done) { done(std::make_shared<const HistoryList>(stored)); };
    controller->deleteURLs = [&](const std::vector<Url>& urls) {
        deleted.push_back(urls);
        std::erase_if(stored, [&](const QMItemRef& item) { return std::find(urls.begin(), urls.end(), *Url::parse(item->content())) != urls.end(); });
        // The change is announced only after the deletion call has returned.
        MainLoopScheduler::shared().postAfter(0.2, [] { NotificationCenter::defaultCenter().post(kSystemServiceHistoryDidChange); });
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
    NotificationCenter::defaultCenter().post(kSystemServiceHistoryDidChange);
    EXPECT_TRUE(controller->needsReload());
    EXPECT_EQ(controller->listing().visitCount, 4u);
    HistoryWindowController::showHistory();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(waitUntil([&] { return controller->listing().visitCount == 3u; })) << controller->listing().visitCount;
    window->close();
    test::settleMainLoop();
}

}  // namespace
}  // namespace quenmar
