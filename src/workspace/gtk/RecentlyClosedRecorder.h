#pragma once
// A browser window's side of the recently closed list: its closed tabs and, when it closes, the window
// itself go into the list; a closed tab comes back into the window.
#include <cstddef>
#include <functional>
#include <memory>

#include "data/RecentlyClosed.h"
#include "workspace/gtk/SessionRecording.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class RecentlyClosedRecorder {
public:
    // workspace: the window as the list keeps it (weakly).
    RecentlyClosedRecorder(WorkspaceWindowContext& window, SessionRecording& session,
                           std::function<std::shared_ptr<RecentlyClosedWorkspace>()> workspace);
    RecentlyClosedRecorder(const RecentlyClosedRecorder&) = delete;
    RecentlyClosedRecorder& operator=(const RecentlyClosedRecorder&) = delete;

    void recordClosedTab(WorkspaceTab& tab, std::size_t index);
    void reopenClosedTab(const RecentlyClosedTab& closed, bool inSameWindow);
    // A private tab closed: its entries go once no window uses its data store.
    void privateTabClosed();
    // The window has left the open list: a browser window is remembered with its session record and the
    // page states of the tabs the record keeps; entries nothing can reopen any more go.
    void windowWillClose();

private:
    WorkspaceWindowContext& window_;
    SessionRecording& session_;
    std::function<std::shared_ptr<RecentlyClosedWorkspace>()> workspace_;
};

}  // namespace quenmar
