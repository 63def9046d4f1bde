#pragma once
// One password manager (the store identifier below) turns its toolbar action from a popup into a click
// while its popup is open, and waits for that click: the popup closes and the action runs for the tab,
// when the popup belongs to the tab in front and the extension may act on it.
#include <cstdint>
#include <optional>
#include <string>

namespace quenmar {

inline constexpr const char* kPopupToClickStoreIdentifier = "aeblfdkhhhdcdjpifhhbdiojplfjncoa";

struct ActionPopupFacts {
    std::string uniqueIdentifier;          // the store identifier, else the record's
    bool popupVisible = false;
    std::optional<std::int64_t> popupTab;  // the tab the popup was opened for
    std::optional<std::int64_t> currentTab;
    bool presentsPopup = false;            // the action, for the popup's tab, after the update
    bool tabIsPrivate = false;
    bool hasPrivateAccess = false;
};

bool closesPopupAndPerformsAction(const ActionPopupFacts& facts);

}  // namespace quenmar
