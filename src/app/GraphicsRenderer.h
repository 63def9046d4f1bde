#pragma once
// Which renderer GTK draws windows with. Without a GPU render node, GL is software rendering on the CPU,
// where GTK's GL renderer takes seconds to set up and a long first frame for every new window, while its
// cairo renderer draws the same windows at once. A renderer the user chose is kept.
#include <optional>
#include <string>

#include "foundation/RenderNode.h"

namespace quenmar {

inline constexpr const char* kRendererVariable = "GSK_RENDERER";

// The value to give GSK_RENDERER before GTK starts, or nothing to leave GTK's own choice.
// userChoice: the variable's current value, when set.
std::optional<std::string> rendererToUse(const std::optional<std::string>& userChoice, bool hasRenderNode);

// Sets GSK_RENDERER for this process when rendererToUse asks for it; answers what it set.
std::optional<std::string> chooseGraphicsRenderer();

}  // namespace quenmar
