#pragma once
// A browser window's part in the saved session: its record and the tabs worth keeping, the restore of a
// record into the window, and a save asked for whenever the window is resized or changes full screen.
#include <optional>
#include <utility>
#include <vector>

#include "data/BrowserSession.h"
#include "data/RecentlyClosed.h"
#include "foundation/WeakReference.h"
#include "workspace/gtk/PinnedTabs.h"
#include "workspace/gtk/WindowFrameMemory.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class SessionRecording {
public:
    SessionRecording(WorkspaceWindowContext& window, PinnedTabs& pins, WindowFrameMemory& frame);
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;

    // Saves follow the window's size and full-screen state from now on.
    void observeWindow();
    // Nothing for app and popup windows, windows not made yet and windows with nothing to keep.
    std::optional<BrowserSessionWindow> sessionWindow();
    // The tabs a record keeps, with their addresses.
    std::vector<std::pair<WorkspaceTab*, Url>> sessionTabs();
    // Lays the record onto the window's tabs (browser windows only), each tab with its page state if given.
    void restoreWindow(const BrowserSessionWindow& record, const std::vector<PageStateRef>& interactionStates);

private:
    WorkspaceWindowContext& window_;
    PinnedTabs& pins_;
    WindowFrameMemory& frame_;
    WeakAnchor<SessionRecording> anchor_{this};
};

}  // namespace quenmar
