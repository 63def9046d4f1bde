#include "extensions/engine/gtk/ExtensionApiModules.h"

namespace quenmar {

std::vector<std::unique_ptr<ExtensionApi>> makeExtensionApiModules(ExtensionEventSink& events) {
    std::vector<std::unique_ptr<ExtensionApi>> modules;
    // One line per namespace module, e.g. modules.push_back(std::make_unique<StorageApi>(events));
    (void)events;
    return modules;
}

}  // namespace quenmar
