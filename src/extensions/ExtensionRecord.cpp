/*
 * Converts the installed-extension list and the password-manager choice between their types and
 * text. Decoding is strict: decodeExtensionRecords parses the list and passes its items to
 * decodeRecord, and the first defect ends the work with an error from corrupt, so a caller gets
 * the whole list or none of it. Encoding leaves out unset optional fields, and decoding reads a
 * missing optional key as unset, so the two agree.
 */
#include "extensions/ExtensionRecord.h"

#include <nlohmann/json.hpp>

#include "extensions/ChromeWebStore.h"
#include "foundation/JsonConventions.h"
#include "extensions/LocalExtensionImport.h"

namespace quenmar {
namespace {

using nlohmann::json;

// The reason, often just the key at fault, ends up in parentheses after a fixed sentence.
Error corrupt(const std::string& why) { return Error{"The file \"installed.json\" couldn't be opened because it isn't in the correct format. (" + why + ")", 259}; }

// The key serves the error text alone. An empty list is accepted.
Result<std::vector<std::string>> stringList(const json& value, const char* key) {
    if (!value.is_array()) return corrupt(std::string(key) + " is not a list");
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return corrupt(std::string(key) + " holds a non-string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<ExtensionRecord> decodeRecord(const json& object) {
    if (!object.is_object()) return corrupt("record is not an object");
    ExtensionRecord record;
    // This helper and the next return false for a missing key and for a wrong type alike, and
    // leave the target untouched then.
    const auto string = [&](const char* key, std::string& out) -> bool {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    const auto boolean = [&](const char* key, bool& out) -> bool {
        auto it = object.find(key);
        if (it == object.end() || !it->is_boolean()) return false;
        out = it->get<bool>();
        return true;
    };
    std::string id;
    if (!string("id", id)) return corrupt("id");
    // The record keeps the canonical spelling instead of the one in the file, since
    // sweepStoreFolder takes a folder for a package under that spelling alone.
    auto canonical = canonicalUuid(id);
    if (!canonical) return corrupt("id is no UUID");
    record.id = *canonical;
    if (!string("name", record.name) || !string("version", record.version) || !string("summary", record.summary) ||
        !string("resourceName", record.resourceName)) {
        return corrupt("missing text field");
    }
    // PackageFiles::open tells a folder from an archive by this name, so any other value is
    // refused.
    if (record.resourceName != kImportedFolderName && record.resourceName != kImportedArchiveName) return corrupt("resourceName");
    // Both keys are required, though their lists may be empty. The pairs carry pointers to the
    // record's fields, which the loop fills.
    for (const auto& [key, target] : {std::pair{"permissions", &record.permissions}, std::pair{"websiteAccess", &record.websiteAccess}}) {
        auto it = object.find(key);
        if (it == object.end()) return corrupt(key);
        QM_TRY(auto list, stringList(*it, key));
        *target = std::move(list);
    }
    if (!boolean("hasOptions", record.hasOptions) || !boolean("hasAction", record.hasAction) || !boolean("isEnabled", record.isEnabled)) {
        return corrupt("missing flag");
    }
    // From here on the keys are optional: absent or null leaves the field unset, while any other
    // type than the expected one fails the record.
    if (auto it = object.find("storeIdentifier"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return corrupt("storeIdentifier");
        record.storeIdentifier = it->get<std::string>();
    }
    if (auto it = object.find("allowsPrivateTabs"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean()) return corrupt("allowsPrivateTabs");
        record.allowsPrivateTabs = it->get<bool>();
    }
    if (auto it = object.find("optionalPermissions"); it != object.end() && !it->is_null()) {
        QM_TRY(auto list, stringList(*it, "optionalPermissions"));
        record.optionalPermissions = std::move(list);
    }
    return record;
}

}  // namespace

std::string encodeExtensionRecords(const std::vector<ExtensionRecord>& records) {
    // ordered_json keeps each record's keys in field order.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& record : records) {
        nlohmann::ordered_json object;
        object["id"] = record.id;
        object["name"] = record.name;
        object["version"] = record.version;
        object["summary"] = record.summary;
        object["resourceName"] = record.resourceName;
        object["permissions"] = record.permissions;
        object["websiteAccess"] = record.websiteAccess;
        object["hasOptions"] = record.hasOptions;
        object["hasAction"] = record.hasAction;
        // Unset fields are left out, but a false or an empty list that was set is written, so the
        // difference survives saving and loading.
        if (record.storeIdentifier) object["storeIdentifier"] = *record.storeIdentifier;
        object["isEnabled"] = record.isEnabled;
        if (record.allowsPrivateTabs) object["allowsPrivateTabs"] = *record.allowsPrivateTabs;
        if (record.optionalPermissions) object["optionalPermissions"] = *record.optionalPermissions;
        array.push_back(std::move(object));
    }
    // Compact output without line breaks. With the replace handler, bytes that are not UTF-8
    // become U+FFFD; the default handler would throw on them.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::vector<ExtensionRecord>> decodeExtensionRecords(const std::string& bytes) {
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return corrupt("not JSON");
    if (!value.is_array()) return corrupt("not a list");
    std::vector<ExtensionRecord> records;
    for (const auto& item : value) {
        // Returns at the first bad record and drops those decoded before it: a defect in the
        // second of three leaves no records at all.
        QM_TRY(auto record, decodeRecord(item));
        records.push_back(std::move(record));
    }
    return records;
}

Result<std::vector<ExtensionRecord>> loadExtensionRecords(FileOperations& files, const std::string& path) {
    // No file means an empty list, while a file of zero bytes is an error because it is not JSON.
    if (!files.exists(path)) return std::vector<ExtensionRecord>{};
    // A small file, read once at start.
    QM_TRY(const auto bytes, files.readFile(path, 64 * 1024 * 1024));
    return decodeExtensionRecords(bytes);
}

// Gives the bare word. decodePasswordAgent expects a JSON string, so the quotes have to be added
// before it can be read back.
std::string passwordAgentRawValue(PasswordAgent agent) { return agent == PasswordAgent::applePasswords ? "applePasswords" : "other"; }

Result<PasswordAgent> decodePasswordAgent(const std::string& bytes) {
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded() || !value.is_string()) return Error{"The data couldn't be read because it isn't in the correct format.", 4864};
    const auto text = value.get<std::string>();
    if (text == "applePasswords") return PasswordAgent::applePasswords;
    // Two words read as one value, so writing the choice again gives "other".
    if (text == "other" || text == "onePassword") return PasswordAgent::other;
    return Error{"Unknown password manager choice", 4864};
}

bool isValidStoreIdentifier(const std::string& text) { return text.size() == 32 && !containsNonIdentifierLetters(text); }

}  // namespace quenmar
