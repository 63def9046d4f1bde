// The Edit menu's text commands in a real workspace window: they follow the focus to the address field
// or the page and act there, with text typed and clicked in through the X server.
#include <gtest/gtest.h>

#include <functional>

#include "base/EditCommands.h"
#include "base/gtk/QMWindow.h"
#include "support/LoopbackServer.h"
#include "window/support/GtkTestSupport.h"
#include "window/workspace/chrome/ChromeInput.h"
#include "../web/WebTestSupport.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar::test {
namespace {

// Moves the pointer to the widget's centre, clicks, then runs the further xdotool actions, while the main
// loop keeps running.
bool clickAndRun(Gtk::Widget& widget, const std::string& actions) {
    const auto move = moveTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
    if (move.empty()) return false;
    letTimePass(0.3);  // the pointer's arrival has no event here to wait on
    return xdotool(move + " click 1 sleep 0.3 " + actions);
}

class EditCommandsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/edit", {200, "text/html", "<title>Edit</title><p id='words'>Plain words here</p><textarea id='area'></textarea>"});
        window = &windows.make();
    }
    Glib::RefPtr<Gio::SimpleAction> action(const std::string& name) {
        return std::dynamic_pointer_cast<Gio::SimpleAction>(window->window().lookup_action(name));
    }
    bool enabled(const std::string& name) { return action(name) && action(name)->get_enabled(); }
    void activate(const std::string& name) {
        ASSERT_TRUE(enabled(name)) << name;
        action(name)->activate();
    }
    std::string enabledCommands() {
        std::string list;
        for (const auto& route : kEditCommandRoutes)
            if (enabled(std::string(route.action))) list += std::string(list.empty() ? "" : " ") + std::string(route.action);
        return list;
    }

    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

TEST_F(EditCommandsWindowTest, TheAddressFieldTakesTheTextCommands) {
    window->quickOpen().show(std::nullopt);
    letTimePass(0.3);  // quick open takes the focus as it shows; nothing tells when
    GtkWidget* field = gtk_window_get_focus(GTK_WINDOW(window->window().gobj()));
    ASSERT_TRUE(field && GTK_IS_TEXT(field));
    auto* editable = GTK_EDITABLE(field);
    // Nothing typed: only paste.
    EXPECT_TRUE(waitUntil([&] { return enabledCommands() == "paste pasteAsPlainText"; }, 5)) << enabledCommands();

    ASSERT_TRUE(clickAndRun(*Glib::wrap(field), "type --delay 30 'hello world'"));
    ASSERT_TRUE(waitUntil([&] { return std::string(gtk_editable_get_text(editable)) == "hello world"; }));
    EXPECT_TRUE(waitUntil([&] { return enabledCommands() == "undo paste pasteAsPlainText selectAll"; }, 5)) << enabledCommands();

    activate("selectAll");
    int start = 0, end = 0;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(editable, &start, &end));
    EXPECT_EQ(end - start, 11);
    EXPECT_TRUE(enabled("copy") && enabled("cut"));
    activate("copy");
    EXPECT_EQ(clipboardText(), "hello world");

    gtk_editable_select_region(editable, 0, 5);
    activate("cut");
    EXPECT_EQ(std::string(gtk_editable_get_text(editable)), " world");
    EXPECT_EQ(clipboardText(), "hello");
    gtk_editable_set_position(editable, -1);
    activate("paste");
    EXPECT_TRUE(waitUntil([&] { return std::string(gtk_editable_get_text(editable)) == " worldhello"; }, 5)) << gtk_editable_get_text(editable);

    activate("undo");
    EXPECT_TRUE(waitUntil([&] { return std::string(gtk_editable_get_text(editable)) == " world"; }, 5)) << gtk_editable_get_text(editable);
    EXPECT_TRUE(enabled("redo"));
    activate("redo");
    EXPECT_TRUE(waitUntil([&] { return std::string(gtk_editable_get_text(editable)) == " worldhello"; }, 5)) << gtk_editable_get_text(editable);
}

TEST_F(EditCommandsWindowTest, ThePageTakesTheTextCommandsWhereItHasFocus) {
    window->open(server.url("/edit"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/edit")));
    auto* view = window->webView();
    ASSERT_TRUE(evaluate(view, "document.addEventListener('click', () => window.clicked = true); 'ok'"));
    ASSERT_TRUE(clickElement(view, "#words", 1, false));
    ASSERT_TRUE(waitUntil([&] { return gtk_window_get_focus(GTK_WINDOW(window->window().gobj())) == GTK_WIDGET(view); }, 5));
    // The page takes the click's release after the commands below would reach it, and a release on the text
    // collapses the selection: wait until the page has seen the whole click.
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "String(window.clicked === true)").value_or("") == "true"; }));

    // Read-only text: select all, then copy what the page selected; nothing to cut or paste into.
    ASSERT_TRUE(waitUntil([&] { return enabled("selectAll"); }, 5)) << enabledCommands();
    activate("selectAll");
    ASSERT_TRUE(waitUntil([&] { return enabled("copy"); }, 5)) << enabledCommands();
    EXPECT_FALSE(enabled("cut"));
    // The command reaches the page's process on its own way: wait for its selection.
    std::string selection;
    EXPECT_TRUE(waitUntil([&] { return (selection = evaluate(view, "window.getSelection().toString().trim()").value_or("")) == "Plain words here"; }))
        << selection;
    activate("copy");
    EXPECT_TRUE(waitUntil([&] { return clipboardText().find("Plain words here") != std::string::npos; }, 5))
        << "clipboard: \"" << clipboardText() << "\"; focus on the page: "
        << (gtk_window_get_focus(GTK_WINDOW(window->window().gobj())) == GTK_WIDGET(view)) << "; enabled: " << enabledCommands();

    // A text box of the page: typed text can be undone and redone, selected, cut and pasted back.
    ASSERT_TRUE(clickElement(view, "#area", 1, false));
    auto area = [&] { return evaluate(view, "document.getElementById('area').value").value_or("?"); };
    // The click's focus reaches the page's text box before the keys do.
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "document.activeElement && document.activeElement.id").value_or("") == "area"; }, 10));
    // Typing goes where the page's caret is.
    gchar** argv = nullptr;
    g_shell_parse_argv("xdotool type --delay 30 typed", nullptr, &argv, nullptr);
    gint status = 0;
    g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    g_strfreev(argv);
    ASSERT_TRUE(waitUntil([&] { return area() == "typed"; }, 10)) << area();
    EXPECT_TRUE(waitUntil([&] { return enabled("undo") && enabled("paste") && enabled("selectAll"); }, 5)) << enabledCommands();
    activate("selectAll");
    ASSERT_TRUE(waitUntil([&] { return enabled("cut"); }, 5)) << enabledCommands();
    activate("cut");
    EXPECT_TRUE(waitUntil([&] { return area().empty(); }, 5)) << area();
    EXPECT_TRUE(waitUntil([&] { return clipboardText() == "typed"; }, 5)) << clipboardText();
    ASSERT_TRUE(waitUntil([&] { return enabled("paste"); }, 5)) << enabledCommands();
    activate("pasteAsPlainText");
    EXPECT_TRUE(waitUntil([&] { return area() == "typed"; }, 5)) << area();
    ASSERT_TRUE(waitUntil([&] { return enabled("undo"); }, 5)) << enabledCommands();
    activate("undo");
    EXPECT_TRUE(waitUntil([&] { return area().empty(); }, 5)) << area();
    ASSERT_TRUE(waitUntil([&] { return enabled("redo"); }, 5)) << enabledCommands();
    activate("redo");
    EXPECT_TRUE(waitUntil([&] { return area() == "typed"; }, 5)) << area();
}

// A page slow to take each key has the typed letters queued for it when Select All is pressed by its key:
// the command takes effect after them, so what is typed next replaces all of the text, not only the letters
// the page had taken by then.
TEST_F(EditCommandsWindowTest, ACommandKeyActsAfterTheKeysTypedBeforeIt) {
    server.route("/slow", {200, "text/html",
                           "<title>Slow</title><textarea id='area'></textarea><script>"
                           "area.addEventListener('keydown', () => { const until = Date.now() + 250; while (Date.now() < until); });"
                           "</script>"});
    testApplication().set_accels_for_action("win.selectAll", {"<Control>a"});
    struct KeysGone {
        ~KeysGone() { testApplication().set_accels_for_action("win.selectAll", {}); }
    } keysGone;
    window->open(server.url("/slow"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/slow")));
    auto* view = window->webView();
    ASSERT_TRUE(clickElement(view, "#area", 1, false));
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "document.activeElement && document.activeElement.id").value_or("") == "area"; }, 10));
    ASSERT_TRUE(waitUntil([&] { return gtk_window_get_focus(GTK_WINDOW(window->window().gobj())) == GTK_WIDGET(view); }, 5));
    ASSERT_TRUE(waitUntil([&] { return enabled("selectAll"); }, 5)) << enabledCommands();

    ASSERT_TRUE(xdotool("type --delay 30 abc"));
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type X"));
    auto area = [&] { return evaluate(view, "document.getElementById('area').value").value_or("?"); };
    EXPECT_TRUE(waitUntil([&] { return area() == "X"; }, 10)) << area();
}

TEST_F(EditCommandsWindowTest, AButtonWithFocusTakesNoTextCommands) {
    window->quickOpen().show(std::string("some text"));
    letTimePass(0.3);  // quick open takes the focus as it shows; nothing tells when
    EXPECT_TRUE(waitUntil([&] { return enabled("copy") && enabled("selectAll"); }, 5)) << enabledCommands();
    // The focus moves on to the new-tab button, which holds no text.
    std::function<Gtk::Widget*(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> Gtk::Widget* {
        if (widget.get_name() == "sidebar-new-tab") return &widget;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = find(*child)) return found;
        return nullptr;
    };
    auto* button = find(window->window());
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->grab_focus());
    EXPECT_TRUE(waitUntil([&] { return enabledCommands().empty(); }, 5)) << enabledCommands();
}

}  // namespace
}  // namespace quenmar::test
