/*
 * Lists the runtime namespace for scripts and answers the part of it that needs no knowledge of
 * the sending document. Methods named by engineMethods are listed here but have no branch in call,
 * so they must be routed by isEngineMethod before call is reached. The rest is answered directly
 * or through hooks, each of which may be unset.
 */
#include "extensions/engine/RuntimeApi.h"

#include <algorithm>

#include "extensions/engine/ExtensionAccess.h"

namespace quenmar {
namespace {

const std::vector<std::string>& engineMethods() {
    static const std::vector<std::string> methods = {"sendMessage", "respond", "connect", "connectNative", "portPost", "portDisconnect",
                                                      "getBackgroundPage"};
    return methods;
}

}  // namespace

bool RuntimeApi::isEngineMethod(const std::string& method) {
    const auto& methods = engineMethods();
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

std::vector<std::string> RuntimeApi::methods() const {
    // This is a copy, since auto drops the reference; appending to the shared static list would
    // make isEngineMethod claim the names added below.
    auto methods = engineMethods();
    for (const char* name : {"openOptionsPage", "sendNativeMessage", "getPlatformInfo", "reload", "setUninstallURL"}) methods.push_back(name);
    return methods;
}

std::vector<std::string> RuntimeApi::offeredMethods(const ExtensionApiContext& context) const {
    auto offered = methods();
    // context.access decides whenever it is set; the context's own permission set is only the
    // fallback.
    const bool held = context.access ? context.access->hasPermission("nativeMessaging") : context.grantedPermissions.count("nativeMessaging") > 0;
    if (held) return offered;
    // The two names come from different groups, connectNative from the engine's list and
    // sendNativeMessage from this module's, so the filter has to run on the combined list.
    std::erase_if(offered, [](const std::string& method) { return method == "connectNative" || method == "sendNativeMessage"; });
    return offered;
}

std::vector<std::string> RuntimeApi::events() const {
    return {"onMessage", "onConnect", "onInstalled", "onStartup", "onSuspend", "onUpdateAvailable", "onConnectExternal", "onMessageExternal"};
}

void RuntimeApi::call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) {
    if (method == "getPlatformInfo") {
        reply(nlohmann::json{{"os", "linux"}, {"arch", "x86-64"}, {"nacl_arch", "x86-64"}});
    } else if (method == "openOptionsPage") {
        // The namespace as a whole is available to content scripts, so methods closed to them must
        // refuse the surface themselves.
        if (caller.surface == ExtensionCaller::Surface::ContentScript) return reply(failure("This method is not available in content scripts."));
        // An unset hook is reported as a failure to open, so the extension gets an answer either
        // way.
        auto opened = hooks_.openOptionsPage ? hooks_.openOptionsPage(caller.recordId) : failure("Could not open the options page.");
        if (!opened) reply(opened.error());
        else reply(nlohmann::json());
    } else if (method == "sendNativeMessage") {
        if (caller.surface == ExtensionCaller::Surface::ContentScript) return reply(failure("This method is not available in content scripts."));
        if (arguments.empty() || !arguments[0].is_string()) return reply(failure("Invalid native messaging host name."));
        if (!hooks_.sendNativeMessage) return reply(failure("Native messaging is not available."));
        // The reply moves into the hook, which from here on has to answer; every other path
        // through call replies itself. A message left out is passed on as null.
        hooks_.sendNativeMessage(caller, arguments[0].get<std::string>(), arguments.size() > 1 ? arguments[1] : nlohmann::json(), std::move(reply));
    } else if (method == "reload") {
        if (hooks_.reload) hooks_.reload(caller.recordId);
        reply(nlohmann::json());
    } else if (method == "setUninstallURL") {
        reply(nlohmann::json());
    } else {
        // Engine methods that reach this point by mistake also end here.
        reply(failure("The extension API runtime." + method + " is not available."));
    }
}

}  // namespace quenmar
