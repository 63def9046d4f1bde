#pragma once
#include <initializer_list>
#include <string>

namespace quenmar {

// Replaces each "%s" of a (translated) format with the next argument, in order; never interprets anything
// else, so a translation cannot turn a page-supplied argument into a format.
std::string fillPlaceholders(const std::string& format, std::initializer_list<std::string> arguments);

}  // namespace quenmar
