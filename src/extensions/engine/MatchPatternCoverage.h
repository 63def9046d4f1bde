#pragma once
// Whether one host match pattern grants everything another asks for.
#include <set>
#include <string>

namespace quenmar {

// "<all_urls>" covers every web pattern; "*" as scheme covers http and https; "*.host" covers the host and
// its subdomains; the path is a glob over the requested path.
bool matchPatternCovers(const std::string& granted, const std::string& requested);
bool anyMatchPatternCovers(const std::set<std::string>& granted, const std::string& requested);

}  // namespace quenmar
