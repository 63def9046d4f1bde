#pragma once
// Small helpers the namespaces share for reading the positional arguments of a call.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Result.h"

namespace quenmar::api {

// The argument at `index`, or null when the call passed fewer (a trailing undefined).
inline const nlohmann::json& argument(const nlohmann::json& arguments, std::size_t index) {
    static const nlohmann::json none;
    if (!arguments.is_array() || index >= arguments.size()) return none;
    return arguments[index];
}

inline std::size_t argumentCount(const nlohmann::json& arguments) {
    if (!arguments.is_array()) return 0;
    // Trailing nulls are undefined arguments the page left out.
    std::size_t count = arguments.size();
    while (count > 0 && arguments[count - 1].is_null()) --count;
    return count;
}

inline Error invocationError(const std::string& apiMethod, const std::string& reason) {
    return failure("Error in invocation of " + apiMethod + ": " + reason);
}

// Why a file operation failed, without the paths its message names: the person's folders are none of the
// extension's business.
inline std::string failureReasonWithoutPath(const Error& error) {
    return error.code > 0 ? std::strerror(error.code) : "The file could not be written";
}

inline bool manifestListsPermission(const nlohmann::json& manifest, const std::string& permission) {
    if (!manifest.is_object()) return false;
    auto it = manifest.find("permissions");
    if (it == manifest.end() || !it->is_array()) return false;
    for (const auto& entry : *it)
        if (entry.is_string() && entry.get<std::string>() == permission) return true;
    return false;
}

inline int manifestVersion(const nlohmann::json& manifest) {
    if (!manifest.is_object()) return 2;
    auto it = manifest.find("manifest_version");
    if (it != manifest.end() && it->is_number_integer()) return it->get<int>();
    return 2;
}

}  // namespace quenmar::api
