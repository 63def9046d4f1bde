#pragma once
// The browser session's one debounced save for the whole process: any window's change asks for it, and
// the open browser windows are written together a moment later.
#include <memory>

#include "data/BrowserSession.h"

namespace quenmar {

class SessionSaves {
public:
    static void request();
    static void saveNow();
    // At termination, after the last save: later requests are ignored.
    static void end();
    // While a restore spreads over several turns of the loop: nothing is saved until the hold is dropped,
    // so that a session half rebuilt never replaces the whole one.
    static std::shared_ptr<void> hold();
    // A browser window is closing and no other browser window stays open: its record (nothing when it had
    // nothing to save) stays the session until another browser window opens, so that closing the last
    // window, which quits the program, keeps its tabs for the next start.
    static void lastWindowClosing(std::optional<BrowserSessionWindow> record);
    // The records of the open browser windows, in the order the file keeps them; with none open, the
    // last one closed.
    static BrowserSession makeSession();
};

}  // namespace quenmar
