#pragma once
// Pages of tabs opened in the background, loaded one tab per turn of the main loop: a burst of addresses
// from outside makes its web views (each starts a web process) over many turns, never all in one.
#include <glib.h>

#include <deque>
#include <string>

#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class BackgroundTabLoads {
public:
    explicit BackgroundTabLoads(WorkspaceWindowContext& window) : window_(window) {}
    ~BackgroundTabLoads();
    BackgroundTabLoads(const BackgroundTabLoads&) = delete;
    BackgroundTabLoads& operator=(const BackgroundTabLoads&) = delete;

    // The tab waits with its address (pendingURL); it loads on a later turn unless it was shown or closed first.
    void add(const std::string& tabID);
    bool isEmpty() const { return queue_.empty(); }

private:
    void loadNext();

    WorkspaceWindowContext& window_;
    std::deque<std::string> queue_;
    guint source_ = 0;
};

}  // namespace quenmar
