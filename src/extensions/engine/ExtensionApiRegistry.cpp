/*
 * Keeps the modules in one fixed list and passes calls, descriptions and lifecycle events on to
 * them. `describe` and `call` share the test in `offers`, so a namespace left out of a surface's
 * description is also refused when called from there. Loading pairs the results of `prepare` with
 * the modules by index, so both steps must see the same list in the same order.
 */
#include "extensions/engine/ExtensionApiRegistry.h"

#include <algorithm>

namespace quenmar {

ExtensionApiRegistry::ExtensionApiRegistry(std::vector<std::unique_ptr<ExtensionApi>> modules) : modules_(std::move(modules)) {}

ExtensionApi* ExtensionApiRegistry::find(const std::string& apiNamespace) const {
    for (const auto& module : modules_)
        if (module->apiNamespace() == apiNamespace) return module.get();
    return nullptr;
}

bool ExtensionApiRegistry::offers(const ExtensionApi& module, const ExtensionApiContext& context, ExtensionCaller::Surface surface) const {
    if (surface == ExtensionCaller::Surface::ContentScript && !module.availableToContentScripts()) return false;
    return module.isAvailable(context);
}

nlohmann::json ExtensionApiRegistry::describe(const ExtensionApiContext& context, ExtensionCaller::Surface surface) const {
    auto description = nlohmann::json::object();
    for (const auto& module : modules_) {
        if (!offers(*module, context, surface)) continue;
        description[module->apiNamespace()] = {{"methods", module->offeredMethods(context)},
                                               {"events", module->events()},
                                               {"bootstrap", module->bootstrap(context)}};
    }
    return description;
}

void ExtensionApiRegistry::call(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& name,
                                const nlohmann::json& arguments, ExtensionApiReply reply) const {
    // Only the first dot splits: "storage.local.get" gives "storage" and "local.get". A name
    // without a dot is all namespace and leaves the method empty.
    const auto dot = name.find('.');
    const auto apiNamespace = name.substr(0, dot);
    const auto method = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    auto* module = find(apiNamespace);
    // An unknown namespace and one withheld from this caller get the same answer.
    if (!module || !offers(*module, context, caller.surface)) {
        reply(failure("This extension does not have permission to use " + apiNamespace + "."));
        return;
    }
    const auto methods = module->methods();
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
        reply(failure("The extension API " + name + " is not available."));
        return;
    }
    // Anything but an array becomes an empty one, so a module can rely on getting a list.
    module->call(caller, method, arguments.is_array() ? arguments : nlohmann::json::array(), std::move(reply));
}

std::vector<std::any> ExtensionApiRegistry::prepare(const ExtensionApiContext& context) const {
    std::vector<std::any> prepared;
    for (const auto& module : modules_) prepared.push_back(module->prepare(context));
    return prepared;
}

void ExtensionApiRegistry::extensionLoaded(const ExtensionApiContext& context, std::vector<std::any> prepared) {
    // Every module gets its prepared result before the first one hears that the extension is
    // loaded. If `prepared` is shorter than the list, the modules beyond it miss only this step.
    for (std::size_t i = 0; i < modules_.size() && i < prepared.size(); ++i) modules_[i]->extensionPrepared(context, std::move(prepared[i]));
    extensionLoaded(context);
}

void ExtensionApiRegistry::extensionLoaded(const ExtensionApiContext& context) {
    for (const auto& module : modules_) module->extensionLoaded(context);
}

void ExtensionApiRegistry::extensionUnloaded(const std::string& recordId) {
    for (const auto& module : modules_) module->extensionUnloaded(recordId);
}

void ExtensionApiRegistry::removeData(const std::string& uniqueIdentifier, std::function<void()> done) {
    // The extra count belongs to this function and is given back after the loop, so `done` cannot
    // run while modules are still being asked. With two modules that finish at once the count goes
    // 3, 2, 1, then 0 at the last line; with no modules it goes from 1 to 0 directly. Each module
    // must call its callback exactly once.
    auto remaining = std::make_shared<std::size_t>(modules_.size() + 1);
    auto finishOne = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    for (const auto& module : modules_) module->removeData(uniqueIdentifier, finishOne);
    finishOne();
}

}  // namespace quenmar
