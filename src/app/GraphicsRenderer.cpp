/*
 * Applies the choice of GTK renderer to the process environment: rendererToUse is the plain rule,
 * and chooseGraphicsRenderer feeds it the current variable and writes back its answer.
 */
#include "app/GraphicsRenderer.h"

#include <glib.h>

#include <algorithm>

#include "foundation/FileOperations.h"

namespace quenmar {

std::optional<std::string> rendererToUse(const std::optional<std::string>& userChoice, bool hasRenderNode) {
    // A variable left empty chooses nothing.
    if (userChoice && !userChoice->empty()) return std::nullopt;
    if (hasRenderNode) return std::nullopt;
    return "cairo";
}

std::optional<std::string> chooseGraphicsRenderer() {
    const char* current = g_getenv(kRendererVariable);
    auto renderer = rendererToUse(current ? std::optional<std::string>(current) : std::nullopt, hasRenderNode());
    // TRUE overwrites, which matters when the variable exists but is empty.
    if (renderer) g_setenv(kRendererVariable, renderer->c_str(), TRUE);
    return renderer;
}

}  // namespace quenmar
