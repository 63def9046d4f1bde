#pragma once
// The confirmation alert of extension operations: a short detail is the alert's text, a long one is
// shown in a scrolling box under a fixed hint.
#include <string>

#include "foundation/Dialogs.h"

namespace quenmar {

inline constexpr std::size_t kMaximumInlineDetailCharacters = 700;
inline constexpr std::size_t kMaximumInlineDetailLines = 14;

// Buttons: the confirm button first, then "Cancel"; only index 0 confirms.
AlertRequest confirmationAlert(const std::string& title, const std::string& detail, const std::string& confirmButton);

}  // namespace quenmar
