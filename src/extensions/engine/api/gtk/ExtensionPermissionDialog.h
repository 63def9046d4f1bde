#pragma once
// Asks the user, with the shared dialogs, whether an extension may have the access it requests at run
// time. The alert belongs to the window that is active when the request comes; when that window goes
// away first, the alert goes with it and the request counts as refused. Every request is answered once.
#include "foundation/WeakReference.h"
#include <functional>
#include <memory>
#include <string>

#include "extensions/engine/api/PermissionsApi.h"

namespace quenmar {

class ExtensionPermissionDialog final : public ExtensionPermissionPrompt {
public:
    // displayName: the extension's name for a record id; isLoaded: whether it still runs when answered.
    ExtensionPermissionDialog(std::function<std::string(const std::string&)> displayName, std::function<bool(const std::string&)> isLoaded)
        : displayName_(std::move(displayName)), isLoaded_(std::move(isLoaded)) {}

    void ask(const ExtensionCaller& caller, const ExtensionPermissionSet& wanted, std::function<void(bool granted)> answer) override;

private:
    std::function<std::string(const std::string&)> displayName_;
    std::function<bool(const std::string&)> isLoaded_;
    WeakAnchor<ExtensionPermissionDialog> anchor_{this};
};

}  // namespace quenmar
