#pragma once
// The workspace's own keyboard shortcuts: tab selection by number ("selectTab1" … "selectTab9") and the
// alternate back and forward keys, matched against the user's effective bindings; and the order in
// which a window's content routes a key: tab chords before the page, the window's handler after it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/BrowserShortcut.h"

namespace quenmar {

struct WorkspaceKeyBindings {
    std::function<bool()> isRecording;
    std::function<std::optional<BrowserShortcut>(const std::string&)> binding;
};

struct WorkspaceKeyActions {
    std::function<void(int)> selectTab;  // given: tab numbers 1...9 are matched
    std::function<void()> back;          // given only while going back is possible
    std::function<void()> forward;
};

// Matches a pressed key (nothing for an event that is no one-character key-down) and runs the action.
// Command-Left and Command-Right are left to a focused text field, which moves its insertion point.
bool performWorkspaceKeyEquivalent(const std::optional<BrowserShortcut>& pressed, bool textFieldHasFocus,
                                   const WorkspaceKeyBindings& bindings, const WorkspaceKeyActions& actions);

// The first n whose "selectTab<n>" binding the key matches; nothing while a shortcut is being recorded.
std::optional<int> matchingTabNumber(const std::optional<BrowserShortcut>& pressed, const WorkspaceKeyBindings& bindings);

// A key as the window content sees it: its binding and an identity that is the same at every stage of
// one press's dispatch.
struct HostKeyEvent {
    std::optional<BrowserShortcut> shortcut;
    std::uint64_t identity = 0;
};

// The routing of the window content: a tab chord (and the alternate back and forward keys while the page's
// focus is in no text field) goes to the window's handler before the page; anything
// else goes to the page first and then to the handler. The handler is asked at most once per key press
// (by its identity): a tab chord it declined is not offered again after the page, nor when the page hands
// the same press back for another pass.
class HostKeyRouting {
public:
    WorkspaceKeyBindings bindings;
    std::function<bool(const HostKeyEvent&)> onKeyEquivalent;

    // Before the page; true when the key is handled. A page whose focus is in no text field would keep the
    // alternate back and forward keys for itself: with `pageHasFocusOutsideText` they go to the handler first.
    bool beforePage(const HostKeyEvent& event, bool pageHasFocusOutsideText = false);
    // After the page left the key unhandled.
    bool afterPage(const HostKeyEvent& event);
    // The whole route, with a page that answers whether it handled the key (no page: not asked).
    bool route(const HostKeyEvent& event, const std::function<bool(const HostKeyEvent&)>& page);

private:
    bool askOnce(const HostKeyEvent& event);
    std::optional<std::uint64_t> asked_;
};

}  // namespace quenmar
