#pragma once
// Interface texts: the English text is the message id, the comment names its context for translators.
#include <string>

namespace quenmar {

inline constexpr const char* kTextDomain = "quenmar";

std::string localized(const char* text, const char* comment);

// The contexts that texts of several files share.
inline std::string workspaceText(const char* text) { return localized(text, "Workspace interface"); }
inline std::string downloadsText(const char* text) { return localized(text, "Downloads list and controls"); }

}  // namespace quenmar

// xgettext --keyword=QM_TR:1,2c
#define QM_TR(text, comment) ::quenmar::localized(text, comment)
