#pragma once
// Interface texts: the English text is the message id, the comment names its context for translators.
#include <string>

namespace quenmar {

inline constexpr const char* kTextDomain = "quenmar";

std::string localized(const char* text, const char* comment);

}  // namespace quenmar

// xgettext --keyword=QM_TR:1,2c
#define QM_TR(text, comment) ::quenmar::localized(text, comment)
