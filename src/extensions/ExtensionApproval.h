#pragma once
// The plain-text list of what an extension may do, and the title and detail of the installation approval.
#include <string>
#include <vector>

namespace quenmar {

struct ExtensionRecord;

std::string permissionSummary(const std::vector<std::string>& permissions, const std::vector<std::string>& websiteAccess);

struct ApprovalText {
    std::string title;
    std::string detail;
};

// engineErrors: the problems found in the package, listed after the compatibility warning.
ApprovalText installationApproval(const ExtensionRecord& record, const std::vector<std::string>& engineErrors);

inline constexpr const char* kInstallExtensionButton = "Install Extension";

}  // namespace quenmar
