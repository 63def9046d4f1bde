// The Default Browser row of the General page. The desktop is asked off the main thread; the row shows the
// last answer and follows each new one.
#include "settings/gtk/SettingsWindowController.h"

namespace quenmar {

void SettingsWindowController::updateDefaultBrowserState() {
    if (isGeneratedApp_) return;
    showDefaultBrowserRow();
    if (isChangingDefaultBrowser_ || isQueryingDefaultBrowser_) return;
    isQueryingDefaultBrowser_ = true;
    defaultBrowser_.query(anchor_.ref().bind([](SettingsWindowController& self, DefaultBrowserRegistry::Answer answer) {
        self.isQueryingDefaultBrowser_ = false;
        self.defaultBrowserAnswer_ = std::move(answer);
        self.showDefaultBrowserRow();
    }));
}

void SettingsWindowController::showDefaultBrowserRow() {
    const auto row = defaultBrowserRow(isChangingDefaultBrowser_, defaultBrowserAnswer_);
    defaultBrowserButton_.set_label(row.buttonTitle);
    defaultBrowserButton_.set_sensitive(row.buttonEnabled);
    // A refusal stays visible while this browser is still not the default.
    if (defaultBrowserError_ && !isChangingDefaultBrowser_ && !defaultBrowserAnswer_.isDefaultBrowser) {
        defaultBrowserExplanation_.set_text(defaultBrowserErrorText(*defaultBrowserError_));
    } else {
        defaultBrowserExplanation_.set_text(row.status);
    }
}

void SettingsWindowController::makeDefaultBrowser() {
    if (isGeneratedApp_ || isChangingDefaultBrowser_) return;
    isChangingDefaultBrowser_ = true;
    defaultBrowserError_.reset();
    showDefaultBrowserRow();
    defaultBrowser_.makeDefault(anchor_.ref().bind([](SettingsWindowController& self, std::optional<std::string> error) {
        self.isChangingDefaultBrowser_ = false;
        self.defaultBrowserError_ = std::move(error);
        self.isQueryingDefaultBrowser_ = false;
        self.updateDefaultBrowserState();
    }));
}

}  // namespace quenmar
