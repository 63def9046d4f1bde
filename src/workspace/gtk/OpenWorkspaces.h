#pragma once
// The open workspace windows as the rest of the program finds them: in the open list's order or most
// recently focused first, the frontmost browser window, a new browser window, and the recently closed
// list's view of them.
#include <cstddef>
#include <memory>
#include <vector>

namespace quenmar {

class WorkspaceController;
class RecentlyClosedWindows;

namespace workspace_windows {

// Keeps its controller in the list of live workspace windows for as long as it exists: the open list
// holds window controllers of every kind, and this is how its workspace windows are told apart.
class Membership {
public:
    explicit Membership(WorkspaceController& controller);
    ~Membership();
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;

private:
    WorkspaceController& controller_;
};

// The registered workspace windows, in the open list's order.
std::vector<std::shared_ptr<WorkspaceController>> open();
// Indices into the list, most recently focused first; windows the application does not list are left out.
std::vector<std::size_t> frontToBack(const std::vector<std::shared_ptr<WorkspaceController>>& windows);
// The frontmost window that is neither an app nor a popup window.
std::shared_ptr<WorkspaceController> frontmostBrowserWindow();
// Made by the controller's factory when set; otherwise made, registered and shown here.
std::shared_ptr<WorkspaceController> makeNewBrowserWindow();
RecentlyClosedWindows& recentlyClosedWindows();
// At termination: every app window stores its frame now.
void saveAppWindowFrames();

}  // namespace workspace_windows
}  // namespace quenmar
