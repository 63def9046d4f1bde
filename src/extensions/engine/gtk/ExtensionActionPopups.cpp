/*
 * Decides what the toolbar action does for the current tab and carries it out. Everything turns on
 * currentPopup(), which has three outcomes: no value means the action is disabled, an empty string
 * means a click is reported as an event, and anything else is the page to show. Clicks and action
 * shortcuts meet in performAction(), which either opens the popup or dispatches the click.
 * openPopup() also records the tab it opened for, which actionUpdated() later compares with the
 * current one.
 */
#include "extensions/engine/gtk/ExtensionActionPopups.h"

#include "extensions/ExtensionFailure.h"
#include "extensions/engine/ActionPopupRule.h"
#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "extensions/engine/gtk/ExtensionTabAttachment.h"
#include "extensions/engine/gtk/PasswordPopups.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "foundation/Logger.h"

namespace quenmar {

void ExtensionActionPopups::openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) {
    auto* extension = engine_.find(recordId);
    const auto popup = extension ? currentPopup(recordId) : std::nullopt;
    // A missing extension, a disabled action and an action without a popup page all get the same
    // failure.
    if (!popup || popup->empty()) return reply(extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText));
    // The path is appended to the base URL as plain text, so leading slashes are removed first:
    // "/popup/index.html" is joined as "popup/index.html".
    auto path = *popup;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    engine_.passwordPopups_->request(recordId, extension->configuration.baseURL, extension->configuration.baseURL + path,
                             std::move(pairing), [reply = std::move(reply)](Status shown) {
                                 // Success is answered with a JSON null, as there is nothing to
                                 // return but the fact that it was shown.
                                 if (shown) reply(nlohmann::json());
                                 else reply(shown.error());
                             });
}

// With no current tab the lookup is made without a tab id.
std::optional<std::string> ExtensionActionPopups::currentPopup(const std::string& recordId) {
    auto* view = ExtensionPageWindows::currentTabView();
    return engine_.apis_->actionPopup(recordId, view ? engine_.tabIdOf(view) : std::nullopt);
}

Status ExtensionActionPopups::openPopup(const std::string& recordId) {
    auto* extension = engine_.find(recordId);
    const auto popup = extension ? currentPopup(recordId) : std::nullopt;
    if (!popup || popup->empty()) return extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText);
    auto path = *popup;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    auto* view = ExtensionPageWindows::currentTabView();
    // Set before either way of presenting, so that actionUpdated() can tell which tab the popup
    // belongs to. It is cleared when there is no current tab.
    extension->popupTab = view ? engine_.tabIdOf(view) : std::nullopt;
    if (engine_.isBundledPasswords(recordId)) {
        // The password popup reports its outcome through a callback, so the success returned below
        // only means that it was requested; a later failure reaches just the log.
        engine_.passwordPopups_->present(recordId, extension->configuration.baseURL, extension->configuration.baseURL + path, [](Status shown) {
            if (!shown) QM_LOG_ERROR("Could not show the password popup: " + shown.error().message);
        });
        return success();
    }
    return engine_.pages_->presentPopup(recordId, extension->configuration.baseURL + path);
}

// Only gathers the facts; closesPopupAndPerformsAction() makes the decision. Without a current
// tab, currentTab is unset and tabIsPrivate is false.
void ExtensionActionPopups::actionUpdated(const std::string& recordId) {
    auto* extension = engine_.find(recordId);
    if (!extension || !engine_.pages_) return;
    auto* view = ExtensionPageWindows::currentTabView();
    const auto popup = currentPopup(recordId);
    ActionPopupFacts facts;
    facts.uniqueIdentifier = extension->configuration.uniqueIdentifier;
    facts.popupVisible = engine_.pages_->isPopupVisible(recordId);
    facts.popupTab = extension->popupTab;
    facts.currentTab = view ? engine_.tabIdOf(view) : std::nullopt;
    facts.presentsPopup = popup && !popup->empty();
    facts.tabIsPrivate = view && engine_.tabs_->isPrivateTab(view);
    facts.hasPrivateAccess = engine_.hasAccessToPrivateData(recordId);
    if (!closesPopupAndPerformsAction(facts)) return;
    // Closing has to come first: performAction() may open a popup for the same extension, which a
    // later close would take away again.
    engine_.pages_->closePopup(recordId);
    performAction(recordId);
}

void ExtensionActionPopups::runCommand(const std::string& recordId, const std::string& name) {
    if (!engine_.find(recordId)) return;
    // These three reserved names act like a click on the button and never reach
    // commands.onCommand. Any other name, say "toggle", is sent as that event with the name and
    // the current tab as arguments.
    if (name == "_execute_action" || name == "_execute_browser_action" || name == "_execute_page_action") return performAction(recordId);
    engine_.dispatchEvent(recordId, "commands.onCommand", nlohmann::json::array({name, engine_.tabArgument(recordId, ExtensionPageWindows::currentTabView())}));
}

void ExtensionActionPopups::performAction(const std::string& recordId) {
    const auto popup = currentPopup(recordId);
    if (!popup) return;  // disabled for this tab
    if (!popup->empty()) {
        // openPopup() looks the popup up again and can still fail; there is no caller to tell
        // here, so the failure is logged.
        if (auto shown = openPopup(recordId); !shown) QM_LOG_ERROR("Could not show the extension's popup: " + shown.error().message);
        return;
    }
    // The click is sent under both namespaces, as makeExtensionApiModules() serves the action as
    // "action" and as "browserAction".
    engine_.dispatchEvent(recordId, "action.onClicked", nlohmann::json::array());
    engine_.dispatchEvent(recordId, "browserAction.onClicked", nlohmann::json::array());
}

}  // namespace quenmar
