#pragma once
// Case folding of ASCII letters only, the same in every locale: for schemes, hosts, identifiers and keys,
// where a locale's rules (a Turkish dotless i) would make two equal names differ.
#include <string>

namespace quenmar {

inline std::string asciiLowercase(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace quenmar
