// A workspace window turned into a single-site app window: no tab list, no quick open, no developer
// tools, the page under a hidden title bar with only the window buttons over it.
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

void WorkspaceController::configureAsApp(const QMItemRef& item, const std::string& name) {
    isApp_ = true;
    pageArea_.setTutorialVisible(false);
    hideQuickOpen();
    app_.configure(item, name, window(), windowChrome_.view());
    applySettings();
    layout_->setTabsVisible(false);
}

}  // namespace quenmar
