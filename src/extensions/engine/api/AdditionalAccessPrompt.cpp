/*
 * Builds the wording of the one-hour access question: the sorted permission and origin sets become
 * a bullet list, which is then set into a confirmation alert.
 */
#include "extensions/engine/api/AdditionalAccessPrompt.h"

#include <vector>

#include "extensions/ExtensionApproval.h"
#include "extensions/ExtensionConfirmation.h"
#include "extensions/ExtensionPackageReader.h"

namespace quenmar {

std::string additionalAccessList(const ExtensionPermissionSet& wanted) {
    // The sets are ordered already: ascending string order, whatever order the request had.
    return permissionSummary({wanted.permissions.begin(), wanted.permissions.end()}, {wanted.origins.begin(), wanted.origins.end()});
}

AlertRequest additionalAccessAlert(const std::string& displayName, const ExtensionPermissionSet& wanted) {
    // Without a display name the title reads "Allow extension additional access?"; any other name
    // goes through displayableText before it is shown.
    const auto name = displayName.empty() ? std::string("extension") : displayableText(displayName);
    return confirmationAlert("Allow " + name + " additional access?", additionalAccessList(wanted) + "\n\nAdditional access lasts for one hour.",
                             "Allow for One Hour");
}

}  // namespace quenmar
