/*
 * Decides which pressed keys the workspace takes, and whether the page or the window's handler is
 * asked first. route runs beforePage, the page and afterPage in turn and stops at the first that
 * handles the key; both of its own stages end in askOnce, which offers one press to the handler a
 * single time. While a shortcut is being recorded, no binding matches here.
 */
#include "workspace/chrome/WorkspaceKeyMatching.h"

namespace quenmar {
namespace {

bool matches(const std::optional<BrowserShortcut>& pressed, const std::optional<BrowserShortcut>& bound) {
    return pressed && bound && pressed->key() == bound->key() && pressed->modifierValue() == bound->modifierValue();
}

// An unset isRecording counts as not recording; calling an empty std::function would throw.
bool recording(const WorkspaceKeyBindings& bindings) { return bindings.isRecording && bindings.isRecording(); }

std::optional<BrowserShortcut> bindingFor(const WorkspaceKeyBindings& bindings, const std::string& id) {
    return bindings.binding ? bindings.binding(id) : std::nullopt;
}

}  // namespace

std::optional<int> matchingTabNumber(const std::optional<BrowserShortcut>& pressed, const WorkspaceKeyBindings& bindings) {
    if (!pressed || recording(bindings)) return std::nullopt;
    for (int n = 1; n <= 9; ++n)
        if (matches(pressed, bindingFor(bindings, "selectTab" + std::to_string(n)))) return n;
    return std::nullopt;
}

bool performWorkspaceKeyEquivalent(const std::optional<BrowserShortcut>& pressed, bool textFieldHasFocus,
                                   const WorkspaceKeyBindings& bindings, const WorkspaceKeyActions& actions) {
    if (recording(bindings) || !pressed) return false;
    if (actions.selectTab) {
        if (auto n = matchingTabNumber(pressed, bindings)) {
            actions.selectTab(*n);
            return true;
        }
    }
    const std::function<void()>* chosen = nullptr;
    if (matches(pressed, bindingFor(bindings, "goBackAlternate"))) chosen = &actions.back;
    else if (matches(pressed, bindingFor(bindings, "goForwardAlternate"))) chosen = &actions.forward;
    else return false;
    // An alternate key whose action is unset, as back is while there is nowhere to go, is reported
    // as unhandled, so it can travel on.
    if (!*chosen) return false;
    const char32_t key = firstScalar(pressed->key());
    const bool movesInsertionPoint = (key == special_key::leftArrow || key == special_key::rightArrow) &&
                                     (pressed->modifierValue() & modifier::command) != 0;
    if (movesInsertionPoint && textFieldHasFocus) return false;
    (*chosen)();
    return true;
}

bool HostKeyRouting::askOnce(const HostKeyEvent& event) {
    if (asked_ && *asked_ == event.identity) return false;
    // Noted before the handler runs, so that its answer makes no difference: press 7, declined
    // before the page, is not offered again after it, while press 8 is asked afresh.
    asked_ = event.identity;
    return onKeyEquivalent && onKeyEquivalent(event);
}

bool HostKeyRouting::beforePage(const HostKeyEvent& event, bool pageHasFocusOutsideText) {
    if (matchingTabNumber(event.shortcut, bindings)) return askOnce(event);
    if (pageHasFocusOutsideText && !recording(bindings) &&
        (matches(event.shortcut, bindingFor(bindings, "goBackAlternate")) ||
         matches(event.shortcut, bindingFor(bindings, "goForwardAlternate"))))
        return askOnce(event);
    return false;
}

bool HostKeyRouting::afterPage(const HostKeyEvent& event) { return askOnce(event); }

bool HostKeyRouting::route(const HostKeyEvent& event, const std::function<bool(const HostKeyEvent&)>& page) {
    if (beforePage(event)) return true;
    if (page && page(event)) return true;
    return afterPage(event);
}

}  // namespace quenmar
