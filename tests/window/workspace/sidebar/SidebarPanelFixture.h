#pragma once
// The sidebar panel on its own in an undecorated window of 280 x 600: ten tabs (the fourth private) and
// three saved links at the top level.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "foundation/gtk/ContextClick.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// Three saved links at the top level, each a 30-point row.
class ThreeSavedRoots : public SavedLinksList {
public:
    ThreeSavedRoots() {
        for (const char* title : {"News", "Docs", "Music"}) {
            auto* label = Gtk::make_managed<Gtk::Label>(title);
            label->set_size_request(-1, 30);
            label->set_xalign(0);
            list_.append(*label);
            rows_.push_back(label);
        }
        // A row menu of its own, opened as the real outline opens its menu.
        list_.add_controller(makeContextClick([this](double, double) { ++rowMenus; }));
    }
    Gtk::Widget& outlineView() override { return list_; }
    int rootCount() const override { return 3; }
    int rowCount() const override { return 3; }
    void setQuery(const std::string&) override {}
    Glib::RefPtr<Gio::MenuModel> contextMenuForEmptyArea() override { return emptyAreaMenu; }
    void createFolder() override { ++foldersCreated; }
    // A 16-point icon at the start of the row named by the id; the links have no other rows.
    std::optional<Gdk::Rectangle> iconFrame(const std::string& linkID) override {
        for (auto* row : rows_) {
            double x = 0, y = 0;
            if (std::string(row->get_text()) == linkID && row->translate_coordinates(list_, 0, 7, x, y))
                return Gdk::Rectangle(int(x), int(y), 16, 16);
        }
        return std::nullopt;
    }

    Gtk::Label& row(int index) { return *rows_.at(std::size_t(index)); }

    Glib::RefPtr<Gio::MenuModel> emptyAreaMenu;
    int foldersCreated = 0;
    int rowMenus = 0;

private:
    Gtk::ListBox list_;
    std::vector<Gtk::Label*> rows_;
};

struct Frame {
    int x, y, width, height;
    bool operator==(const Frame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << "(" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ")";
}

// The widget's allocation (its border box) in the ancestor's coordinates.
Frame frameIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    const auto a = widget.get_allocation();
    double x = 0, y = 0;
    if (auto* parent = widget.get_parent()) parent->translate_coordinates(ancestor, a.get_x(), a.get_y(), x, y);
    return {int(std::lround(x)), int(std::lround(y)), a.get_width(), a.get_height()};
}

// A frame of the layout (y upwards) in GTK coordinates of a panel of the given height.
Frame flipped(const Rect& r, double height) {
    return {int(r.x), int(height - r.y - r.height), int(r.width), int(r.height)};
}

class WorkspaceSidebarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        settings = Gtk::Settings::get_default();
        darkBefore = settings->property_gtk_application_prefer_dark_theme().get_value();
        doubleClickBefore = settings->property_gtk_titlebar_double_click().get_value();
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(280, 600);
        window->set_resizable(false);
        auto savedList = std::make_unique<ThreeSavedRoots>();
        saved = savedList.get();
        panel = Gtk::make_managed<WorkspaceSidebarView>(std::move(savedList));
        window->set_child(*panel);
        for (int i = 0; i < 10; ++i) {
            WorkspaceTabSummary tab;
            tab.id = "T" + std::to_string(i);
            tab.title = "Tab number " + std::to_string(i);
            tab.detail = "example.com/" + std::to_string(i);
            tab.url = Url::parse("https://example.com/" + std::to_string(i));
            tab.isPrivate = i == 3;
            panel->allTabs.push_back(tab);
        }
        panel->selectedTabID = "T0";
        panel->showsTabShortcutHints = true;
        panel->applyPins();
        panel->applyTabs();
    }
    void TearDown() override {
        settings->property_gtk_application_prefer_dark_theme() = darkBefore;
        settings->property_gtk_titlebar_double_click() = doubleClickBefore;
        window->destroy();
        window.reset();
    }
    void show() {
        // A window mapped under the pointer gets no crossing for it: start with the pointer elsewhere.
        ASSERT_TRUE(xdotool("mousemove 1200 1000"));
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitUntil([&] { return panel->tabsList().cellAt(2) != nullptr; }, 5));
        ASSERT_TRUE(waitForPaint(*panel));
        letTimePass(0.3);  // the rows' hover state follows the pointer's first motion; nothing tells when
    }

    Glib::RefPtr<Gtk::Settings> settings;
    bool darkBefore = false;
    Glib::ustring doubleClickBefore;
    std::unique_ptr<Gtk::Window> window;
    WorkspaceSidebarView* panel = nullptr;
    ThreeSavedRoots* saved = nullptr;
};

}  // namespace
}  // namespace quenmar::test
