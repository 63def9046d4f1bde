/*
 * Builds the alert and chooses where the detail goes by its length; a long detail moves whole,
 * without being shortened.
 */
#include "extensions/ExtensionConfirmation.h"

#include <glib.h>

#include <algorithm>

#include "foundation/Localization.h"

namespace quenmar {

AlertRequest confirmationAlert(const std::string& title, const std::string& detail, const std::string& confirmButton) {
    AlertRequest alert;
    alert.title = title;
    // Counts characters, not bytes, so text with multi-byte letters does not reach the limit
    // early.
    const auto characters = static_cast<std::size_t>(g_utf8_strlen(detail.c_str(), static_cast<gssize>(detail.size())));
    // Line breaks plus one: 13 breaks make 14 lines, which still fits.
    const auto lines = static_cast<std::size_t>(std::count(detail.begin(), detail.end(), '\n')) + 1;
    if (characters <= kMaximumInlineDetailCharacters && lines <= kMaximumInlineDetailLines) {
        alert.detail = detail;
    } else {
        alert.detail = QM_TR("Review the permissions and website access requested below.", "Extension confirmation hint");
        alert.accessoryText = detail;
    }
    alert.buttons = {confirmButton, QM_TR("Cancel", "Extension confirmation cancel button")};
    alert.style = AlertStyle::warning;
    return alert;
}

}  // namespace quenmar
