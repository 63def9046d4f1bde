#pragma once
// The question an extension's run-time request for more access puts to the user: one confirmation that
// names the extension, lists what it asks for in a stable order and says the access lasts one hour.
#include <string>

#include "extensions/engine/api/PermissionsApi.h"
#include "foundation/Dialogs.h"

namespace quenmar {

// How long access granted at run time lasts, from the user's answer.
inline constexpr double kAdditionalAccessSeconds = 3600;

// The list of the request: one bullet line per permission, then per host pattern, each group in
// ascending order; the fixed sentence for an empty request.
std::string additionalAccessList(const ExtensionPermissionSet& wanted);

// The whole alert: "Allow <name> additional access?", the list and the one-hour sentence, the buttons
// "Allow for One Hour" and "Cancel" (index 0 allows).
AlertRequest additionalAccessAlert(const std::string& displayName, const ExtensionPermissionSet& wanted);

}  // namespace quenmar
