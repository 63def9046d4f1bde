#pragma once
// Every API namespace module the engine serves besides its own runtime namespace, made in one place.
#include <memory>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/BrowserExtensionHost.h"

namespace quenmar {

// `events` delivers the modules' events to the extensions' documents (the engine, once made); `host`
// answers notifications and idle and must outlive the modules.
std::vector<std::unique_ptr<ExtensionApi>> makeExtensionApiModules(ExtensionEventSink& events, BrowserExtensionHost& host);

// The namespaces over the program's browser windows (tabs, windows, the toolbar button, scripting, navigation),
// appended to `modules`; none while no ExtensionWindowHost is installed.
void appendBrowserWindowApis(std::vector<std::unique_ptr<ExtensionApi>>& modules, ExtensionEventSink& events);

}  // namespace quenmar
