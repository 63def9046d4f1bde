#pragma once
// Resource texts compiled into the program (the files under resources/extensions/). Extension package
// preparation hashes and writes them, so they must not depend on an intact bundle folder at run time.
#include <optional>
#include <string_view>

namespace quenmar {

// The bytes of resources/<relativePath>, or nothing when it was not embedded.
std::optional<std::string_view> embeddedResource(std::string_view relativePath);

}  // namespace quenmar
