#pragma once
// The extension's toolbar action in the front browser window: its popup (the shipped password manager's
// at the focused page field), onClicked, keyboard commands, and the popup closing when the action changes.
#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/InternalBridge.h"
#include "foundation/Result.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionActionPopups {
public:
    explicit ExtensionActionPopups(WebExtensionEngine& engine) : engine_(engine) {}

    Status openPopup(const std::string& recordId);
    void openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply);
    void performAction(const std::string& recordId);
    void actionUpdated(const std::string& recordId);
    void runCommand(const std::string& recordId, const std::string& name);

private:
    // The popup page of the action for the current tab; empty when clicking reports onClicked instead,
    // nothing when the action is disabled there.
    std::optional<std::string> currentPopup(const std::string& recordId);

    WebExtensionEngine& engine_;
};

}  // namespace quenmar
