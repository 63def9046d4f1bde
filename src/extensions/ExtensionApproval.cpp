/*
 * Builds the text a person reads before installing an extension: installationApproval filters the
 * record's permissions, permissionSummary turns them and the website patterns into bullet lines,
 * and a fixed warning and the engine's errors follow.
 */
#include "extensions/ExtensionApproval.h"

#include "extensions/ExtensionPackageReader.h"
#include "extensions/ExtensionRecord.h"
#include "foundation/Localization.h"

namespace quenmar {

std::string permissionSummary(const std::vector<std::string>& permissions, const std::vector<std::string>& websiteAccess) {
    std::string out;
    // The line break goes before each bullet except the first, so the list has no trailing
    // newline.
    const auto line = [&](const std::string& text) {
        if (!out.empty()) out += "\n";
        out += "\u2022 " + text;
    };
    for (const auto& name : permissions) {
        line(name == "nativeMessaging" ? QM_TR("Connect to installed apps, with your permission", "Native messaging permission summary")
                                       : displayableText(name));
    }
    // The pattern "<all_urls>" reads as "all websites"; other patterns are shown as written,
    // through displayableText.
    for (const auto& pattern : websiteAccess) line("Read and change data on " + (pattern == "<all_urls>" ? std::string("all websites") : displayableText(pattern)));
    return out.empty() ? "No website access or additional permissions requested." : out;
}

ApprovalText installationApproval(const ExtensionRecord& record, const std::vector<std::string>& engineErrors) {
    ApprovalText text;
    text.title = "Install " + displayableText(record.name) + "?";
    // Hosts answer only extensions they name by store identifier: a package without one (a folder, a ZIP)
    // never connects to an installed app, so the person is not told it might.
    auto permissions = record.permissions;
    // Only the local copy loses the entry; the record keeps its permission.
    if (!record.storeIdentifier || !isValidStoreIdentifier(*record.storeIdentifier))
        std::erase(permissions, std::string("nativeMessaging"));
    text.detail = "This extension will be able to:\n\n" + permissionSummary(permissions, record.websiteAccess) +
                  "\n\nChrome extension compatibility varies. Install packages only from developers you trust.";
    std::string errors;
    for (const auto& error : engineErrors) {
        if (!errors.empty()) errors += "\n";
        errors += displayableText(error);
    }
    // The heading appears only when there is error text to put under it.
    if (!errors.empty()) text.detail += "\n\nWebKit reported:\n" + errors;
    return text;
}

}  // namespace quenmar
