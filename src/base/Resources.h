#pragma once
// Text resources of the bundle (page scripts, style sheets): Contents/Resources of the running bundle,
// or the folder named by QUENMAR_RESOURCES_DIR (tests that run outside a bundle).
#include <optional>
#include <string>

namespace quenmar {

std::optional<std::string> resourceText(const std::string& relativePath);
// The path of a resource file that exists, for callers that load it themselves.
std::optional<std::string> resourcePath(const std::string& relativePath);

}  // namespace quenmar
