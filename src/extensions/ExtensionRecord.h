#pragma once
// One installed extension as stored in "installed.json", and the password-manager choice of
// "password-agent.json".
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileOperations.h"
#include "foundation/Result.h"

namespace quenmar {

struct ExtensionRecord {
    std::string id;  // upper-case UUID; names the package folder
    std::string name;
    std::string version;
    std::string summary;
    std::string resourceName;  // "resources" or "extension.zip"
    std::vector<std::string> permissions;
    std::vector<std::string> websiteAccess;
    bool hasOptions = false;
    bool hasAction = false;
    std::optional<std::string> storeIdentifier;
    bool isEnabled = false;
    std::optional<bool> allowsPrivateTabs;
    std::optional<std::vector<std::string>> optionalPermissions;

    bool operator==(const ExtensionRecord&) const = default;
};

// The store identifier of the password-manager extension that the browser can ship.
inline constexpr const char* kPasswordsStoreIdentifier = "pejdijmoenmkgeppbflobdenhhabjlaj";

// Compact JSON, keys in field order, optional keys only when set.
std::string encodeExtensionRecords(const std::vector<ExtensionRecord>& records);
// One bad record (missing key, wrong type, unknown resource name, no UUID) fails the whole file.
Result<std::vector<ExtensionRecord>> decodeExtensionRecords(const std::string& bytes);
// The records of the list at path; none when there is no such file.
Result<std::vector<ExtensionRecord>> loadExtensionRecords(FileOperations& files, const std::string& path);

enum class PasswordAgent { applePasswords, other };
std::string passwordAgentRawValue(PasswordAgent agent);
// One JSON string; "onePassword" reads as other.
Result<PasswordAgent> decodePasswordAgent(const std::string& bytes);

// 32 letters 'a' to 'p'.
bool isValidStoreIdentifier(const std::string& text);

}  // namespace quenmar
