/*
 * Answers from the given facts alone; a private tab passes only with private access.
 */
#include "extensions/engine/ActionPopupRule.h"

namespace quenmar {

bool closesPopupAndPerformsAction(const ActionPopupFacts& facts) {
    if (facts.uniqueIdentifier != kPopupToClickStoreIdentifier) return false;
    if (!facts.popupVisible || facts.presentsPopup) return false;
    // Two missing tabs would compare equal, so a missing popup tab is refused first.
    if (!facts.popupTab || facts.popupTab != facts.currentTab) return false;
    return !facts.tabIsPrivate || facts.hasPrivateAccess;
}

}  // namespace quenmar
