#pragma once
// A window's tabs as the presentation builder reads them.
#include <memory>
#include <vector>

#include "workspace/gtk/WorkspaceTab.h"
#include "workspace/PresentationBuilder.h"

namespace quenmar {

// The page views the inputs point to live as long as this value.
struct TabPresentationInputs {
    std::vector<std::unique_ptr<PageView>> pages;
    std::vector<TabPresentationInput> tabs;
};

TabPresentationInputs tabPresentationInputs(const std::vector<std::unique_ptr<WorkspaceTab>>& tabs);

}  // namespace quenmar
