#pragma once
// Keeps a window's size under an autosave name in the user defaults: a size saved earlier is given to
// the window at once, and the size is saved again half a second after the user resizes the window and
// when the window is hidden.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "base/BrowserSettingsStorage.h"
#include "foundation/JsonConventions.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class FrameAutosave {
public:
    FrameAutosave(Gtk::Window& window, std::string name, BrowserSettingsStorage& defaults);
    ~FrameAutosave();
    FrameAutosave(const FrameAutosave&) = delete;
    FrameAutosave& operator=(const FrameAutosave&) = delete;

    void saveNow();

private:
    Gtk::Window& window_;
    std::string name_;
    BrowserSettingsStorage& defaults_;
    std::optional<Rect> stored_;
    ScheduledTask pendingSave_{MainLoopScheduler::shared()};
    std::vector<sigc::connection> connections_;
};

}  // namespace quenmar
