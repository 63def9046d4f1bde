#pragma once
// The engine with the API namespaces in it: the namespaces' toolkit side (content rules, request events,
// context menus, keyboard commands, the access prompt, private cookie stores) wired to the engine's tabs
// and extensions. The engine knows none of them; it asks through ExtensionApiHooks.
#include <memory>

#include "extensions/engine/gtk/WebExtensionEngine.h"

namespace quenmar {

// makeModules: every API namespace besides the engine's own runtime (makeExtensionApiModules).
std::unique_ptr<WebExtensionEngine> makeWebExtensionEngine(const WebExtensionEngine::ModuleFactory& makeModules);

}  // namespace quenmar
