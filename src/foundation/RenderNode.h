#pragma once
// Whether this machine has a GPU render node. Without one, every GL context is software rendering on the CPU.
#include <algorithm>
#include <string>

#include "foundation/FileOperations.h"

namespace quenmar {

inline constexpr const char* kRenderNodeFolder = "/dev/dri";

// True when the folder holds a render node ("renderD128", …).
inline bool hasRenderNode(const std::string& folder = kRenderNodeFolder) {
    const auto names = FileOperations::system().listDirectory(folder);
    if (!names) return false;
    return std::any_of(names->begin(), names->end(), [](const std::string& name) { return name.starts_with("renderD"); });
}

}  // namespace quenmar
