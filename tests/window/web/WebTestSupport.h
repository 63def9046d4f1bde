#pragma once
// Real page web views in the test process: a registered application, fresh XDG folders, scripted dialogs,
// and helpers that run the main loop until something happens.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dialogs.h"
#include "support/Wait.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar::test {

// Fresh XDG folders, the display, scripted dialogs and a registered application; done once per process.
void ensureWebEnvironment();

// Runs a script in the page and answers its result as text (nothing on an exception).
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script);
bool isIdle(WebKitWebView* view);
// Clicks the element matching the selector with real pointer input (xdotool): button 1 or 2, optionally
// holding Ctrl. False when the element or the window cannot be found.
bool clickElement(WebKitWebView* view, const std::string& selector, int button, bool withControl);
// Waits until the view has loaded the URL (or stopped failing at it).
bool waitForLoad(WorkspaceTab& tab, const std::string& url);

Gtk::Application& testApplication();
ScriptedDialogs& scriptedDialogs();
// The fresh home folder of this test process.
const std::string& testHome();

// Windows made for a test, with page-opened windows kept too.
class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    WorkspaceController& make(bool popup = false, std::optional<WebViewConfiguration> initial = std::nullopt);
    std::vector<std::shared_ptr<WorkspaceController>>& all() { return windows_; }
    // The first tab of any window whose page is at the address; null when none is.
    WorkspaceTab* tabShowing(const std::string& uri);

private:
    std::vector<std::shared_ptr<WorkspaceController>> windows_;
};

}  // namespace quenmar::test
