#pragma once
// Every API namespace module the engine serves besides its own runtime namespace, made in one place.
#include <memory>
#include <vector>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

// `events` delivers the modules' events to the extensions' documents (the engine, once made).
std::vector<std::unique_ptr<ExtensionApi>> makeExtensionApiModules(ExtensionEventSink& events);

}  // namespace quenmar
